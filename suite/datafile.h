// Reading "NP-DATA" from the working directory with a small, fixed limit, so that a
// directory, a device or a huge file of that name is named and never read at length.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace suite {

// Far more than a hand-off record needs (eight fields and a name of at most 255 bytes).
inline constexpr std::size_t kMaxDataBytes = 4096;

struct DataFile {
    enum class State { Read, Missing, NotAFile, TooLarge, Unreadable } state = State::Missing;
    std::string text;  // the whole file when state is Read
};

DataFile readDataFile(const std::filesystem::path& workDir);

// What is wrong with a file that could not be read, as one screen line.
std::string describeDataFile(DataFile::State state);

}  // namespace suite
