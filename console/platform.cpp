// The platform backend: raw keys, rendering and the bell on a terminal, the headless mode on
// pipes, the clock, suspend and resize, and the signals that end a run.
#include "console/platform.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace console {

namespace {

// ---- What signal handlers touch ------------------------------------------------------
// A handler only sets its flag and writes a byte into the wake-up pipe, so that a blocked
// poll returns; the waiting loops below do the work.
volatile sig_atomic_t gEnd = 0;        // SIGINT, SIGTERM or SIGHUP: the run ends
volatile sig_atomic_t gResized = 0;    // SIGWINCH
volatile sig_atomic_t gSuspend = 0;    // SIGTSTP
volatile sig_atomic_t gContinued = 0;  // SIGCONT
// What must be undone on the way out, also on a fatal signal or exit().
volatile sig_atomic_t gRaw = 0;
volatile sig_atomic_t gOwned = 0;
termios gSaved{};
int gWake[2] = {-1, -1};

constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction gOldFatal[std::size(kFatal)];

// Only this many bytes of an answer line are kept; the line editor takes 255 characters.
constexpr size_t kLineKept = 4096;
constexpr double kBellGap = 0.2;  // the two tones of the warning sound make one bell

void wake() {
    int saved = errno;
    char b = 0;
    ssize_t n = ::write(gWake[1], &b, 1);
    (void)n;
    errno = saved;
}

void onEnd(int) {
    gEnd = 1;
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
    if (gOwned) {
        gOwned = 0;
        ssize_t n = ::write(STDOUT_FILENO, kRestoreSequence.data(), kRestoreSequence.size());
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

// ---- The run's platform state --------------------------------------------------------

struct Caught {
    int sig;
    struct sigaction old;
};

struct Platform {
    bool keysFromTerminal = false;  // standard input is a terminal: raw, key by key
    bool screenToTerminal = false;  // standard output is a terminal: the rendered screen
    bool restored = false;
    TerminalRenderer renderer;
    Screen last;  // the latest presentation, for repaints
    bool presented = false;
    KeyDecoder decoder;
    std::string pendingOut;  // the take-over and bells, sent with the next frame
    std::vector<Key> keys;   // decoded and not yet taken
    size_t next = 0;
    std::string ahead;  // headless: bytes read and not yet split into lines
    std::string line;   // headless: the answer line so far
    bool lineStarted = false;
    bool inputEnded = false;
    bool outputGone = false;
    int answers = 0;
    double lastBell = -1e9;
    std::vector<Caught> caught;
    bool fatalCaught = false;
};

double monotonicNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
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

// Writes all of bytes to standard output. A write error (a closed pipe, a hung-up terminal)
// means no reader is left. Once the run is ending, a reader that stopped reading gets a
// moment, not forever.
bool writeAll(Platform& p, std::string_view bytes) {
    constexpr int kEndingPatienceMs = 1000;
    while (!bytes.empty() && !p.outputGone) {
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
            p.outputGone = true;
        }
    }
    return bytes.empty();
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

// ---- Terminal modes, take-over and give-back -----------------------------------------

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

// One write per presentation: whatever waited to go out goes with the frame.
void show(Platform& p, const std::string& frame) {
    p.pendingOut += frame;
    if (p.pendingOut.empty()) return;
    if (!writeAll(p, p.pendingOut)) p.renderer.invalidate();
    p.pendingOut.clear();
}

void repaint(Platform& p) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        p.renderer.setWindow(ws.ws_row, ws.ws_col);
    } else {
        p.renderer.setWindow(0, 0);
    }
    if (p.presented && gOwned) show(p, p.renderer.frame(p.last));
}

void takeOver(Platform& p) {
    if (p.keysFromTerminal) {
        termios raw = rawModes(gSaved);
        if (::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw) == 0) gRaw = 1;
    }
    if (p.screenToTerminal && !p.outputGone) {
        gOwned = 1;
        p.pendingOut += kTakeOverSequence;
        repaint(p);
    }
}

// TCSADRAIN, not TCSAFLUSH: answers typed ahead stay for whoever reads next.
void giveBack(Platform& p) {
    if (gOwned) {
        gOwned = 0;
        p.pendingOut += kRestoreSequence;
        writeAll(p, p.pendingOut);
        p.pendingOut.clear();
    }
    if (gRaw) {
        gRaw = 0;
        ::tcsetattr(STDIN_FILENO, TCSADRAIN, &gSaved);
    }
}

void suspend(Platform& p) {
    gSuspend = 0;
    giveBack(p);
    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGTSTP, &dfl, &mine);
    ::raise(SIGTSTP);  // stops here, unless no shell could ever continue the process
    ::sigaction(SIGTSTP, &mine, nullptr);
    gContinued = 0;
    takeOver(p);
}

// The work the signal handlers left: suspend, continue, resize.
void service(Platform& p) {
    if (p.restored) return;
    if (gSuspend) suspend(p);
    if (gContinued) {  // stopped by someone else: the shell may have changed the modes
        gContinued = 0;
        takeOver(p);
    }
    if (gResized) {
        gResized = 0;
        if (p.screenToTerminal) repaint(p);
    }
}

// ---- Input ---------------------------------------------------------------------------

// Moves what was read into the answer line, up to the end of one line; true when it ended.
// Control characters never reach the line (CR before LF among them).
bool takeLine(Platform& p) {
    size_t lf = p.ahead.find('\n');
    size_t upTo = lf == std::string::npos ? p.ahead.size() : lf;
    for (size_t i = 0; i < upTo; ++i) {
        auto b = static_cast<unsigned char>(p.ahead[i]);
        p.lineStarted = true;
        if ((b < 32 && b != '\t') || b == 127 || p.line.size() >= kLineKept) continue;
        p.line += static_cast<char>(b);
    }
    p.ahead.erase(0, lf == std::string::npos ? upTo : lf + 1);
    if (lf == std::string::npos) return false;
    appendLineKeys(p.line, p.keys);
    p.line.clear();
    p.lineStarted = false;
    return true;
}

void endInput(Platform& p) {
    p.inputEnded = true;
    if (p.keysFromTerminal) {
        p.decoder.idle(HUGE_VAL, p.keys);
        return;
    }
    takeLine(p);
    if (p.lineStarted) appendLineKeys(p.line, p.keys);  // a last line without a line end
    p.line.clear();
    p.lineStarted = false;
}

bool byteWaiting() {
    pollfd pf{STDIN_FILENO, POLLIN, 0};
    return ::poll(&pf, 1, 0) > 0 && (pf.revents & POLLIN) != 0;
}

// One byte at a time: whatever follows stays unread for the next program of the suite.
// Only a line already far too long for any answer is read in bulk.
void readInput(Platform& p) {
    char buf[4096];
    size_t want = !p.keysFromTerminal && p.line.size() >= kLineKept ? sizeof buf : 1;
    ssize_t n = ::read(STDIN_FILENO, buf, want);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n <= 0) {
        endInput(p);
    } else if (p.keysFromTerminal) {
        const double t = monotonicNow();
        p.decoder.feed(std::string_view(buf, static_cast<size_t>(n)), t, p.keys);
        // The rest of a sequence that is already waiting came with its first byte, however
        // late this process gets round to reading it.
        while (p.decoder.pending() && byteWaiting() && ::read(STDIN_FILENO, buf, 1) == 1)
            p.decoder.feed(std::string_view(buf, 1), t, p.keys);
    } else {
        p.ahead.append(buf, static_cast<size_t>(n));
    }
}

// Blocks until input or a signal; the only timeout is the one that decides a lone Esc.
void awaitInput(Platform& p) {
    // Headless output is watched too: a reader that goes away ends the run now, not at the
    // next write, which may never come while the program waits for an answer.
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {gWake[0], POLLIN, 0}, {STDOUT_FILENO, 0, 0}};
    const nfds_t count = p.screenToTerminal ? 2 : 3;
    int timeout = -1;
    if (p.keysFromTerminal && p.decoder.pending()) {
        double left = p.decoder.deadline() - monotonicNow();
        timeout = std::max(0, static_cast<int>(std::ceil(left * 1000)));
    }
    int n = ::poll(fds, count, timeout);
    if (n < 0) {
        if (errno != EINTR) endInput(p);
        return;
    }
    if (n == 0) {
        p.decoder.idle(std::max(monotonicNow(), p.decoder.deadline()), p.keys);
        return;
    }
    if (fds[1].revents != 0) drainWake();
    if (count == 3 && (fds[2].revents & (POLLERR | POLLHUP)) != 0) {
        p.outputGone = true;
        return;
    }
    if ((fds[0].revents & POLLNVAL) != 0) {
        endInput(p);
    } else if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        readInput(p);
    }
}

Key readKey(Platform& p) {
    for (;;) {
        if (gEnd || p.outputGone) return Key{KeyCode::Interrupt};
        service(p);
        if (p.next < p.keys.size()) return p.keys[p.next++];
        p.keys.clear();
        p.next = 0;
        if (!p.keysFromTerminal && takeLine(p)) continue;
        if (p.inputEnded) return Key{KeyCode::EndOfInput};
        awaitInput(p);
    }
}

// ---- Output, time, tones -------------------------------------------------------------

bool inputWaiting(const Platform& p) {
    return p.next < p.keys.size() || !p.ahead.empty() || (!p.inputEnded && byteWaiting());
}

void present(Platform& p, const Screen& s, Presentation why) {
    if (!p.screenToTerminal) {
        std::string text = headlessSnapshot(s, why, p.answers);
        if (!text.empty()) writeAll(p, text);
        return;
    }
    if (gSuspend || gContinued || gResized) service(p);
    p.last = s;
    p.presented = true;
    // While typed or pasted keys wait, the next presentation shows them all at once.
    if (why == Presentation::Typing && inputWaiting(p)) return;
    if (gOwned) show(p, p.renderer.frame(s));
}

bool waitUntil(Platform& p, double t) {
    for (;;) {
        if (gEnd || p.outputGone) return false;
        service(p);
        double left = t - monotonicNow();
        if (left <= 0) return true;
        timespec ts{};
        ts.tv_sec = static_cast<time_t>(left);
        ts.tv_nsec = static_cast<long>((left - static_cast<double>(ts.tv_sec)) * 1e9);
        pollfd fd{gWake[0], POLLIN, 0};
        if (::ppoll(&fd, 1, &ts, nullptr) > 0) drainWake();
    }
}

void tone(Platform& p) {
    if (!p.screenToTerminal || !gOwned) return;
    double t = monotonicNow();
    if (t - p.lastBell < kBellGap) return;
    p.lastBell = t;
    // The program presents the screen before it waits or ends, within moments.
    p.pendingOut += '\a';
}

WallClock timeOfDay() {
    time_t t = ::time(nullptr);
    tm lt{};
    ::localtime_r(&t, &lt);
    return WallClock{lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                     lt.tm_hour,        lt.tm_min,     lt.tm_sec};
}

// ---- Signals -------------------------------------------------------------------------

void catchSignal(Platform& p, int sig, void (*handler)(int)) {
    struct sigaction sa {
    }, old{};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no restart: a blocked write gives way to the end of the run
    ::sigaction(sig, nullptr, &old);
    // A run started to ignore hang-ups or interrupts (nohup, a background job) keeps doing so.
    if ((sig == SIGHUP || sig == SIGINT) && old.sa_handler == SIG_IGN) return;
    ::sigaction(sig, &sa, &old);
    p.caught.push_back(Caught{sig, old});
}

void catchSignals(Platform& p) {
    catchSignal(p, SIGINT, onEnd);
    catchSignal(p, SIGTERM, onEnd);
    catchSignal(p, SIGHUP, onEnd);
    catchSignal(p, SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE and ends the run
    if (p.screenToTerminal) catchSignal(p, SIGWINCH, onResize);
    if (!p.keysFromTerminal && !p.screenToTerminal) return;
    catchSignal(p, SIGTSTP, onSuspend);
    catchSignal(p, SIGCONT, onContinue);
    struct sigaction sa {};
    sa.sa_sigaction = onFatal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    for (size_t i = 0; i < std::size(kFatal); ++i) ::sigaction(kFatal[i], &sa, &gOldFatal[i]);
    p.fatalCaught = true;
}

void releaseSignals(Platform& p) {
    for (const Caught& c : p.caught) ::sigaction(c.sig, &c.old, nullptr);
    p.caught.clear();
    if (p.fatalCaught)
        for (size_t i = 0; i < std::size(kFatal); ++i)
            ::sigaction(kFatal[i], &gOldFatal[i], nullptr);
    p.fatalCaught = false;
}

void restore(Platform& p) {
    if (p.restored) return;
    p.restored = true;
    giveBack(p);
    releaseSignals(p);
}

void openWakePipe() {
    if (gWake[0] >= 0) return;
    if (::pipe2(gWake, O_CLOEXEC | O_NONBLOCK) != 0) gWake[0] = gWake[1] = -1;
}

}  // namespace

Backend makePlatformBackend() {
    auto p = std::make_shared<Platform>();
    p->keysFromTerminal = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &gSaved) == 0;
    p->screenToTerminal = ::isatty(STDOUT_FILENO) == 1;
    p->renderer.setUtf8(localeTakesUtf8());
    openWakePipe();
    ::tzset();
    catchSignals(*p);
    static bool exitGuard = false;
    if (!exitGuard) exitGuard = std::atexit([] { giveBackNow(TCSADRAIN); }) == 0;
    takeOver(*p);

    Backend b;
    b.present = [p](const Screen& s, Presentation why) { present(*p, s, why); };
    b.readKey = [p] { return readKey(*p); };
    b.now = monotonicNow;
    b.waitUntil = [p](double t) { return waitUntil(*p, t); };
    b.tone = [p](float, double) { tone(*p); };
    b.timeOfDay = timeOfDay;
    b.restore = [p] { restore(*p); };
    return b;
}

}  // namespace console
