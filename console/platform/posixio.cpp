// The parts every real backend shares: signals, the wake-up pipe, the clock, the terminal's
// modes, and standard output and input.
#include "console/posixio.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "console/terminal.h"

namespace console::posixio {

namespace {

volatile sig_atomic_t gEnd = 0;        // SIGINT, SIGTERM or SIGHUP: the run ends
volatile sig_atomic_t gResized = 0;    // SIGWINCH
volatile sig_atomic_t gSuspend = 0;    // SIGTSTP
volatile sig_atomic_t gContinued = 0;  // SIGCONT
// Between the last check for an ending signal and the exec of the next program: an ending
// signal now ends the process at once, so that the next program is never started.
volatile sig_atomic_t gHandingOver = 0;
// What must be undone on the way out, also on a fatal signal or exit().
volatile sig_atomic_t gRaw = 0;
volatile sig_atomic_t gOwned = 0;
// The modes are back but the alternate screen is still up, kept for the next program of a
// hand-over; if this process ends after all, it still leaves that screen.
volatile sig_atomic_t gScreenKept = 0;
termios gSaved{};
bool gModesSaved = false;
int gWake[2] = {-1, -1};

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction gOldFatal[std::size(kFatal)];
bool gFatalCaught = false;

struct Caught {
    int sig;
    struct sigaction old;
};
std::vector<Caught> gCaught;

// Only this many bytes of an answer line are kept; the line editor takes 255 characters.
constexpr size_t kLineKept = 4096;

void wake() {
    int saved = errno;
    char b = 0;
    ssize_t n = ::write(gWake[1], &b, 1);
    (void)n;
    errno = saved;
}

void giveBackNow(int when);

void onEnd(int sig) {
    gEnd = 1;
    if (gHandingOver) {
        giveBackNow(TCSANOW);
        ::signal(sig, SIG_DFL);
        ::raise(sig);  // delivered as the handler returns: the process ends by the signal
        return;
    }
    wake();
}
void onResize(int) {
    gResized = 1;
    wake();
}
void onSuspend(int) {
    gSuspend = 1;
    wake();
}
void onContinue(int) {
    gContinued = 1;
    wake();
}

// Only async-signal-safe calls: the terminal is given back before the process dies.
void giveBackNow(int when) {
    if (gOwned || gScreenKept) {
        std::string_view out = gOwned ? kRestoreSequence : kLeaveScreenSequence;
        gOwned = 0;
        gScreenKept = 0;
        ssize_t n = ::write(STDOUT_FILENO, out.data(), out.size());
        (void)n;
    }
    if (gRaw) {
        gRaw = 0;
        ::tcsetattr(STDIN_FILENO, when, &gSaved);
    }
}

void onFatal(int sig, siginfo_t* info, void*) {
    giveBackNow(TCSANOW);
    for (size_t i = 0; i < std::size(kFatal); ++i)
        if (kFatal[i] == sig) ::sigaction(sig, &gOldFatal[i], nullptr);
    // A fault happens again when the handler returns, now under the old action; a signal
    // sent with kill() or raise() is sent again.
    if (info == nullptr || info->si_code <= 0) ::raise(sig);
}

void catchSignal(int sig, void (*handler)(int)) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked write gives way to the end of the run
    ::sigaction(sig, nullptr, &old);
    // A run started to ignore hang-ups or interrupts (nohup, a background job) keeps doing so.
    if ((sig == SIGHUP || sig == SIGINT) && old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &sa, &old);
    gCaught.push_back(Caught{sig, old});
}

void drainWake() {
    char buf[64];
    while (::read(gWake[0], buf, sizeof buf) > 0) {
    }
}

bool writable(int fd, int ms) {
    pollfd pf{fd, POLLOUT, 0};
    return ::poll(&pf, 1, ms) > 0 && (pf.revents & POLLOUT) != 0;
}

bool byteWaiting() {
    pollfd pf{STDIN_FILENO, POLLIN, 0};
    return ::poll(&pf, 1, 0) > 0 && (pf.revents & POLLIN) != 0;
}

termios rawModes(termios t) {
    t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_cflag |= CS8;
    // Ctrl-C and Ctrl-Z keep their signals; Ctrl-\ becomes a refused key, not a core dump.
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

}  // namespace

// ---- Signals -------------------------------------------------------------------------

void catchSignals(bool terminal, bool resize) {
    catchSignal(SIGINT, onEnd);
    catchSignal(SIGTERM, onEnd);
    catchSignal(SIGHUP, onEnd);
    catchSignal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE and ends the run
    if (resize) catchSignal(SIGWINCH, onResize);
    if (!terminal) return;
    catchSignal(SIGTSTP, onSuspend);
    catchSignal(SIGCONT, onContinue);
    struct sigaction sa {};
    sa.sa_sigaction = onFatal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < std::size(kFatal); ++i) ::sigaction(kFatal[i], &sa, &gOldFatal[i]);
    gFatalCaught = true;
}

void releaseSignals(bool keepEnding) {
    std::vector<Caught> kept;
    for (const Caught& c : gCaught) {
        const bool ending = c.sig == SIGINT || c.sig == SIGTERM || c.sig == SIGHUP;
        if (keepEnding && ending) {
            kept.push_back(c);
        } else {
            ::sigaction(c.sig, &c.old, nullptr);
        }
    }
    gCaught = kept;
    if (gFatalCaught)
        for (size_t i = 0; i < std::size(kFatal); ++i)
            ::sigaction(kFatal[i], &gOldFatal[i], nullptr);
    gFatalCaught = false;
}

bool endRequested() { return gEnd != 0; }

bool beginHandOver() {
    gHandingOver = 1;
    return gEnd == 0;
}

void handOverFailed() { gHandingOver = 0; }

namespace {
bool takeFlagOf(volatile sig_atomic_t& flag) {
    if (!flag) return false;
    flag = 0;
    return true;
}
}  // namespace

bool takeResized() { return takeFlagOf(gResized); }
bool takeSuspend() { return takeFlagOf(gSuspend); }
bool takeContinued() { return takeFlagOf(gContinued); }
void stopAsSuspended() {
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &mine);
    ::raise(SIGTSTP);  // stops here, unless no shell could ever continue the process
    ::sigaction(SIGTSTP, &mine, nullptr);
    takeContinued();
}

bool serviceWanted() { return gSuspend || gContinued || gResized; }

void openWakePipe() {
    if (gWake[0] >= 0) return;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
}

// ---- The terminal's modes ------------------------------------------------------------

bool saveTerminalModes() {
    gModesSaved = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &gSaved) == 0;
    return gModesSaved;
}

void enterRawMode() {
    if (!gModesSaved) return;
    termios raw = rawModes(gSaved);
    if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) gRaw = 1;
}

void leaveRawMode() {
    if (!gRaw) return;
    gRaw = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSaved);
}

void setScreenOwned(bool owned) { gOwned = owned ? 1 : 0; }
bool screenOwned() { return gOwned != 0; }
void setScreenKept(bool kept) { gScreenKept = kept ? 1 : 0; }
bool screenKept() { return gScreenKept != 0; }

void giveBackAtExit() {
    static bool registered = false;
    if (!registered) registered = std::atexit([] { giveBackNow(TCSADRAIN); }) == 0;
}

// ---- Time ----------------------------------------------------------------------------

double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

WallClock localTimeOfDay() {
    time_t t = ::time(nullptr);
    tm lt{};
    ::localtime_r(&t, &lt);
    return WallClock{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                     lt.tm_hour,        lt.tm_min,     lt.tm_sec};
}

bool sleepUntil(double t, const std::function<bool()>& stop, const std::function<void()>& service) {
    for (;;) {
        if (gEnd || (stop && stop())) return false;
        if (service) service();
        double left = t - monotonicNow();
        if (left <= 0) return true;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
        pollfd fd{gWake[0], POLLIN, 0};
        if (::ppoll(&fd, 1, &ts, nullptr) > 0) drainWake();
    }
}

bool localeTakesUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
        if (v == nullptr || *v == '\0') continue;
        std::string s(v);
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
    return false;
}

// ---- Standard output -----------------------------------------------------------------

bool Output::writeAll(std::string_view bytes) {
    constexpr int kEndingPatienceMs = 1000;
    while (!bytes.empty() && !gone) {
        if (gEnd && !writable(STDOUT_FILENO, kEndingPatienceMs)) return false;
        size_t chunk = gEnd ? std::min<size_t>(bytes.size(), PIPE_BUF) : bytes.size();
        ssize_t n = ::write(STDOUT_FILENO, bytes.data(), chunk);
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            writable(STDOUT_FILENO, -1);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            gone = true;
        }
    }
    return bytes.empty();
}

// ---- Standard input ------------------------------------------------------------------

bool Input::take(Key& k) {
    for (;;) {
        if (next < keys.size()) {
            k = keys[next++];
            return true;
        }
        keys.clear();
        next = 0;
        if (terminalKeys || !takeLine()) return false;
    }
}

bool Input::waiting() { return next < keys.size() || !ahead.empty() || (!ended && byteWaiting()); }

// Moves what was read into the answer line, up to the end of one line; true when it ended.
// Control characters never reach the line (CR before LF among them).
bool Input::takeLine() {
    size_t lf = ahead.find('\n');
    size_t upTo = lf == std::string::npos ? ahead.size() : lf;
    for (size_t i = 0; i < upTo; ++i) {
        auto b = static_cast<unsigned char>(ahead[i]);
        lineStarted = true;
        if ((b < 32 && b != '\t') || b == 127 || line.size() >= kLineKept) continue;
        line += static_cast<char>(b);
    }
    ahead.erase(0, lf == std::string::npos ? upTo : lf + 1);
    if (lf == std::string::npos) return false;
    onLine(line, keys);
    line.clear();
    lineStarted = false;
    return true;
}

void Input::end() {
    ended = true;
    if (terminalKeys) {
        decoder.idle(HUGE_VAL, keys);
        return;
    }
    takeLine();
    if (lineStarted) onLine(line, keys);  // a last line without a line end
    line.clear();
    lineStarted = false;
}

// One byte at a time: whatever follows stays unread for the next program of the suite.
// Only a line already far too long for any answer is read in bulk.
void Input::read() {
    char buf[4096];
    size_t want = !terminalKeys && line.size() >= kLineKept ? sizeof buf : 1;
    ssize_t n = ::read(STDIN_FILENO, buf, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        end();
    } else if (terminalKeys) {
        const double t = monotonicNow();
        decoder.feed(std::string_view(buf, static_cast<size_t>(n)), t, keys);
        // The rest of a sequence that is already waiting came with its first byte, however
        // late this process gets round to reading it.
        while (decoder.pending() && byteWaiting() && ::read(STDIN_FILENO, buf, 1) == 1)
            decoder.feed(std::string_view(buf, 1), t, keys);
    } else {
        ahead.append(buf, static_cast<size_t>(n));
    }
}

void Input::await(Output& out, bool watchOutput) {
    // Output on a pipe is watched too: a reader that goes away ends the run now, not at the
    // next write, which may never come while the program waits for an answer.
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    const nfds_t count = watchOutput ? 3 : 2;
    int timeout = -1;
    if (terminalKeys && decoder.pending()) {
        double left = decoder.deadline() - monotonicNow();
        timeout = std::max(0, static_cast<int>(std::ceil(left * 1000)));
    }
    int n = ::poll(fds, count, timeout);
    if (n < 0) {
        if (errno != EINTR) end();
        return;
    }
    if (n == 0) {
        decoder.idle(std::max(monotonicNow(), decoder.deadline()), keys);
        return;
    }
    if (fds[1].revents != 0) drainWake();
    if (count == 3 && (fds[2].revents & (POLLERR | POLLHUP)) != 0) {
        out.gone = true;
        return;
    }
    if ((fds[0].revents & POLLNVAL) != 0) {
        end();
    } else if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        read();
    }
}

}  // namespace console::posixio
