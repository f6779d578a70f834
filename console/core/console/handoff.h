// The hand-off record that conlab leaves in "NP-DATA", and the first value of that file,
// read from its text without touching any file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// The eight fields of the record, in the order conlab writes them.
struct HandOffRecord {
    float displayType = 0;
    float easeOfUse = 0;     // the best try's working ease of use
    float power = 0;         // the best try's working power
    float share = 0;         // the student's share of the market, a fraction from 0 to 1
    float unitCost = 0;      // $000
    float profit = 0;        // $MM
    std::string playerName;  // code page 437
    float closing = 1;       // always the number 1
};

// Either a record or the reason the text is not one (one screen line, capitals).
struct HandOffReading {
    std::optional<HandOffRecord> record;
    std::string error;
};

// Reads the whole text of "NP-DATA": exactly one record line ending in CR LF, the name in
// UTF-8 (given back in code page 437, as the screen shows it).
HandOffReading parseHandOff(std::string_view text);

// The first value of "NP-DATA", read as the programs read their display type; nullopt when
// there is none or it is not a number (which the programs take as 0).
std::optional<float> firstValue(std::string_view text);

}  // namespace console
