// Students: the names they log in with, the roster, and the folder each one's files live in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// Longest name (in bytes, after trimming) a student may log in with.
inline constexpr size_t kMaxNameBytes = 512;
// Longest readable part of a folder name; the hash after it makes the name unique.
inline constexpr size_t kMaxReadablePart = 24;

// The name as the student means it: surrounding blanks removed. Empty when it cannot be a
// name (empty, too long, not UTF-8, or holding a control character).
std::string cleanName(std::string_view typed);

// The folder of the student with this (clean) name: the name's letters, digits, '-' and '_'
// (at most kMaxReadablePart of them, never starting with '-' or '_'), then '-' and 16 hex
// digits of a hash of the exact name. Never empty, never "." or "..", never a leading dot,
// never a '/', and names that differ in any byte (case included) get different folders.
std::string folderNameFor(std::string_view name);

// The names of a roster file, one a line, cleaned as at login; blank lines are skipped.
// Empty optional when the file cannot be read.
std::optional<std::vector<std::string>> readRoster(const std::filesystem::path& file);

// Makes the student's folder under dataDir when missing, with the hand-off record holding
// display type 1, and records the exact name in its owner file (console/datafolder.h); an existing
// folder keeps its files. Returns an error text, empty when the folder is ready. A folder that
// records another name is refused, so two names never share one even if their hashes met.
std::string prepareFolder(const std::filesystem::path& dataDir, const std::string& name);

}  // namespace npserver
