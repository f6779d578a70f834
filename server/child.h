// Starting a session's program: fork and exec with three pipes, a clean environment and the
// student's folder as working directory. Reaping is the server's, on its event loop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace npserver {

struct Child {
    pid_t pid = -1;
    int input = -1;     // the program's standard input, for writing
    int output = -1;    // its standard output, for reading
    int errors = -1;    // its standard error, for reading
    std::string error;  // why it could not start, when pid is -1
};

// The whole environment a program gets: the stream front end, a plain PATH and locale, the
// folder as HOME, the folder's history (console/datafolder.h) as the place completed runs are
// kept, the folder's journal as the place the run is journaled (at most journalLimit bytes),
// and the server's time zone when it has one. replay: the program first replays the journal
// (a restored session).
struct JournalUse {
    bool replay = false;
    size_t limit = 262144;
};
std::vector<std::string> childEnvironment(const std::string& folder, JournalUse journal = {});

// Starts program in folder. The child holds no descriptor but its three pipes (every other
// one is closed before exec), default signal handling and an empty signal mask, and it is
// killed when the server's process ends, so that no program of a server that crashed goes on
// writing its journal while a new server replays it. A program that cannot be executed exits
// with status 127.
Child startChild(const std::string& program, const std::string& folder, JournalUse journal = {});

}  // namespace npserver
