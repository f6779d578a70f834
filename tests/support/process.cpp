// Child processes on pipes, with a watchdog.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace testsupport {

double monotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::vector<std::string> environmentWith(const EnvChanges& changes) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    for (const auto& [name, value] : changes) {
        const std::string key = name + "=";
        std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(key); });
        if (value) env.push_back(key + *value);
    }
    return env;
}

EnvChanges virtualClockIn(const std::vector<std::string>& env) {
    auto valueOf = [&](const std::string& name) {
        for (const std::string& e : env)
            if (e.starts_with(name + "=")) return e.substr(name.size() + 1);
        return std::string();
    };
    const std::string preload = valueOf("LD_PRELOAD"), asan = valueOf("ASAN_OPTIONS");
    return {{"LD_PRELOAD", (preload.empty() ? "" : preload + ":") + VIRTUAL_CLOCK_PATH},
            {"ASAN_OPTIONS", (asan.empty() ? "" : asan + ":") + "verify_asan_link_order=0"}};
}

std::vector<char*> execArray(std::vector<std::string>& strings) {
    std::vector<char*> p;
    p.reserve(strings.size() + 1);
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

namespace {

int msLeft(double until) {
    const double left = until - monotonic();
    return left <= 0 ? 0 : static_cast<int>(left * 1000) + 1;
}

// In the child: the stream on descriptor fd as asked, from the pipe end given for a pipe.
void place(const Stdio& s, int fd, int pipeEnd) {
    switch (s.kind) {
        case Stdio::Kind::Pipe:
            ::dup2(pipeEnd, fd);
            break;
        case Stdio::Kind::Null:
        case Stdio::Kind::File: {
            const char* path = s.kind == Stdio::Kind::Null ? "/dev/null" : s.file.c_str();
            const int f =
                fd == 0 ? ::open(path, O_RDONLY) : ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (f < 0) ::_exit(125);
            ::dup2(f, fd);
            if (f != fd) ::close(f);
            break;
        }
        case Stdio::Kind::Closed:
            ::close(fd);
            break;
        case Stdio::Kind::Inherit:
            break;
    }
}

}  // namespace

Process::Process(const ProcessLaunch& launch) : ownGroup_(launch.ownGroup), started_(monotonic()) {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (launch.in.kind == Stdio::Kind::Pipe && ::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (launch.out.kind == Stdio::Kind::Pipe && ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Everything the child needs is made before the fork.
    std::vector<std::string> args = launch.wrapper;
    EnvChanges env = launch.env;
    if (launch.virtualClock) {
        for (const auto& [name, value] : virtualClockIn(environmentWith(launch.env))) {
            if (name != "LD_PRELOAD" || launch.wrapper.empty()) {
                env.emplace_back(name, value);
            } else {  // preloaded into the program alone, not into the wrapper
                args.push_back("/usr/bin/env");
                args.push_back(name + "=" + *value);
            }
        }
    }
    // Under a wrapper, the first word runs and the program's path follows the wrapper's words.
    const std::string exe = args.empty() ? launch.program : args.front();
    args.push_back(args.empty() && !launch.argv0.empty() ? launch.argv0 : launch.program);
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv = execArray(args);
    std::vector<std::string> envStrings = environmentWith(env);
    std::vector<char*> envp = execArray(envStrings);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        if (launch.ownGroup) ::setpgid(0, 0);
        // The placing order keeps a pipe end that landed on 0..2 from being taken first.
        place(launch.in, 0, in[0]);
        place(launch.out, 1, out[1]);
        place(launch.err, 2, -1);
        if (launch.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a write fails instead
            rlimit r{static_cast<rlim_t>(launch.fileSizeLimit),
                     static_cast<rlim_t>(launch.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        if (!launch.workDir.empty() && ::chdir(launch.workDir.c_str()) != 0) ::_exit(126);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    if (launch.ownGroup) ::setpgid(pid_, pid_);
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (in[0] >= 0) {
        if (launch.keepInputReadEnd)
            inputReadEnd_ = in[0];
        else
            ::close(in[0]);
        in_ = in[1];
    }
    if (out[1] >= 0) {
        ::close(out[1]);
        out_fd_ = out[0];
    }
}

Process::~Process() {
    if (!reaped_) {
        killNow();
        ::waitpid(pid_, &status_, 0);
    }
    for (int fd : {in_, out_fd_, inputReadEnd_, pidfd_})
        if (fd >= 0) ::close(fd);
}

bool Process::send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(in_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void Process::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

void Process::closeOutput() {
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
    outputEnded_ = true;
}

bool Process::readSome(int ms) {
    if (outputEnded_ || out_fd_ < 0) return false;
    pollfd pf{out_fd_, POLLIN, 0};
    const int ready = ::poll(&pf, 1, ms);
    if (ready < 0 && errno == EINTR) return true;
    if (ready <= 0) return true;
    char buf[65536];
    const ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return true;
    if (n <= 0) {
        outputEnded_ = true;
        return false;
    }
    out_.append(buf, static_cast<size_t>(n));
    return true;
}

bool Process::readUntil(const std::function<bool(const std::string&)>& done, double seconds) {
    const double until = monotonic() + seconds;
    while (!done(out_)) {
        if (monotonic() >= until) return false;
        if (!readSome(msLeft(until))) return done(out_);
    }
    return true;
}

bool Process::waitFor(std::string_view text, double seconds) {
    return readUntil([&](const std::string& out) { return out.find(text) != std::string::npos; },
                     seconds);
}

void Process::signal(int sig) const { ::kill(ownGroup_ ? -pid_ : pid_, sig); }

void Process::killNow() {
    signal(SIGKILL);
    killed_ = true;
}

int Process::finish(double seconds) {
    const double until = monotonic() + seconds;
    while (!outputEnded_ && out_fd_ >= 0 && monotonic() < until) readSome(msLeft(until));
    return waitForExit(std::max(0.0, until - monotonic()));
}

int Process::waitForExit(double seconds) {
    if (reaped_) return status_;
    const double until = monotonic() + seconds;
    for (;;) {
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) break;
        if (monotonic() >= until) {
            killNow();
            ::waitpid(pid_, &status_, 0);
            break;
        }
        if (pidfd_ >= 0) {
            pollfd pf{pidfd_, POLLIN, 0};
            ::poll(&pf, 1, msLeft(until));
        } else {
            // Without a process descriptor the end is looked for now and then.
            ::poll(nullptr, 0, std::min(10, msLeft(until)));
        }
    }
    reaped_ = true;
    return status_;
}

bool Process::sendWhileReading(std::string_view bytes, double seconds) {
    // A program that writes more than a pipe holds before it reads all its input would hold
    // up one long write: the input goes in as the pipe takes it, the output is read meanwhile.
    const double until = monotonic() + seconds;
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    while (!bytes.empty()) {
        if (monotonic() >= until) return false;
        pollfd pf[2] = {{in_, POLLOUT, 0}, {outputEnded_ ? -1 : out_fd_, POLLIN, 0}};
        if (::poll(pf, 2, msLeft(until)) <= 0) continue;
        if (pf[0].revents & (POLLERR | POLLHUP)) return false;
        if (pf[0].revents & POLLOUT) {
            const ssize_t n = ::write(in_, bytes.data(), bytes.size());
            if (n > 0)
                bytes.remove_prefix(static_cast<size_t>(n));
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
        }
        if (pf[1].revents != 0) readSome(0);
    }
    return true;
}

ProcessResult runProcess(const ProcessLaunch& launch, std::string_view input,
                         double timeoutSeconds) {
    const double until = monotonic() + timeoutSeconds;
    Process p(launch);
    if (launch.in.kind == Stdio::Kind::Pipe) {
        p.sendWhileReading(input, timeoutSeconds);
        p.closeInput();
    }
    ProcessResult r;
    r.status = p.finish(std::max(0.0, until - monotonic()));
    r.out = p.output();
    r.killed = p.killed();
    r.seconds = p.secondsSinceStart();
    return r;
}

bool exitedWith(int status, int code) { return WIFEXITED(status) && WEXITSTATUS(status) == code; }

}  // namespace testsupport
