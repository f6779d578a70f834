// Running a program in a pseudo-terminal and telling from /proc when it waits.
#include "ptysession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace bench {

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

double monotonic() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

PtySession::PtySession(const SpawnSpec& launch) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(launch.rows);
    ws.ws_col = static_cast<unsigned short>(launch.cols);
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::close(master_);
        if (::login_tty(slave) != 0) ::_exit(125);
        if (::chdir(launch.workDir.c_str()) != 0) ::_exit(126);
        ::setenv("LANG", "C.UTF-8", 1);
        ::unsetenv("LC_ALL");
        ::setenv("TERM", "xterm-256color", 1);
        const char* name = launch.program.c_str();
        ::execl(name, name, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // With the program side kept open here the end shows as the process's end, not as EIO.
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
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
}

bool PtySession::pump(int ms) {
    if (ended_) return false;
    pollfd pf{master_, POLLIN, 0};
    if (::poll(&pf, 1, ms) <= 0) return true;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EAGAIN) return true;
        if (n < 0 && errno == EINTR) continue;
        ended_ = true;  // EIO: every holder of the terminal's other side has gone
        return false;
    }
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
        Blocked b = blockedIn(pid_);
        if (b.state == Blocked::State::Gone) return Wait::Ended;
        ProcSample s = sampleProcess(pid_);
        if (out_.size() != seen || s.voluntarySwitches != sleepsSeen) {
            seen = out_.size();
            sleepsSeen = s.voluntarySwitches;
            quietSince = now;
        }
        if (settled(b, s, now - quietSince > kQuietSeconds)) {
            // The sample may predate bytes still on their way through the terminal.
            pump(0);
            lastWaitSwitches_ = s.voluntarySwitches;
            return isKeyWait(b) ? Wait::Key : Wait::Rest;
        }
        if (now - start > kSpinSeconds) pump(1);
    }
    return Wait::TimedOut;
}

void PtySession::type(const std::string& bytes) {
    ProcSample s = sampleProcess(pid_);
    consumedTarget_ = s.rchar + static_cast<long>(bytes.size());
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pump(1);
        } else {
            return;
        }
    }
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
        pid_t r = ::wait4(pid_, &st, ended_ ? 0 : WNOHANG, &use_);
        if (r == pid_) {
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
    ::wait4(pid_, &status_, 0, &use_);
    reaped_ = true;
}

std::vector<std::string> readAnswers(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void writeDisplayType(const std::string& dir) { std::ofstream(dir + "/NP-DATA") << "1\r\n"; }

std::string makeWorkDir(const std::string& base, const std::string& name) {
    std::string dir = base + "/" + name;
    ::mkdir(base.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    writeDisplayType(dir);
    return dir;
}

}  // namespace bench
