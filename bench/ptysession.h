// One program run in a pseudo-terminal: started in a working directory of its own, its output
// collected, and the moments it waits (for a key or through a rest) found from /proc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "procstat.h"

namespace bench {

struct SpawnSpec {
    std::string program;   // path of the executable
    std::string workDir;   // its working directory
    int rows = 25;
    int cols = 80;
    // Keep a descriptor of the terminal's program side, to read its modes after the end.
    bool keepTerminal = false;
};

// How the program is waiting when the driver finds it idle.
enum class Wait { Key, Rest, Ended, TimedOut };

class PtySession {
public:
    // Starts the program; its first instruction runs after this returns.
    explicit PtySession(const SpawnSpec& launch);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }
    int master() const { return master_; }
    // The program side of the terminal when kept (SpawnSpec::keepTerminal), else -1.
    int terminal() const { return slave_; }
    // Every byte the program has written to the terminal so far.
    const std::string& output() const { return out_; }

    // Reads what the program wrote, waiting up to ms for the first byte; false at its end.
    bool pump(int ms);
    // Blocks until the program waits again: for a key, through a rest, or it has ended.
    // A wait already reported is not reported twice.
    Wait nextWait(double timeoutSeconds = 60);
    // Types the bytes (an answer and its Enter).
    void type(const std::string& bytes);
    // Reads until the program has gone and reaps it; the exit status and its resource use.
    // A program still there after the timeout is killed, and -1 returned.
    int finish(rusage* use = nullptr, double timeoutSeconds = 120);
    // Kills the program at once and reaps it.
    void kill();

private:
    bool settled(const Blocked& b, const ProcSample& s, bool quiet) const;

    pid_t pid_ = -1;
    int master_ = -1;
    int slave_ = -1;
    std::string out_;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
    rusage use_{};
    long consumedTarget_ = 0;  // rchar the program must reach before its next wait counts
    long lastWaitSwitches_ = -1;
};

// Answer lines of a script file, one per line (an empty line is an empty answer).
std::vector<std::string> readAnswers(const std::string& path);

// A fresh directory under base holding "NP-DATA" with the display type 1.
std::string makeWorkDir(const std::string& base, const std::string& name);
void writeDisplayType(const std::string& dir);

double monotonic();

}  // namespace bench
