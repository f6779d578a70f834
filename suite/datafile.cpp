// Reading "NP-DATA": the suite's files say what the name is before a byte is read, and never
// more than the limit is read, whatever the file turns out to hold.
#include "suite/datafile.h"

#include <cerrno>

namespace suite {

DataFile readDataFile(const console::SuiteFiles& files) {
    console::FileStart f = files.readStart("NP-DATA", kMaxDataBytes);
    if (f.problem.kind != console::FileKind::Plain) return {DataFile::State::NotAFile, {}};
    if (f.problem.err == ENOENT) return {DataFile::State::Missing, {}};
    if (f.problem) return {DataFile::State::Unreadable, {}};
    if (f.more) return {DataFile::State::TooLarge, {}};
    return {DataFile::State::Read, std::move(f.bytes)};
}

std::string describeDataFile(DataFile::State state) {
    switch (state) {
        case DataFile::State::Read:
            break;
        case DataFile::State::Missing:
            return "THERE IS NO FILE NP-DATA IN THIS DIRECTORY.";
        case DataFile::State::NotAFile:
            return "NP-DATA IS NOT A PLAIN FILE (A DIRECTORY, A PIPE OR A DEVICE).";
        case DataFile::State::TooLarge:
            return "NP-DATA IS LARGER THAN " + std::to_string(kMaxDataBytes) +
                   " BYTES, FAR TOO LARGE FOR A HAND-OFF RECORD.";
        case DataFile::State::Unreadable:
            return "NP-DATA COULD NOT BE READ.";
    }
    return {};
}

}  // namespace suite
