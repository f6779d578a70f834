// Reading "NP-DATA" with a small, fixed limit, so that a directory, a pipe, a device or a huge
// file of that name is named and never read at length.
#pragma once

#include <cstddef>
#include <string>

#include "console/files.h"

namespace suite {

// Far more than a hand-off record needs (eight fields and a name of at most 255 characters,
// each at most three bytes in UTF-8).
inline constexpr std::size_t kMaxDataBytes = 4096;

struct DataFile {
    enum class State { Read, Missing, NotAFile, TooLarge, Unreadable } state = State::Missing;
    std::string text;  // the whole file when state is Read
};

DataFile readDataFile(const console::SuiteFiles& files);

// What is wrong with a file that could not be read, as one screen line.
std::string describeDataFile(DataFile::State state);

}  // namespace suite
