// The display type the class server keeps for each student: taken from NP-DATA whenever a
// program ends or hands over, and put back into an NP-DATA that a run left without one (an
// interrupted conlab run empties it), so the student comes back to the display they chose.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace npserver {

// The display type a record's text holds: its first value, read as the programs read it,
// when that is 0 or 1.
std::optional<int> recordDisplayType(std::string_view npData);
// Whether a record's text holds nothing: empty, or only blanks and line ends.
bool isBlankRecord(std::string_view npData);

// The display type kept in the student's folder (console/datafolder.h), if any.
std::optional<int> keptDisplayType(const std::filesystem::path& folder);
// Keeps the display type NP-DATA holds, when it holds one; the kept file is written only when
// the type changes. An error text, empty when the type is kept or there is none to keep.
std::string keepDisplayType(const std::filesystem::path& folder);
// The text of a new folder's NP-DATA: the kept display type, else 1 (a browser shows
// colours), as a one-value record ("1\r\n").
std::string newRecordText(const std::filesystem::path& folder);
// Puts the kept display type into an NP-DATA that is missing, empty or blank, as a one-value
// record; an NP-DATA that holds anything else, and a folder with no kept type, are left as
// they are. An error text, empty when nothing went wrong.
std::string restoreDisplayType(const std::filesystem::path& folder);

}  // namespace npserver
