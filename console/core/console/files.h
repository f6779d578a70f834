// The suite's files behind one narrow seam: the start of a file read, and a file's whole
// content put in place at once. The real file system (console/posixfiles.h) and an in-memory
// version for the tests (console/memfiles.h) each fill this record of callables. Also the one
// reader of "NP-DATA"'s first value, and the failure a file problem ends a run with.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace console {

// What a name in the folder is, when it is not a plain file.
enum class FileKind { Plain, Directory, Pipe, Device, Other };

// What an operation on one of the suite's files ran into.
struct FileProblem {
    int err = 0;                      // a system error number (errno); 0 for none
    FileKind kind = FileKind::Plain;  // not Plain: the name is this, not a plain file
    explicit operator bool() const { return err != 0 || kind != FileKind::Plain; }
};

// The start of a file as read.
struct FileStart {
    FileProblem problem;
    std::string bytes;  // the file's first bytes, at most the limit asked for
    bool more = false;  // the file holds more than that
};

struct SuiteFiles {
    // Reads at most limit bytes from the start of the named plain file. Never waits: a named
    // pipe, a device or a directory of that name is a problem, and none of it is read.
    std::function<FileStart(const std::string& name, std::size_t limit)> readStart;
    // Makes the named file hold exactly these bytes, at once: until it returns the file holds
    // what it held before, afterwards the whole of the new content, whatever happens to the
    // process in between. A symbolic link of that name is replaced, never written through;
    // a directory, pipe or device of that name is a problem and stays as it is.
    std::function<FileProblem(const std::string& name, std::string_view bytes)> replace;
    // The folder that holds the files, as an absolute path (for failure notes).
    std::function<std::string()> folder;
};

// ---- The first value of "NP-DATA" ------------------------------------------------------

// The display type is a short number; a first field this long or longer is not read to its
// end (the file may be huge) and counts as a field that is not a number.
inline constexpr std::size_t kMaxFirstField = 4096;

struct FirstField {
    // Nothing: the file holds nothing but blanks and line ends (or nothing at all).
    enum class Kind { Number, NotANumber, Nothing } kind = Kind::Nothing;
    float value = 0;  // the number; 0 for a field that is not a number
};

// Reads the first value from the start of "NP-DATA" (more: the file goes on beyond it).
// Blanks, tabs and line ends before it are skipped; the field ends at the first comma, blank
// or line end. An empty field (",1") is a field that is not a number.
FirstField readFirstField(std::string_view start, bool more = false);

// ---- Failures ----------------------------------------------------------------------------

enum class FileUse { Reading, Writing };

// The message for a system error met while reading a file; a write error's is messageForErrno.
const char* messageForReadErrno(int err);

// Ends the run for a problem with one of the suite's files: the message of the failure
// table, and for standard error which file, in which folder, why, and what the user can do.
[[noreturn]] void fileFailure(FileUse use, const std::string& name, const std::string& folder,
                              const FileProblem& problem);

// "NP-DATA" that holds no value (empty, or only blanks and line ends): "Input past end".
[[noreturn]] void noDisplayTypeFailure(const std::string& folder, bool empty);

}  // namespace console
