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

// What a front end with a status line is told when the run is kept pending.
inline constexpr const char* kPendingRunNotice =
    "Your run is saved, but not yet filed for your teacher: the server will file it as soon as "
    "it can.";

// Keeps the files as one new entry of the history folder (made when missing), named by the
// local date and time as console/datafolder.h names entries.
// The entry is made whole under a hidden name and then renamed, so a reader sees either no
// entry or all of it, whatever happens to the process meanwhile. Returns the entry's path,
// or an empty path and the reason in error.
std::filesystem::path keepInHistory(const std::filesystem::path& folder,
                                    const std::vector<Console::PlacedFile>& files, std::time_t when,
                                    std::string& error);

// Keeps the run's files, already placed in folder, pending (console/datafolder.h): a hard
// link of each under its pending name, the report last, for the entry name entryName(when, n)
// with the first n that neither the history nor a pending run has. Either every link is made
// or none is. The entry name, or empty with errno set.
std::string keepPending(const std::filesystem::path& folder, const std::filesystem::path& history,
                        const std::vector<Console::PlacedFile>& files, std::time_t when);

// What became of a completed run at its hand-over.
enum class KeptRun {
    NotAsked,  // no history is kept, or the run put no report in place
    Filed,     // an entry of the history holds it
    Pending,   // the entry could not be made; the run is kept pending in the working folder
    Lost,      // neither could be made
};

// The hand-over's part: keeps the run when the history variable names a folder and the run
// put its report in place; when the entry cannot be made, it is kept pending in the working
// folder, where the run's files are. A failure is said on standard error and does not stop
// the hand-over (the run's own files are in place already).
KeptRun keepCompletedRun(const std::vector<Console::PlacedFile>& files);

}  // namespace console
