// Numbers as the programs see them: 32-bit floats, whole numbers, the plain, masked and
// record forms of output, and the reading of a typed number or text answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// Largest magnitude a number may have; above it a result is an "Overflow".
inline constexpr float kNumberMax = 1.701412E+38f;

// Nearest whole number, halves away from zero; outside -32768..32767 (or not a number)
// the run stops with "Overflow".
int toWhole(float v);

// A menu choice: the answer rounded to the nearest whole number, halves away from zero, when
// that lies in lo..hi (lo at least 1); 0 otherwise, however large the answer.
int menuChoice(float answer, int lo, int hi);

// Plain form: a sign ("-" or a blank) and the digits, 7 significant digits.
std::string plainNumber(float v);
// Record form: the plain form without its leading blank.
std::string recordNumber(float v);
// Masked form of a number, e.g. formatUsing("$$####.##", 1000) == " $1000.00".
std::string formatUsing(std::string_view mask, float v);
// Masked form of a text for the text field mask "\       \" (9 characters wide).
std::string formatUsing(std::string_view mask, std::string_view text);

// Reading a typed number answer.
struct NumberAnswer {
    enum class Kind { Number, NotANumber, Overflow } kind = Kind::Number;
    float value = 0;
};
NumberAnswer parseNumberAnswer(std::string_view line);

// Reading a typed text answer: nullopt when the answer must be refused ("?Redo from start").
std::optional<std::string> parseTextAnswer(std::string_view line);

// True when the text is exactly the letter, in capital or small form.
bool isAnswer(std::string_view text, char letter);

}  // namespace console
