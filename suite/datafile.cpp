// Reading "NP-DATA": its kind and size are checked before a byte is read, and never more
// than the limit is read, whatever the file turns out to hold.
#include "suite/datafile.h"

#include <cstdio>
#include <system_error>

namespace suite {

namespace fs = std::filesystem;

DataFile readDataFile(const fs::path& workDir) {
    const fs::path path = workDir / "NP-DATA";
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return {DataFile::State::Missing, {}};
    if (ec) return {DataFile::State::Unreadable, {}};
    // A directory, a pipe or a device: opening a pipe alone could wait for ever.
    if (st.type() != fs::file_type::regular) return {DataFile::State::NotAFile, {}};
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {DataFile::State::Unreadable, {}};
    if (size > kMaxDataBytes) return {DataFile::State::TooLarge, {}};

    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return {DataFile::State::Unreadable, {}};
    // One byte more than the limit tells a file that grew since its size was taken.
    std::string text(kMaxDataBytes + 1, '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), f);
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return {DataFile::State::Unreadable, {}};
    if (got > kMaxDataBytes) return {DataFile::State::TooLarge, {}};
    text.resize(got);
    return {DataFile::State::Read, std::move(text)};
}

std::string describeDataFile(DataFile::State state) {
    switch (state) {
        case DataFile::State::Read:
            break;
        case DataFile::State::Missing:
            return "THERE IS NO FILE NP-DATA IN THIS DIRECTORY.";
        case DataFile::State::NotAFile:
            return "NP-DATA IS NOT A PLAIN FILE (A DIRECTORY OR A DEVICE).";
        case DataFile::State::TooLarge:
            return "NP-DATA IS LARGER THAN " + std::to_string(kMaxDataBytes) +
                   " BYTES, FAR TOO LARGE FOR A HAND-OFF RECORD.";
        case DataFile::State::Unreadable:
            return "NP-DATA COULD NOT BE READ.";
    }
    return {};
}

}  // namespace suite
