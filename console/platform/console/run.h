// main() of a suite program and the hand-over: the real backend, the run under the one error
// policy, the terminal given back, and the next program of the suite found and started.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "console/guard.h"

namespace console {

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
