// Running a program body under the one error policy, whatever its backend: failures, the
// interrupt and the hand-over all unwind to here, where the files are closed.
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
    std::string message;                // the failure message ("*Break*" for the interrupt)
    std::string detail;                 // for standard error: which file, why, what to do
    std::string program;                // the program handed over to
    std::filesystem::path programPath;  // where it was found
};

using ProgramBody = std::function<void(Console&)>;
using ProgramLocator = std::function<std::optional<std::filesystem::path>(const std::string&)>;

// The runner's own operations on a Console: the end of a run.
struct RunnerAccess {
    static void closeAllFiles(Console& con, bool quiet = false) { con.closeAllFiles(quiet); }
    static void presentFinal(Console& con) { con.presentFinal(); }
    static void restoreTerminal(Console& con, Ending how) { con.restoreTerminal(how); }
    // The files the run put in place, for the history of completed runs.
    static const std::vector<Console::PlacedFile>& placedFiles(const Console& con) {
        return con.placed_;
    }
};

// The failure line: the message and the program's name on a line of its own.
void showFailure(Console& con, const std::string& message);

// Runs the program body. A failure shows its message and closes every file; a hand-over
// to a program the locator cannot find becomes the failure "File not found". Either way
// the final screen is presented before returning.
RunOutcome runGuarded(Console& con, const ProgramBody& body, const ProgramLocator& locate);

}  // namespace console
