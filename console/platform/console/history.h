// The history of completed runs: when a run hands over after putting its report in place,
// the files it wrote are kept together as one entry of a history folder, so that a later run,
// which empties the files when it starts, never takes a completed run from the class's view.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"

namespace console {

// Keeps the files as one new entry of the history folder (made when missing), named by the
// local date and time as console/datafolder.h names entries.
// The entry is made whole under a hidden name and then renamed, so a reader sees either no
// entry or all of it, whatever happens to the process meanwhile. Returns the entry's path,
// or an empty path and the reason in error.
std::filesystem::path keepInHistory(const std::filesystem::path& folder,
                                    const std::vector<Console::PlacedFile>& files, std::time_t when,
                                    std::string& error);

// The hand-over's part: keeps the run when the history variable names a folder and the run
// put its report in place; a failure is said on standard error and does not stop the
// hand-over (the run's own files are in place already).
void keepCompletedRun(const std::vector<Console::PlacedFile>& files);

}  // namespace console
