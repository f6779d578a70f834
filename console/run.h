// Running a program under the one error policy: failures, the interrupt and the hand-over
// all unwind to here, where the files are closed and the terminal is given back.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "console/console.h"

namespace console {

struct RunOutcome {
    enum class Kind { Ended, HandOver, Failure } kind = Kind::Failure;
    std::string message;                 // the failure message ("*Break*" for the interrupt)
    std::string program;                 // the program handed over to
    std::filesystem::path programPath;   // where it was found
};

using ProgramBody = std::function<void(Console&)>;
using ProgramLocator = std::function<std::optional<std::filesystem::path>(const std::string&)>;

// Runs the program body. A failure shows its message and closes every file; a hand-over
// to a program the locator cannot find becomes the failure "File not found". Either way
// the final screen is presented before returning.
RunOutcome runGuarded(Console& con, const ProgramBody& body, const ProgramLocator& locate);

// Finds a suite program: beside the running executable first, then along PATH (never the
// working directory unless PATH names it).
std::optional<std::filesystem::path> locateSuiteProgram(const std::string& name);

// main() of a suite program: the terminal or headless backend, the run, and then either
// the next program in place of this one or a non-zero exit status.
int runMain(const std::string& programName, const ProgramBody& body);

}  // namespace console
