// Running a program under the one error policy: failures, the interrupt and the hand-over
// all unwind to here, where the files are closed and the terminal is given back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"

namespace console {

struct RunOutcome {
    enum class Kind { Ended, HandOver, Failure } kind = Kind::Failure;
    std::string message;                 // the failure message ("*Break*" for the interrupt)
    std::string detail;                  // for standard error: which file, why, what to do
    std::string program;                 // the program handed over to
    std::filesystem::path programPath;   // where it was found
};

using ProgramBody = std::function<void(Console&)>;
using ProgramLocator = std::function<std::optional<std::filesystem::path>(const std::string&)>;

// Runs the program body. A failure shows its message and closes every file; a hand-over
// to a program the locator cannot find becomes the failure "File not found". Either way
// the final screen is presented before returning.
RunOutcome runGuarded(Console& con, const ProgramBody& body, const ProgramLocator& locate);

// Where a suite program may be, in the order they are tried: beside the running executable
// first, then along PATH (never the working directory unless PATH names it). Only regular
// files with the run bit are candidates; whether one can really start shows when it is tried.
// self is the running executable, when known.
std::vector<std::filesystem::path> suiteProgramCandidates(
    const std::string& name, const std::optional<std::filesystem::path>& self, const char* path);
// The running executable: what the system says it is, else the path it was started by.
std::optional<std::filesystem::path> runningExecutable();
// The first candidate for the running program and this process's PATH.
std::optional<std::filesystem::path> locateSuiteProgram(const std::string& name);

// main() of a suite program: the terminal or headless backend, the run, and then either
// the next program in place of this one or a non-zero exit status.
int runMain(const std::string& programName, const ProgramBody& body);

}  // namespace console
