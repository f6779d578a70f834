// The first value of "NP-DATA", and what a run says when one of the suite's files fails it.
#include "console/files.h"

#include <cerrno>
#include <cstring>

#include "console/failure.h"
#include "console/numbers.h"

namespace console {

namespace {

bool isSkipped(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool endsField(char c) { return c == ',' || c == ' ' || c == '\r' || c == '\n'; }

const char* kindName(FileKind kind) {
    switch (kind) {
        case FileKind::Directory:
            return "a directory";
        case FileKind::Pipe:
            return "a named pipe";
        case FileKind::Device:
            return "a device";
        case FileKind::Plain:
        case FileKind::Other:
            break;
    }
    return "something other than a file";
}

constexpr const char* kPutDisplayType =
    "(1 for a colour display, 0 for monochrome): start the suite from MENU1, or put one "
    "there, for example with: echo 1 > NP-DATA";

std::string where(const std::string& name, const std::string& folder) {
    return name + " in " + folder;
}

std::string readingDetail(const std::string& name, const std::string& folder,
                          const FileProblem& p) {
    if (p.kind != FileKind::Plain) {
        return where(name, folder) + " is " + kindName(p.kind) +
               ", not a plain file: remove it, then put the display type in a plain file " + name +
               ", for example with: echo 1 > " + name;
    }
    if (p.err == ENOENT || p.err == ENOTDIR) {
        return "There is no file " + name + " in " + folder +
               ". It holds the display type the programs start with " + kPutDisplayType;
    }
    std::string d = where(name, folder) + " could not be read: " + std::strerror(p.err) + ".";
    if (p.err == EACCES || p.err == EPERM)
        d += " Make it readable, for example with: chmod u+r " + name;
    return d;
}

std::string writingDetail(const std::string& name, const std::string& folder,
                          const FileProblem& p) {
    if (p.kind != FileKind::Plain) {
        return where(name, folder) + " is " + kindName(p.kind) +
               ", not a plain file, so it cannot be written: remove or rename it and run again.";
    }
    std::string d = where(name, folder) + " could not be written: " + std::strerror(p.err) + ".";
    switch (p.err) {
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            d += " Make room on that disk and run again.";
            break;
        case EROFS:
        case EACCES:
        case EPERM:
            d += " Run the suite in a folder you may write to.";
            break;
        case EMFILE:
        case ENFILE:
            d += " Close some programs and run again.";
            break;
        default:
            break;
    }
    return d;
}

}  // namespace

FirstField readFirstField(std::string_view start, bool more) {
    size_t i = 0;
    while (i < start.size() && isSkipped(start[i])) ++i;
    if (i == start.size()) {
        // Blanks as far as was read: beyond them the file holds nothing, or a value too far
        // in to be read.
        return more ? FirstField{FirstField::Kind::NotANumber, 0} : FirstField{};
    }
    size_t end = i;
    while (end < start.size() && !endsField(start[end]) && end - i < kMaxFirstField) ++end;
    const bool cut = end - i >= kMaxFirstField || (end == start.size() && more);
    if (cut || end == i) return {FirstField::Kind::NotANumber, 0};
    NumberAnswer a = parseNumberAnswer(start.substr(i, end - i));
    if (a.kind != NumberAnswer::Kind::Number) return {FirstField::Kind::NotANumber, 0};
    return {FirstField::Kind::Number, a.value};
}

void fileFailure(FileUse use, const std::string& name, const std::string& folder,
                 const FileProblem& p) {
    if (p.kind != FileKind::Plain)
        runFailure(kDeviceIOError, use == FileUse::Reading ? readingDetail(name, folder, p)
                                                           : writingDetail(name, folder, p));
    if (use == FileUse::Reading)
        runFailure(messageForReadErrno(p.err), readingDetail(name, folder, p));
    runFailure(messageForErrno(p.err), writingDetail(name, folder, p));
}

void noDisplayTypeFailure(const std::string& folder, bool empty) {
    const std::string at = where("NP-DATA", folder);
    if (empty) {
        runFailure(
            kInputPastEnd,
            at + " is empty. It should hold the display type " + kPutDisplayType +
                "\nAn empty NP-DATA is what a conlab run leaves that ended before its quit.");
    }
    runFailure(kInputPastEnd,
               at + " holds only blanks and line ends. It should hold the display type " +
                   kPutDisplayType);
}

}  // namespace console
