// A program run as a child process on pipes: its arguments, an optional wrapping command, its
// environment and working folder, where its standard streams go, and a watchdog that ends a
// run that does not end in time.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

double monotonic();  // seconds

// Changes to the environment the child inherits: a value sets the name, nullopt unsets it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;
// This process's environment with the changes, as "NAME=value" entries.
std::vector<std::string> environmentWith(const EnvChanges& changes);
// What a program needs in an environment like env to run on the virtual clock: the library
// preloaded, and a sanitizer's runtime told that it comes after it.
EnvChanges virtualClockIn(const std::vector<std::string>& env);
// The strings as exec's argument or environment array: their characters, then a null.
std::vector<char*> execArray(std::vector<std::string>& strings);

// Where one standard stream of the child goes.
struct Stdio {
    enum class Kind { Pipe, Null, File, Closed, Inherit } kind = Kind::Pipe;
    std::string file;  // Kind::File: read from (input) or written, created afresh (output)
    static Stdio pipe() { return {}; }
    static Stdio null() { return {Kind::Null, {}}; }
    static Stdio closed() { return {Kind::Closed, {}}; }
    static Stdio inherit() { return {Kind::Inherit, {}}; }
    static Stdio fromFile(std::string path) { return {Kind::File, std::move(path)}; }
};

struct ProcessLaunch {
    std::string program;            // its path
    std::vector<std::string> args;  // after argv[0]
    std::string argv0;              // empty: the program's path
    // Run under this command (its first word a path), the program's path and args after it.
    std::vector<std::string> wrapper;
    std::string workDir;  // empty: this process's
    EnvChanges env;
    Stdio in = Stdio::pipe();
    Stdio out = Stdio::pipe();
    Stdio err = Stdio::null();
    bool keepInputReadEnd = false;  // keep the reading end of the input pipe open here
    long fileSizeLimit = -1;        // bytes; a write beyond it fails with EFBIG
    bool ownGroup = false;          // a process group of its own, ended as a whole
    // The program's rests pass at once: it runs with the virtual clock preloaded, its
    // monotonic clock moved on by each timed wait instead of sleeping through it
    // (virtualclock.cpp). Under a wrapper only the program gets it, not the wrapper; a
    // wrapper that preloads a library of its own (faketime) then loses it.
    bool virtualClock = false;
};

class Process {
  public:
    explicit Process(const ProcessLaunch& launch);
    // A run still going is killed and reaped.
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    int inputReadEnd() const { return inputReadEnd_; }
    const std::string& output() const { return out_; }

    // Writes all the bytes to its input; false when it no longer reads them.
    bool send(std::string_view bytes);
    // The same for input that may be more than the pipe holds: the output is read meanwhile.
    bool sendWhileReading(std::string_view bytes, double seconds);
    void closeInput();
    void closeOutput();

    // Reads its output until done(output) holds; false when the output ends or the time is
    // up first.
    bool readUntil(const std::function<bool(const std::string&)>& done, double seconds);
    bool waitFor(std::string_view text, double seconds);
    // Reads the output to its end and reaps the run, as from waitpid. A run that has not
    // ended within the time is killed (killed() then holds).
    int finish(double seconds);
    // Reaps the run without reading its output; killed as finish() does.
    int waitForExit(double seconds);
    // Sends the signal (to the whole group when it has one of its own).
    void signal(int sig) const;

    bool killed() const { return killed_; }
    bool reaped() const { return reaped_; }
    int status() const { return status_; }
    double secondsSinceStart() const { return monotonic() - started_; }

  private:
    bool readSome(int ms);  // false at the end of the output
    void killNow();

    pid_t pid_ = -1;
    bool ownGroup_ = false;
    int in_ = -1, out_fd_ = -1, inputReadEnd_ = -1, pidfd_ = -1;
    std::string out_;
    bool outputEnded_ = false;
    bool killed_ = false, reaped_ = false;
    int status_ = -1;
    double started_ = 0;
};

// One whole run: the input written (then its pipe closed), the output read to its end, the
// run killed when it has not ended within the time.
struct ProcessResult {
    int status = -1;  // as from waitpid
    std::string out;
    double seconds = 0;
    bool killed = false;
};
ProcessResult runProcess(const ProcessLaunch& launch, std::string_view input,
                         double timeoutSeconds);

// True when the run ended by itself, with this exit code.
bool exitedWith(int status, int code);

}  // namespace testsupport
