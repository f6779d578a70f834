// The session journal's file, for a run on the stream backend: NPSUITE_JOURNAL names it,
// NPSUITE_REPLAY=1 asks for the journal there to be replayed first, NPSUITE_JOURNAL_LIMIT
// bounds its size. The recording and the replay themselves are the core's (console/journal.h).
#pragma once

#include <string>

#include "console/journal.h"

namespace console {

inline constexpr const char* kJournalVariable = "NPSUITE_JOURNAL";
inline constexpr const char* kReplayVariable = "NPSUITE_REPLAY";
inline constexpr const char* kJournalLimitVariable = "NPSUITE_JOURNAL_LIMIT";

// What the front end is told once when the journal can no longer be written.
inline constexpr const char* kJournalLostNotice =
    "This run can no longer be kept safe from a restart of the server: its journal cannot be "
    "written.";

// Takes NPSUITE_REPLAY out of the environment at once (a program handed over to starts a
// journal of its own), then wraps the backend and files in the journal the environment asks
// for. Without NPSUITE_JOURNAL, or off the stream protocol, they stay as they are and the
// control does nothing. A journal that cannot be replayed ends the process here or later, at
// the call that does not fit: the stream's "unrestorable" end and exit status 3.
Journaled journalFromEnvironment(Backend backend, SuiteFiles files, const std::string& program);

}  // namespace console
