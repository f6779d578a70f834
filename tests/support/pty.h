// One program run in a pseudo-terminal: started in a working folder with its own environment,
// either as the session leader or as the foreground job of a tiny shell (so that the
// interrupt and suspend keys reach it and a stop can be continued); its output collected and
// shown through the terminal emulator; the moments it waits (for a key or through a rest)
// found from /proc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/procstat.h"
#include "tests/support/terminal.h"

namespace testsupport {

struct PtyLaunch {
    std::string program;  // path of the executable
    std::string workDir;  // its working folder; empty: this process's
    int rows = 25;
    int cols = 80;
    // Keep a descriptor of the terminal's program side, to read its modes after the end (the
    // end then shows as the process's end, not as the terminal closing).
    bool keepTerminal = false;
    std::vector<std::string> args{};  // after argv[0]
    std::string argv0{};              // empty: the program's path
    EnvChanges env = {{"LANG", "C.UTF-8"}, {"LC_ALL", std::nullopt}, {"TERM", "xterm-256color"}};
    // The foreground job of a small shell that leads the terminal's session, as under a real
    // shell; the shell reports the program's stops (waitForStop) and continues it (resume).
    bool jobControl = false;
};

// How the program is waiting when the driver finds it idle.
enum class Wait { Key, Rest, Ended, TimedOut };

class PtySession {
  public:
    // Starts the program; its first instruction runs after this returns.
    explicit PtySession(const PtyLaunch& launch);
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    pid_t pid() const { return pid_; }  // the program (not the shell)
    int master() const { return master_; }
    // The program side of the terminal when kept (PtyLaunch::keepTerminal), else -1.
    int terminal() const { return slave_; }
    // The modes of the program side as they are now, and as they were at the start.
    termios modes() const;
    const termios& modesAtStart() const { return before_; }
    // Every byte the program has written to the terminal so far.
    const std::string& output() const { return out_; }
    // What the terminal shows of that output.
    Terminal& screen();

    // Reads what the program wrote, waiting up to ms for the first byte; false at its end.
    bool pump(int ms);
    // Reads until done() holds or the time is up; false when it does not hold. The output is
    // taken one byte at a time and done() asked after each, as a loaded machine may deliver
    // a frame in any pieces: a test that waits for one thing and then reads another (a text,
    // then the cursor) reads a half-drawn frame in every run, not once in many.
    bool pumpUntil(double seconds, const std::function<bool()>& done);
    // The terminal shows the text / the output holds it, within the time.
    bool waitFor(std::string_view text, double seconds = 10);
    // The terminal shows what want() accepts of the whole screen (its text, colours and
    // cursor), within the time. What a test then reads must be part of what it waited for.
    bool waitForScreen(const std::function<bool(const Terminal&)>& want, double seconds = 10);
    bool waitForOutput(std::string_view text, double seconds = 10);
    // Blocks until the program waits again: for a key, through a rest, or it has ended.
    // A wait already reported is not reported twice.
    Wait nextWait(double timeoutSeconds = 60);
    // Types the bytes (an answer and its Enter); true when all were taken.
    bool type(std::string_view bytes);
    // The window changes size, as when the student drags its corner.
    void resize(int rows, int cols);
    // With job control: waits for the shell's report that the program stopped, and has the
    // shell continue it.
    bool waitForStop(double seconds);
    void resume() const;
    // Reads until the program has gone and reaps it (the shell, with job control, whose
    // status is the program's exit code or 128 + its signal); the status as from waitpid and
    // its resource use. A program still there after the timeout is killed, and -1 returned.
    int finish(rusage* use = nullptr, double timeoutSeconds = 120);
    // Kills the program at once and reaps it.
    void kill();

  private:
    bool pumpSome(int ms, size_t most);
    bool settled(const Blocked& b, const ProcSample& s, bool quiet) const;

    pid_t pid_ = -1;
    pid_t reaped_pid_ = -1;  // the child this process reaps: the shell or the program
    int master_ = -1;
    int slave_ = -1;
    int report_ = -1, command_ = -1;  // from and to the shell
    termios before_{};
    std::string out_;
    Terminal screen_;
    size_t fed_ = 0;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
    rusage use_{};
    long consumedTarget_ = 0;  // rchar the program must reach before its next wait counts
    long lastWaitSwitches_ = -1;
};

// Whether two sets of terminal modes are the same.
bool sameModes(const termios& a, const termios& b);
// The modes every new pseudo-terminal starts with.
termios freshTerminalModes();

}  // namespace testsupport
