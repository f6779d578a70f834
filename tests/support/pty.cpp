// Running a program in a pseudo-terminal and telling from /proc when it waits.
#include "tests/support/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace testsupport {

namespace {

// A wait for a key is a poll (or a read of standard input); a rest is a timed sleep.
bool isKeyWait(const Blocked& b) {
    return b.number == SYS_poll || b.number == SYS_select || b.number == SYS_pselect6 ||
           b.number == SYS_epoll_wait || b.number == SYS_epoll_pwait ||
           (b.number == SYS_read && b.arg0 == 0);
}
bool isRestWait(const Blocked& b) {
    return b.number == SYS_ppoll || b.number == SYS_nanosleep || b.number == SYS_clock_nanosleep;
}

}  // namespace

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

termios freshTerminalModes() {
    int m = -1, sl = -1;
    termios t{};
    if (::openpty(&m, &sl, nullptr, nullptr, nullptr) == 0) {
        ::tcgetattr(sl, &t);
        ::close(m);
        ::close(sl);
    }
    return t;
}

PtySession::PtySession(const PtyLaunch& launch) : screen_(launch.rows, launch.cols) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(launch.rows);
    ws.ws_col = static_cast<unsigned short>(launch.cols);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0)
        throw std::runtime_error("openpty failed");
    ::tcgetattr(slave, &before_);
    int up[2] = {-1, -1}, down[2] = {-1, -1};
    if (launch.jobControl && (::pipe(up) != 0 || ::pipe(down) != 0))
        throw std::runtime_error("pipe failed");
    // Everything the children need is made before the fork.
    std::vector<std::string> args{launch.argv0.empty() ? launch.program : launch.argv0};
    args.insert(args.end(), launch.args.begin(), launch.args.end());
    std::vector<char*> argv = execArray(args);
    std::vector<std::string> envStrings = environmentWith(launch.env);
    std::vector<char*> envp = execArray(envStrings);
    auto exec = [&] {
        if (!launch.workDir.empty() && ::chdir(launch.workDir.c_str()) != 0) ::_exit(126);
        ::execve(launch.program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    };
    reaped_pid_ = ::fork();
    if (reaped_pid_ < 0) throw std::runtime_error("fork failed");
    if (reaped_pid_ == 0 && !launch.jobControl) {
        ::close(master_);
        if (::login_tty(slave) != 0) ::_exit(125);
        exec();
    }
    if (reaped_pid_ == 0) {
        // The shell: it leads the session and runs the program as its foreground job.
        ::close(master_);
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::signal(SIGTTOU, SIG_IGN);
        const pid_t d = ::fork();
        if (d == 0) {
            ::signal(SIGTTOU, SIG_DFL);
            ::setpgid(0, 0);
            for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
            for (int fd : {slave, up[0], up[1], down[0], down[1]}) ::close(fd);
            exec();
        }
        ::setpgid(d, d);
        ::tcsetpgrp(slave, d);
        (void)!::write(up[1], &d, sizeof d);
        for (;;) {
            int st = 0;
            if (::waitpid(d, &st, WUNTRACED) != d) ::_exit(126);
            if (WIFSTOPPED(st)) {
                char c = 'S';
                (void)!::write(up[1], &c, 1);
                (void)!::read(down[0], &c, 1);  // the driver says when to continue
                ::tcsetpgrp(slave, d);
                ::kill(d, SIGCONT);
                continue;
            }
            ::_exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
    }
    pid_ = reaped_pid_;
    if (launch.jobControl) {
        ::close(up[1]);
        ::close(down[0]);
        report_ = up[0];
        command_ = down[1];
        if (::read(report_, &pid_, sizeof pid_) != static_cast<ssize_t>(sizeof pid_))
            throw std::runtime_error("the shell did not start the program");
    }
    if (launch.keepTerminal) {
        slave_ = slave;
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    } else {
        ::close(slave);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
}

PtySession::~PtySession() {
    if (!reaped_) kill();
    for (int fd : {master_, slave_, report_, command_})
        if (fd >= 0) ::close(fd);
}

termios PtySession::modes() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

Terminal& PtySession::screen() {
    screen_.feed(std::string_view(out_).substr(fed_));
    fed_ = out_.size();
    return screen_;
}

bool PtySession::pump(int ms) { return pumpSome(ms, SIZE_MAX); }

// Reads at most `most` bytes of what is there.
bool PtySession::pumpSome(int ms, size_t most) {
    if (ended_) return false;
    pollfd pf{master_, POLLIN, 0};
    if (::poll(&pf, 1, ms) <= 0) return true;
    char buf[65536];
    for (size_t taken = 0; taken < most;) {
        const ssize_t n = ::read(master_, buf, std::min(most - taken, sizeof buf));
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
            taken += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;  // EIO: every holder of the terminal's other side has gone
        return false;
    }
    return true;
}

bool PtySession::pumpUntil(double seconds, const std::function<bool()>& done) {
    const double until = monotonic() + seconds;
    while (!done()) {
        const double left = until - monotonic();
        if (left <= 0) return false;
        if (!pumpSome(std::min(20, static_cast<int>(left * 1000) + 1), 1)) return done();
    }
    return true;
}

bool PtySession::waitFor(std::string_view text, double seconds) {
    return pumpUntil(seconds, [&] { return screen().shows(text); });
}

bool PtySession::waitForScreen(const std::function<bool(const Terminal&)>& want, double seconds) {
    return pumpUntil(seconds, [&] { return want(screen()); });
}

bool PtySession::waitForOutput(std::string_view text, double seconds) {
    return pumpUntil(seconds, [&] { return out_.find(text) != std::string::npos; });
}

// Idle for real: asleep in a wait, everything it wrote already read, and (after typing)
// every typed byte taken.
// The bytes written count files too (and a sanitizer's own writes), so a wait whose output
// stays short of it counts once nothing more has come for a moment.
bool PtySession::settled(const Blocked& b, const ProcSample& s, bool quiet) const {
    if (b.state != Blocked::State::Blocked || !s.ok) return false;
    if (!isKeyWait(b) && !isRestWait(b)) return false;
    if (s.rchar < consumedTarget_) return false;
    if (s.voluntarySwitches == lastWaitSwitches_) return false;  // the wait already reported
    return quiet || static_cast<long>(out_.size()) >= s.wchar || s.wchar < 0;
}

Wait PtySession::nextWait(double timeoutSeconds) {
    // Spinning for the first moments keeps the moment a wait is seen close to when it began
    // (start-up is timed by it); after that the driver looks once a millisecond.
    constexpr double kSpinSeconds = 0.05;
    const double start = monotonic();
    const double deadline = start + timeoutSeconds;
    constexpr double kQuietSeconds = 0.1;
    size_t seen = out_.size();
    long sleepsSeen = -1;
    double quietSince = start;
    for (double now = start; now < deadline; now = monotonic()) {
        if (!pump(0)) return Wait::Ended;
        // The wait and the counters are read one after the other, so a program that wakes
        // between them would look asleep with its keys already read: only a wait that held
        // across both readings of the counters (no new sleep, nothing more read or written)
        // is taken as the program's state.
        const ProcSample first = sampleProcess(pid_);
        const Blocked b = blockedIn(pid_);
        if (b.state == Blocked::State::Gone) return Wait::Ended;
        const ProcSample s = sampleProcess(pid_);
        const bool held = first.ok && first.voluntarySwitches == s.voluntarySwitches &&
                          first.rchar == s.rchar && first.wchar == s.wchar;
        if (out_.size() != seen || s.voluntarySwitches != sleepsSeen) {
            seen = out_.size();
            sleepsSeen = s.voluntarySwitches;
            quietSince = now;
        }
        if (held && settled(b, s, now - quietSince > kQuietSeconds)) {
            // The sample may predate bytes still on their way through the terminal.
            pump(0);
            lastWaitSwitches_ = s.voluntarySwitches;
            return isKeyWait(b) ? Wait::Key : Wait::Rest;
        }
        if (now - start > kSpinSeconds) pump(1);
    }
    return Wait::TimedOut;
}

bool PtySession::type(std::string_view bytes) {
    const ProcSample s = sampleProcess(pid_);
    consumedTarget_ = s.rchar + static_cast<long>(bytes.size());
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(1);
        } else {
            return false;
        }
    }
    return true;
}

void PtySession::resize(int rows, int cols) {
    screen().resize(rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &ws);
}

bool PtySession::waitForStop(double seconds) {
    if (report_ < 0) return false;
    pollfd pf{report_, POLLIN, 0};
    char c = 0;
    return pumpUntil(seconds, [&] { return ::poll(&pf, 1, 0) > 0; }) &&
           ::read(report_, &c, 1) == 1 && c == 'S';
}

void PtySession::resume() const {
    if (command_ >= 0) (void)!::write(command_, "C", 1);
}

int PtySession::finish(rusage* use, double timeoutSeconds) {
    const double deadline = monotonic() + timeoutSeconds;
    while (!reaped_) {
        if (monotonic() > deadline) {
            kill();
            if (use) *use = use_;
            return -1;
        }
        pump(20);
        int st = 0;
        const pid_t r = ::wait4(reaped_pid_, &st, ended_ ? 0 : WNOHANG, &use_);
        if (r == reaped_pid_) {
            reaped_ = true;
            status_ = st;
        }
    }
    // What is still on its way; without EIO (the terminal kept) a quiet moment ends it.
    size_t before = 0;
    do {
        before = out_.size();
    } while (pump(20) && out_.size() != before);
    if (use) *use = use_;
    return status_;
}

void PtySession::kill() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    if (reaped_pid_ != pid_) ::kill(reaped_pid_, SIGKILL);
    ::wait4(reaped_pid_, &status_, 0, &use_);
    reaped_ = true;
}

}  // namespace testsupport
