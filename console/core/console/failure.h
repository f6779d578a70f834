// The one error policy: a run failure unwinds to the program's runner, which shows the
// message, closes the files, restores the terminal and ends the run.
#pragma once

#include <stdexcept>
#include <string>

namespace console {

// A run-time failure ("Overflow", "File not found", ...), or the interrupt ("*Break*").
struct RunFailure {
    std::string message;
    // For standard error only: what failed and what the user can do ("" for none).
    std::string detail;
};

// Hand-over to the next program of the suite, raised by startProgram once every file
// is closed; the runner looks the program up and replaces the process by it.
struct HandOver {
    std::string program;
};

[[noreturn]] void runFailure(const std::string& message);
[[noreturn]] void runFailure(const std::string& message, const std::string& detail);

// Run-time failure messages.
inline constexpr const char* kIllegalFunctionCall = "Illegal function call";
inline constexpr const char* kOverflow = "Overflow";
inline constexpr const char* kDivisionByZero = "Division by zero";
inline constexpr const char* kFileNotFound = "File not found";
inline constexpr const char* kInputPastEnd = "Input past end";
inline constexpr const char* kDiskFull = "Disk full";
inline constexpr const char* kDiskWriteProtect = "Disk Write Protect";
inline constexpr const char* kDiskNotReady = "Disk not Ready";
inline constexpr const char* kDeviceIOError = "Device I/O Error";
inline constexpr const char* kTooManyFiles = "Too many files";
inline constexpr const char* kOutOfMemory = "Out of memory";
inline constexpr const char* kBreak = "*Break*";

// The message for a system error number (no space: "Disk full", and so on).
const char* messageForErrno(int err);

}  // namespace console
