// The terminal backend: the renderer checked through a small terminal emulator, and the demo
// program run in a pseudo-terminal (keys, resize, suspend, and the terminal given back on
// every way out).
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "console/tests/virtual_terminal.h"

#ifndef DEMO_PATH
#error DEMO_PATH must name the demo program
#endif

namespace console {
namespace {

using testing_vt::VCell;
using testing_vt::VirtualTerminal;

// What a colour number looks like in SGR codes, independently of the renderer's tables.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kSgrBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Checks that the emulator shows the screen placed at the offsets, with its cursor.
void expectShows(VirtualTerminal& vt, const Screen& s, int rowOff, int colOff,
                 const std::string& when) {
    int wrong = 0;
    for (int r = 1; r <= kRows && wrong < 5; ++r) {
        for (int c = 1; c <= s.width && wrong < 5; ++c) {
            const Cell& want = s.at(r, c);
            const VCell& got = vt.at(rowOff + r, colOff + c);
            bool ok = got.ch == cp437ToUnicode(want.ch) && got.bg == kSgrBackground[want.bg % 8];
            if (want.ch != ' ')
                ok = ok && got.fg == kSgrForeground[want.fg & 15] && got.blink == (want.fg >= 16);
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << when << ": cell " << r << "," << c << " shows U+" << std::hex
                              << static_cast<int>(got.ch) << std::dec << " fg " << got.fg << " bg "
                              << got.bg << " blink " << got.blink << ", wanted code "
                              << int(want.ch) << " fg " << int(want.fg) << " bg " << int(want.bg);
            }
        }
    }
    EXPECT_EQ(vt.row, rowOff + s.row) << when;
    EXPECT_EQ(vt.col, colOff + s.col) << when;
    EXPECT_TRUE(vt.cursorVisible) << when;
    EXPECT_EQ(vt.unknown, "") << when;
}

// ---- The renderer ----------------------------------------------------------------------

// A terminal the renderer has taken over (autowrap off, as the renderer relies on).
VirtualTerminal takenOver(int rows, int cols) {
    VirtualTerminal vt(rows, cols);
    vt.feed(kTakeOverSequence);
    return vt;
}

Screen blankScreen(int width = 80) {
    Screen s;
    s.width = width;
    s.clear();
    return s;
}

TEST(TerminalRenderer, FramesKeepTheTerminalInStepWithTheScreen) {
    struct Case {
        int winRows, winCols, width;
    };
    const unsigned char chars[] = {'A', 'z', '5', ' ', ' ', ' ', 179, 196,
                                   192, 217, 219, 176, 220, 180, 130};
    for (Case c : {Case{25, 80, 80}, Case{30, 100, 80}, Case{25, 80, 40}, Case{27, 41, 40}}) {
        std::mt19937 rng(static_cast<unsigned>(c.winRows * 1000 + c.winCols + c.width));
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        TerminalRenderer tr;
        tr.setWindow(c.winRows, c.winCols);
        VirtualTerminal vt = takenOver(c.winRows, c.winCols);
        Screen s = blankScreen(c.width);
        const int rowOff = (c.winRows - kRows) / 2, colOff = (c.winCols - c.width) / 2;
        for (int frame = 0; frame < 300; ++frame) {
            int edits = pick(4) == 0 ? 200 : pick(6);
            if (pick(40) == 0) {
                s.fg = pick(32);
                s.bg = pick(16);
                s.clear();
            }
            for (int e = 0; e < edits; ++e) {
                Cell& cell = s.at(1 + pick(kRows), 1 + pick(c.width));
                cell.ch = chars[pick(static_cast<int>(sizeof chars))];
                cell.fg = static_cast<unsigned char>(pick(4) == 0 ? pick(32) : 7);
                cell.bg = static_cast<unsigned char>(pick(4) == 0 ? pick(16) : 0);
            }
            s.row = 1 + pick(kRows);
            s.col = 1 + pick(c.width);
            vt.feed(tr.frame(s));
            expectShows(vt, s, rowOff, colOff,
                        "frame " + std::to_string(frame) + " in " + std::to_string(c.winCols) +
                            "x" + std::to_string(c.winRows));
            if (HasFailure()) return;
        }
    }
}

TEST(TerminalRenderer, SendsOnlyWhatChanged) {
    TerminalRenderer tr;
    tr.setWindow(25, 80);
    Screen s = blankScreen();
    s.putChars("Your name? ");
    std::string first = tr.frame(s);
    EXPECT_GT(first.size(), 2000u);  // the first frame draws every cell
    EXPECT_EQ(tr.frame(s), "");      // nothing changed, nothing sent
    // Typing at the cursor is the character alone: the cursor is already there.
    s.putChars("A");
    EXPECT_EQ(tr.frame(s), "A");
    // A moved cursor is one short move, no redraw.
    s.col = 5;
    std::string move = tr.frame(s);
    EXPECT_LE(move.size(), 5u) << testing::PrintToString(move);
    // One changed cell far away: a move there, the cell, the way back; the cursor is hidden
    // while it jumps.
    s.at(20, 70).ch = 'x';
    std::string far = tr.frame(s);
    EXPECT_LE(far.size(), 30u) << testing::PrintToString(far);
    EXPECT_EQ(far.substr(0, 6), "\x1b[?25l");
    EXPECT_EQ(far.substr(far.size() - 6), "\x1b[?25h");
    // Two changed cells with one unchanged between them: no move between them.
    s.at(10, 1).ch = 'a';
    s.at(10, 3).ch = 'c';
    std::string pair = tr.frame(s);
    VirtualTerminal vt = takenOver(25, 80);
    vt.feed(first + "A" + move + far + pair);
    expectShows(vt, s, 0, 0, "after the small frames");
    EXPECT_NE(pair.find("a c"), std::string::npos) << testing::PrintToString(pair);
    // After the last column the terminal's cursor stays there (autowrap is off): the move
    // back along the row must not count from one column further.
    s.at(10, 80).ch = 'e';
    s.row = 10;
    s.col = 75;
    vt.feed(tr.frame(s));
    expectShows(vt, s, 0, 0, "after writing the last column");
}

TEST(TerminalRenderer, ColoursAndDrawingCharacters) {
    struct Case {
        int fg, bg;
        const char* sgr;  // expected in the frame
    };
    for (Case c : {Case{13, 5, "95"}, Case{29, 0, "5"}, Case{6, 13, "45"}, Case{8, 1, "90"},
                   Case{11, 5, "96"}}) {
        TerminalRenderer tr;
        tr.setWindow(25, 80);
        Screen s = blankScreen();
        s.fg = c.fg;
        s.bg = c.bg;
        s.putChars("Hi");
        std::string f = tr.frame(s);
        EXPECT_NE(f.find(c.sgr), std::string::npos) << c.fg << "/" << c.bg;
        VirtualTerminal vt = takenOver(25, 80);
        vt.feed(f);
        expectShows(vt, s, 0, 0, "colour " + std::to_string(c.fg) + "/" + std::to_string(c.bg));
    }
    const std::string drawing{char(179), char(196), char(192), char(217),
                              char(219), char(176), char(220), char(180)};
    for (bool utf8 : {true, false}) {
        TerminalRenderer tr;
        tr.setWindow(25, 80);
        tr.setUtf8(utf8);
        Screen s = blankScreen();
        s.putChars(drawing);
        VirtualTerminal vt = takenOver(25, 80);
        vt.feed(tr.frame(s));
        EXPECT_EQ(vt.text(1, 1, 8), utf8 ? "│─└┘█░▄┤" : "|-++###+");
    }
}

TEST(TerminalRenderer, SmallWindowShowsANoticeUntilItGrows) {
    TerminalRenderer tr;
    tr.setWindow(20, 60);
    VirtualTerminal vt = takenOver(20, 60);
    Screen s = blankScreen();
    s.putChars("Hello");
    vt.feed(tr.frame(s));
    EXPECT_TRUE(vt.shows("This window is too small."));
    EXPECT_TRUE(vt.shows("at least 80 columns and 25 rows."));
    EXPECT_FALSE(vt.shows("Hello"));
    EXPECT_FALSE(vt.cursorVisible);
    EXPECT_EQ(tr.frame(s), "");  // the notice is not sent again and again
    // A 40-column screen still needs 25 rows.
    s.width = 40;
    s.clear();
    s.putChars("Hello");
    EXPECT_EQ(tr.frame(s), "");
    tr.setWindow(30, 100);
    vt.resize(30, 100);
    vt.feed(tr.frame(s));
    expectShows(vt, s, 2, 30, "after the window grew");
    EXPECT_FALSE(vt.shows("too small"));
}

TEST(TerminalRenderer, InvalidateRedrawsEverything) {
    TerminalRenderer tr;
    tr.setWindow(25, 80);
    Screen s = blankScreen();
    s.putChars("Kept");
    VirtualTerminal vt = takenOver(25, 80);
    vt.feed(tr.frame(s));
    vt.clear();  // what a suspend or a foreign program may leave behind
    vt.row = vt.col = 7;
    tr.invalidate();
    vt.feed(tr.frame(s));
    expectShows(vt, s, 0, 0, "after invalidate");
}

// ---- The demo in a pseudo-terminal -----------------------------------------------------

double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

// The demo runs as the foreground job of a tiny shell that leads the pseudo-terminal's
// session, as under a real shell: Ctrl-C and Ctrl-Z reach it, and a stop can be continued.
struct PtyRun {
    int master = -1, slave = -1;
    int report = -1, command = -1;  // from and to the shell
    pid_t shell = -1, demo = -1;
    VirtualTerminal vt{25, 80};
    termios before{};

    void start(const char* mode, int rows = 25, int cols = 80) {
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        vt.resize(rows, cols);
        ASSERT_EQ(tcgetattr(slave, &before), 0);
        int up[2], down[2];
        ASSERT_EQ(pipe(up), 0);
        ASSERT_EQ(pipe(down), 0);
        shell = fork();
        ASSERT_GE(shell, 0);
        if (shell == 0) runShell(mode, up[1], down[0]);
        close(up[1]);
        close(down[0]);
        report = up[0];
        command = down[1];
        ASSERT_EQ(read(report, &demo, sizeof demo), static_cast<ssize_t>(sizeof demo));
    }

    [[noreturn]] void runShell(const char* mode, int up, int down) {
        close(master);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        signal(SIGTTOU, SIG_IGN);
        pid_t d = fork();
        if (d == 0) {
            signal(SIGTTOU, SIG_DFL);
            setpgid(0, 0);
            for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
            for (int fd : {slave, up, down}) close(fd);
            setenv("LANG", "C.UTF-8", 1);
            unsetenv("LC_ALL");
            unsetenv("LC_CTYPE");
            execl(DEMO_PATH, "platform_demo", mode, static_cast<char*>(nullptr));
            _exit(127);
        }
        setpgid(d, d);
        tcsetpgrp(slave, d);
        (void)!write(up, &d, sizeof d);
        for (;;) {
            int st = 0;
            if (waitpid(d, &st, WUNTRACED) != d) _exit(126);
            if (WIFSTOPPED(st)) {
                char c = 'S';
                (void)!write(up, &c, 1);
                (void)!read(down, &c, 1);  // the test says when to continue
                tcsetpgrp(slave, d);
                kill(d, SIGCONT);
                continue;
            }
            _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        }
    }

    void type(std::string_view bytes) const {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Feeds the output into the emulator until done() or the time is up.
    bool pump(double seconds, const std::function<bool()>& done) {
        double until = monotonic() + seconds;
        while (!done()) {
            double left = until - monotonic();
            if (left <= 0) return false;
            pollfd pf{master, POLLIN, 0};
            if (poll(&pf, 1, std::min(20, static_cast<int>(left * 1000) + 1)) <= 0) continue;
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return done();
            vt.feed(std::string_view(buf, static_cast<size_t>(n)));
        }
        return true;
    }

    bool waitFor(const std::string& text, double seconds = 10) {
        return pump(seconds, [&] { return vt.shows(text); });
    }

    // Waits for the shell's report that the demo stopped.
    bool waitForStop(double seconds) {
        char c = 0;
        pollfd pf{report, POLLIN, 0};
        bool ok = pump(seconds, [&] { return poll(&pf, 1, 0) > 0; });
        return ok && read(report, &c, 1) == 1 && c == 'S';
    }

    void resume() const { (void)!write(command, "C", 1); }

    // Reads the output to the end of the run; the demo's exit status, -1 when it hangs.
    int finish(double seconds = 10) {
        int status = -1;
        bool ended = pump(seconds, [&] { return waitpid(shell, &status, WNOHANG) == shell; });
        pump(0.2, [] { return false; });  // what was still on its way
        if (!ended) {
            kill(demo, SIGKILL);
            kill(shell, SIGKILL);
            waitpid(shell, &status, 0);
            return -1;
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    termios modes() const {
        termios t{};
        tcgetattr(slave, &t);
        return t;
    }

    // The terminal as it was before the run: modes, cursor, colours, autowrap, main screen.
    void expectGivenBack(const std::string& when) {
        EXPECT_TRUE(sameModes(modes(), before)) << when;
        EXPECT_FALSE(vt.alternate) << when;
        EXPECT_TRUE(vt.cursorVisible) << when;
        EXPECT_TRUE(vt.autowrap) << when;
        EXPECT_EQ(vt.fg, -1) << when;
        EXPECT_EQ(vt.bg, -1) << when;
        EXPECT_FALSE(vt.blink) << when;
    }

    // The alternate screen as the run left it shows the text.
    bool leftShowing(const std::string& text) {
        VirtualTerminal last = vt;
        if (last.leftAlternate.empty()) return false;
        last.grid = last.leftAlternate;
        return last.shows(text);
    }

    ~PtyRun() {
        for (int fd : {master, slave, report, command})
            if (fd >= 0) close(fd);
    }
};

TEST(TerminalRun, TypedKeysReachTheLineEditor) {
    PtyRun run;
    run.start("");
    ASSERT_TRUE(run.waitFor("Your name?"));
    // The 40-column title screen is centred in the 80-column window.
    EXPECT_EQ(run.vt.text(1, 21, 13), "PLATFORM DEMO");
    EXPECT_EQ(run.vt.text(2, 21, 6), "│ █░ │");
    EXPECT_TRUE(run.vt.alternate);
    EXPECT_FALSE(run.vt.autowrap);
    termios raw = run.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    // Esc alone erases the line; Left, overwrite and End edit it.
    run.type("zz");
    run.type("\x1b");
    usleep(150000);
    run.type("Bnn\x1b[D\x1b[D\x1b[DA\x1b[F\r");
    ASSERT_TRUE(run.waitFor("Hello, Ann!"));
    run.type("21\r");
    ASSERT_TRUE(run.waitFor("Twice that is 42"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("normal end");
    EXPECT_TRUE(run.leftShowing("Twice that is 42"));
}

TEST(TerminalRun, RefusedKeysRingOneBellForTheTwoTones) {
    PtyRun run;
    run.start("");
    ASSERT_TRUE(run.waitFor("Your name?"));
    run.type("\x1b[A");  // Up is refused with the warning sound
    ASSERT_TRUE(run.pump(5, [&] { return run.vt.bells > 0; }));
    usleep(300000);
    run.type("\x1b[B");
    ASSERT_TRUE(run.pump(5, [&] { return run.vt.bells > 1; }));
    run.pump(0.3, [] { return false; });
    EXPECT_EQ(run.vt.bells, 2);
    run.type("\x03");
    EXPECT_EQ(run.finish(), 1);
}

TEST(TerminalRun, EveryWayOutGivesTheTerminalBack) {
    struct Case {
        const char* name;
        const char* mode;
        const char* answer;   // typed first
        const char* waitFor;  // shown before the way out
        const char* keys;     // the way out: keys typed, or else
        int sig;              // a signal sent
        const char* finalText;
    };
    const Case cases[] = {
        {"run failure", "fail", "Ann\r", "Your name?", "", 0, "Overflow in DEMO"},
        {"interrupt key", "", "An", "Your name? An", "\x03", 0, "*Break* in DEMO"},
        {"SIGTERM at a prompt", "", "", "Your name?", "", SIGTERM, "*Break* in DEMO"},
        {"SIGHUP at a prompt", "", "", "Your name?", "", SIGHUP, "*Break* in DEMO"},
        {"SIGINT at a prompt", "", "", "Your name?", "", SIGINT, "*Break* in DEMO"},
        {"SIGTERM during a rest", "rest", "Ann\r", "Resting", "", SIGTERM, "*Break* in DEMO"},
    };
    for (const Case& c : cases) {
        PtyRun run;
        run.start(c.mode);
        ASSERT_TRUE(run.waitFor("Your name?")) << c.name;
        run.type(c.answer);
        ASSERT_TRUE(run.waitFor(c.waitFor)) << c.name;
        double start = monotonic();
        run.type(c.keys);
        if (c.sig != 0) kill(run.demo, c.sig);
        EXPECT_EQ(run.finish(), 1) << c.name;
        EXPECT_LT(monotonic() - start, 2.0) << c.name;  // a rest does not hold up the end
        run.expectGivenBack(c.name);
        EXPECT_TRUE(run.leftShowing(c.finalText)) << c.name;
        EXPECT_FALSE(run.leftShowing("Rested")) << c.name;
    }
}

TEST(TerminalRun, ResizeRedrawsAndASmallWindowGetsANotice) {
    PtyRun run;
    run.start("");
    ASSERT_TRUE(run.waitFor("Your name?"));
    run.type("Al");
    ASSERT_TRUE(run.waitFor("Your name? Al"));
    auto resize = [&](int rows, int cols) {
        run.vt.resize(rows, cols);
        winsize ws{};
        ws.ws_row = static_cast<unsigned short>(rows);
        ws.ws_col = static_cast<unsigned short>(cols);
        ioctl(run.master, TIOCSWINSZ, &ws);
    };
    resize(20, 60);
    ASSERT_TRUE(run.waitFor("This window is too small."));
    resize(30, 100);
    ASSERT_TRUE(run.pump(10, [&] { return run.vt.text(3, 31, 13) == "PLATFORM DEMO"; }));
    EXPECT_FALSE(run.vt.shows("too small"));
    EXPECT_EQ(run.vt.text(6, 31, 13), "Your name? Al");
    EXPECT_EQ(run.vt.row, 6);  // the cursor waits after the typed text
    EXPECT_EQ(run.vt.col, 31 + 13);
    run.type("\x03");
    EXPECT_EQ(run.finish(), 1);
    run.expectGivenBack("after resizing");
}

TEST(TerminalRun, CtrlZSuspendsWithTheTerminalGivenBack) {
    PtyRun run;
    run.start("");
    ASSERT_TRUE(run.waitFor("Your name?"));
    run.type("Al");
    ASSERT_TRUE(run.waitFor("Your name? Al"));
    run.type("\x1a");
    ASSERT_TRUE(run.waitForStop(10));
    run.pump(0.2, [] { return false; });
    run.expectGivenBack("while stopped");
    run.vt.clear();  // the shell's own output while the program is stopped
    run.resume();
    ASSERT_TRUE(run.waitFor("Your name? Al"));  // everything is drawn again
    EXPECT_TRUE(run.vt.alternate);
    EXPECT_EQ(run.modes().c_lflag & (ECHO | ICANON), 0u);
    run.type("i\r");
    ASSERT_TRUE(run.waitFor("Hello, Ali!"));
    run.type("1\r\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("after the run");
}

}  // namespace
}  // namespace console
