// The terminal backend: the renderer checked through a small terminal emulator, and the demo
// program run in a pseudo-terminal (keys, window sizes, suspend, the hand-over, the terminal
// given back on every way out, and terminals without UTF-8 or without cursor addressing).
#include "console/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/pty.h"
#include "tests/support/scratch.h"
#include "tests/support/terminal.h"

#ifndef DEMO_PATH
#error DEMO_PATH must name the demo program
#endif
#ifndef HANDOVER_DEMO_PATH
#error HANDOVER_DEMO_PATH must name the program that hands over to the demo
#endif

namespace console {
namespace {

using testsupport::Terminal;

// What a colour number looks like in SGR codes, independently of the renderer's tables.
constexpr int kSgrForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kSgrBackground[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// Checks that the emulator shows the screen placed at the offsets, with its cursor: all 25
// rows, or in a 24-row window rows 1 to 24.
void expectShows(Terminal& vt, const Screen& s, int rowOff, int colOff, const std::string& when) {
    int wrong = 0;
    const int shown = std::min(kRows, vt.rows() - rowOff);
    for (int r = 1; r <= shown && wrong < 5; ++r) {
        for (int c = 1; c <= s.width && wrong < 5; ++c) {
            const Cell& want = s.at(r, c);
            const testsupport::Cell& got = vt.at(rowOff + r, colOff + c);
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
    EXPECT_EQ(vt.row(), rowOff + std::min(s.row, shown)) << when;
    EXPECT_EQ(vt.col(), colOff + s.col) << when;
    EXPECT_TRUE(vt.cursorVisible()) << when;
    EXPECT_EQ(vt.unknown(), "") << when;
}

// ---- The renderer ----------------------------------------------------------------------

// A terminal the renderer has taken over (autowrap off, as the renderer relies on).
Terminal takenOver(int rows, int cols) {
    Terminal vt(rows, cols);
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
    for (Case c : {Case{25, 80, 80}, Case{30, 100, 80}, Case{25, 80, 40}, Case{27, 41, 40},
                   Case{24, 80, 80}, Case{24, 40, 40}}) {
        std::mt19937 rng(static_cast<unsigned>(c.winRows * 1000 + c.winCols + c.width));
        auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        TerminalRenderer tr;
        tr.setWindow(c.winRows, c.winCols);
        Terminal vt = takenOver(c.winRows, c.winCols);
        Screen s = blankScreen(c.width);
        const int rowOff = std::max(0, (c.winRows - kRows) / 2);
        const int colOff = (c.winCols - c.width) / 2;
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
    Terminal vt = takenOver(25, 80);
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
        Terminal vt = takenOver(25, 80);
        vt.feed(f);
        expectShows(vt, s, 0, 0, "colour " + std::to_string(c.fg) + "/" + std::to_string(c.bg));
    }
    // The eight drawing characters of the screen; without UTF-8 each has an ASCII character of
    // its own, none of them one of the others'.
    const std::string drawing{char(179), char(196), char(192), char(217),
                              char(219), char(176), char(220), char(180)};
    for (bool utf8 : {true, false}) {
        TerminalRenderer tr;
        tr.setWindow(25, 80);
        tr.setUtf8(utf8);
        Screen s = blankScreen();
        s.putChars(drawing);
        Terminal vt = takenOver(25, 80);
        vt.feed(tr.frame(s));
        EXPECT_EQ(vt.text(1, 1, 8), utf8 ? "│─└┘█░▄┤" : "|-`'#:=+");
    }
    std::string seen;
    for (char code : drawing) {
        char a = asciiSubstitute(static_cast<unsigned char>(code));
        EXPECT_EQ(seen.find(a), std::string::npos) << int(static_cast<unsigned char>(code));
        seen += a;
    }
}

TEST(TerminalRenderer, WithoutUtf8TheChartsTwoSeriesLookApart) {
    // forecast's comparison chart as it draws it: the legend of both series, a bar of each,
    // and the explorer's cell shared by both in one year.
    const std::string full(2, char(219)), shade(2, char(176));
    struct Row {
        int row, col;
        std::string text;
        const char* ascii;
    };
    const Row rows[] = {
        {1, 55, full + " ACTUAL SALES", "## ACTUAL SALES"},
        {3, 55, shade + " FORECASTS BY", ":: FORECASTS BY"},
        {10, 1, " 10 " + std::string(1, char(180)), " 10 +"},
        {11, 4, std::string(1, char(179)) + "    " + full + "   " + shade, "|    ##   ::"},
        {12, 4, std::string(1, char(179)) + "    " + std::string{char(219), char(176)}, "|    #:"},
        {13, 4, std::string(1, char(192)) + std::string(6, char(196)), "`------"},
    };
    TerminalRenderer tr;
    tr.setWindow(25, 80);
    tr.setUtf8(false);
    Screen s = blankScreen();
    for (const Row& r : rows) {
        s.row = r.row;
        s.col = r.col;
        s.putChars(r.text);
    }
    Terminal vt = takenOver(25, 80);
    vt.feed(tr.frame(s));
    for (const Row& r : rows)
        EXPECT_EQ(vt.text(r.row, r.col, static_cast<int>(std::string(r.ascii).size())), r.ascii)
            << "row " << r.row;
    EXPECT_EQ(vt.unknown(), "");
}

TEST(TerminalRenderer, SmallWindowShowsANoticeUntilItGrows) {
    TerminalRenderer tr;
    tr.setWindow(20, 60);
    Terminal vt = takenOver(20, 60);
    Screen s = blankScreen();
    s.putChars("Hello");
    EXPECT_FALSE(tr.fits(80));
    vt.feed(tr.frame(s));
    EXPECT_TRUE(vt.shows("This window is too small."));
    EXPECT_TRUE(vt.shows("at least 80 columns and 24 rows."));
    EXPECT_FALSE(vt.shows("Hello"));
    EXPECT_FALSE(vt.cursorVisible());
    EXPECT_EQ(tr.frame(s), "");  // the notice is not sent again and again
    // A 40-column screen still needs 24 rows; the notice now asks for 40 columns.
    s.width = 40;
    s.clear();
    s.putChars("Hello");
    vt.feed(tr.frame(s));
    EXPECT_TRUE(vt.shows("at least 40 columns and 24 rows."));
    EXPECT_FALSE(vt.shows("80 columns"));
    EXPECT_EQ(tr.frame(s), "");
    tr.setWindow(30, 100);
    vt.resize(30, 100);
    vt.feed(tr.frame(s));
    expectShows(vt, s, 2, 30, "after the window grew");
    EXPECT_FALSE(vt.shows("too small"));
}

TEST(TerminalRenderer, WhatEachWindowSizeShows) {
    struct Case {
        int rows, cols, width;
        bool plays;
    };
    // 24 rows are enough: row 25 is never used. One row or one column less is not.
    for (Case c : {Case{24, 80, 80, true}, Case{25, 80, 80, true}, Case{23, 80, 80, false},
                   Case{24, 79, 80, false}, Case{24, 40, 40, true}, Case{24, 39, 40, false},
                   Case{24, 79, 40, true}}) {
        const std::string when = std::to_string(c.cols) + "x" + std::to_string(c.rows) + " for " +
                                 std::to_string(c.width) + " columns";
        TerminalRenderer tr;
        tr.setWindow(c.rows, c.cols);
        EXPECT_EQ(tr.fits(c.width), c.plays) << when;
        Terminal vt = takenOver(c.rows, c.cols);
        Screen s = blankScreen(c.width);
        s.putChars("Top row");
        s.row = 24;
        s.col = 1;
        s.putChars("Row 24");
        s.at(25, 1).ch = 'X';  // never written by the programs: not shown in 24 rows
        s.row = 24;
        s.col = 8;
        vt.feed(tr.frame(s));
        EXPECT_EQ(vt.shows("This window is too small."), !c.plays) << when;
        if (!c.plays) continue;
        expectShows(vt, s, 0, (c.cols - c.width) / 2, when);
        EXPECT_EQ(vt.text(24, 1 + (c.cols - c.width) / 2, 6), "Row 24") << when;
    }
}

TEST(TerminalRenderer, TheNoticeFitsAnyWindow) {
    struct Case {
        int rows, cols;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {20,
         60,
         {"This window is too small.",
          "Please make it larger:", "at least 80 columns and 24 rows."}},
        {20,
         25,
         {"This window is too small.", "Please make it larger:", "at least 80 columns and",
          "24 rows."}},
        {20,
         12,
         {"This window", "is too", "small.", "Please make", "it larger:", "at least 80",
          "columns and", "24 rows."}},
        {20, 5, {"This", "windo", "w is", "too",   "small", ".",    "Pleas",
                 "e",    "make",  "it",   "large", "r:",    "at",   "least",
                 "80",   "colum", "ns",   "and",   "24",    "rows."}},
        {3, 12, {"This window", "is too", "small."}},  // as much as the window holds
    };
    for (const Case& c : cases) {
        TerminalRenderer tr;
        tr.setWindow(c.rows, c.cols);
        Terminal vt = takenOver(c.rows, c.cols);
        vt.feed(tr.frame(blankScreen()));
        const std::string when = std::to_string(c.cols) + "x" + std::to_string(c.rows);
        for (int r = 1; r <= c.rows; ++r) {
            std::string want = r <= static_cast<int>(c.lines.size()) ? c.lines[fromOne(r)] : "";
            std::string got = vt.text(r, 1, c.cols);
            got.erase(got.find_last_not_of(' ') + 1);
            EXPECT_EQ(got, want) << when << " row " << r;
        }
        EXPECT_EQ(vt.unknown(), "") << when;
    }
}

TEST(PlainScreenText, RowsDownToTheLastOneWritten) {
    Screen s = blankScreen(40);
    s.putChars("PLATFORM DEMO");
    s.row = 2;
    s.col = 1;
    s.putChars(std::string{char(179), ' ', char(219), char(176), ' ', char(179)} + "   ");
    s.row = 4;
    s.col = 3;
    s.putChars("Overflow in DEMO");
    EXPECT_EQ(plainScreenText(s, true), "PLATFORM DEMO\r\n│ █░ │\r\n\r\n  Overflow in DEMO\r\n");
    EXPECT_EQ(plainScreenText(s, false), "PLATFORM DEMO\r\n| #: |\r\n\r\n  Overflow in DEMO\r\n");
    EXPECT_EQ(plainScreenText(blankScreen(), true), "");
}

TEST(TerminalRenderer, InvalidateRedrawsEverything) {
    TerminalRenderer tr;
    tr.setWindow(25, 80);
    Screen s = blankScreen();
    s.putChars("Kept");
    Terminal vt = takenOver(25, 80);
    vt.feed(tr.frame(s));
    vt.clear();  // what a suspend or a foreign program may leave behind
    vt.placeCursor(7, 7);
    tr.invalidate();
    vt.feed(tr.frame(s));
    expectShows(vt, s, 0, 0, "after invalidate");
}

// ---- The demo in a pseudo-terminal -----------------------------------------------------

using testsupport::monotonic;
using testsupport::sameModes;

// The demo runs as the foreground job of a tiny shell that leads the pseudo-terminal's
// session, as under a real shell: Ctrl-C and Ctrl-Z reach it, and a stop can be continued.
struct PtyRun {
    // Set before start(): the program, its locale and its TERM (nullptr: not set at all).
    const char* program = DEMO_PATH;
    const char* lang = "C.UTF-8";
    const char* term = "xterm";
    std::unique_ptr<testsupport::PtySession> session;

    void start(const char* mode, int rows = 25, int cols = 80) {
        testsupport::PtyLaunch launch;
        launch.program = program;
        launch.argv0 = "platform_demo";
        launch.args = {mode};
        launch.rows = rows;
        launch.cols = cols;
        launch.keepTerminal = true;
        launch.jobControl = true;
        launch.env = {{"LANG", lang},
                      {"LC_ALL", std::nullopt},
                      {"LC_CTYPE", std::nullopt},
                      {"TERM", term != nullptr ? std::optional<std::string>(term) : std::nullopt}};
        session = std::make_unique<testsupport::PtySession>(launch);
    }

    Terminal& vt() { return session->screen(); }
    const std::string& raw() const { return session->output(); }  // every byte the run wrote
    pid_t demo() const { return session->pid(); }
    const termios& before() const { return session->modesAtStart(); }
    termios modes() const { return session->modes(); }

    void type(std::string_view bytes) const { ASSERT_TRUE(session->type(bytes)); }
    bool waitFor(const std::string& text, double seconds = 10) {
        return session->waitFor(text, seconds);
    }
    // Waits until the whole screen is as wanted: the rows, the texts and the cursor.
    ::testing::AssertionResult waitForScreen(const testsupport::ScreenWant& want,
                                             double seconds = 10) {
        if (session->waitForScreen(want, seconds)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << want.differences(vt());
    }
    // Waits until the demo has taken every key typed and waits for the next, everything it
    // wrote meanwhile read.
    bool waitForKeyWait() { return session->nextWait(10) == testsupport::Wait::Key; }
    // Waits until the output so far holds text (for runs that write no screen to show).
    bool waitForOutput(const std::string& text, double seconds = 10) {
        return session->waitForOutput(text, seconds);
    }
    void resize(int rows, int cols) { session->resize(rows, cols); }
    bool waitForStop(double seconds) { return session->waitForStop(seconds); }
    void resume() const { session->resume(); }

    // Reads the output to the end of the run; the demo's exit status, -1 when it hangs.
    int finish(double seconds = 10) {
        const int status = session->finish(nullptr, seconds);
        return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits until the terminal shows what expectGivenBack checks of it.
    bool waitForGivenBack() {
        return session->waitForScreen([](const Terminal& t) {
            return !t.alternate() && t.cursorVisible() && t.autowrap() && t.fg() == -1 &&
                   t.bg() == -1 && !t.blink();
        });
    }

    // The terminal as it was before the run: modes, cursor, colours, autowrap, main screen.
    void expectGivenBack(const std::string& when) {
        EXPECT_TRUE(sameModes(modes(), before())) << when;
        EXPECT_FALSE(vt().alternate()) << when;
        EXPECT_TRUE(vt().cursorVisible()) << when;
        EXPECT_TRUE(vt().autowrap()) << when;
        EXPECT_EQ(vt().fg(), -1) << when;
        EXPECT_EQ(vt().bg(), -1) << when;
        EXPECT_FALSE(vt().blink()) << when;
    }

    // Row r of what the terminal shows, without the blanks at its end.
    std::string rowShown(int r) { return vt().rowShown(r); }

    // The alternate screen as the run left it shows the text.
    bool leftShowing(const std::string& text) { return vt().leftAlternateShows(text); }
};

// The demo's 40-column title screen at its prompt, with what has been typed so far, centred in
// a window of rows x cols (the 25 screen rows from the top in a 24-row window), the cursor
// after the typed text.
testsupport::ScreenWant titlePrompt(int rows, int cols, const std::string& typed = "",
                                    bool utf8 = true) {
    const int rowOff = std::max(0, (rows - kRows) / 2);
    const int colOff = (cols - 40) / 2;
    const std::string pad(static_cast<size_t>(colOff), ' ');
    const std::string prompt = "Your name? " + typed;
    testsupport::ScreenWant want;
    want.rows = {{rowOff + 1, pad + "PLATFORM DEMO"},
                 {rowOff + 2, pad + (utf8 ? "│ █░ │" : "| #: |")},
                 {rowOff + 3, pad + (utf8 ? "└─────┘" : "`-----'")},
                 {rowOff + 4, pad + prompt.substr(0, prompt.find_last_not_of(' ') + 1)}};
    want.cursorRow = rowOff + 4;
    want.cursorCol = colOff + static_cast<int>(prompt.size()) + 1;
    return want;
}

// The demo's second screen: the greeting and the number prompt, the cursor after it.
testsupport::ScreenWant greetingPrompt(const std::string& name) {
    return testsupport::ScreenWant{{{1, "Hello, " + name + "!"}, {2, "A number?"}}, {}, 2, 11};
}

TEST(TerminalRun, TypedKeysReachTheLineEditor) {
    PtyRun run;
    run.start("");
    // The 40-column title screen is centred in the 80-column window.
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80)));
    EXPECT_TRUE(run.vt().alternate());
    EXPECT_FALSE(run.vt().autowrap());
    termios raw = run.modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON), 0u);
    // Esc alone erases the line (once its wait for a sequence is over); Left, overwrite and
    // End edit it.
    run.type("zz");
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80, "zz")));
    run.type("\x1b");
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80)));
    run.type("Bnn\x1b[D\x1b[D\x1b[DA\x1b[F\r");
    ASSERT_TRUE(run.waitFor("Hello, Ann!"));
    run.type("21\r");
    ASSERT_TRUE(run.waitFor("Twice that is 42"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("normal end");
    EXPECT_TRUE(run.leftShowing("Twice that is 42"));
    // The shell's own screen is back as it was: nothing of the run is left on it.
    EXPECT_FALSE(run.vt().shows("Twice that is"));
    EXPECT_FALSE(run.vt().shows("PLATFORM DEMO"));
}

TEST(TerminalRun, RefusedKeysRingOneBellForTheTwoTones) {
    PtyRun run;
    run.start("");
    ASSERT_TRUE(run.waitFor("Your name?"));
    run.type("\x1b[A");  // Up is refused with the warning sound
    ASSERT_TRUE(run.waitForKeyWait());
    EXPECT_EQ(run.vt().bells(), 1);
    usleep(300000);  // the next refusal is a sound of its own
    run.type("\x1b[B");
    ASSERT_TRUE(run.waitForKeyWait());
    EXPECT_EQ(run.vt().bells(), 2);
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
        std::vector<std::string> lastScreen;  // its rows, left on the shell's screen
    };
    const std::vector<std::string> title = {"PLATFORM DEMO", "│ █░ │", "└─────┘"};
    auto titleThen = [&](std::vector<std::string> more) {
        std::vector<std::string> rows = title;
        rows.insert(rows.end(), more.begin(), more.end());
        return rows;
    };
    const Case cases[] = {
        {"run failure",
         "fail",
         "Ann\r",
         "Your name?",
         "",
         0,
         "Overflow in DEMO",
         {"Hello, Ann!", "Overflow in DEMO"}},
        {"interrupt key", "", "An", "Your name? An", "\x03", 0, "*Break* in DEMO",
         titleThen({"Your name? An", "*Break* in DEMO"})},
        {"SIGTERM at a prompt", "", "", "Your name?", "", SIGTERM, "*Break* in DEMO",
         titleThen({"Your name?", "*Break* in DEMO"})},
        {"SIGHUP at a prompt", "", "", "Your name?", "", SIGHUP, "*Break* in DEMO",
         titleThen({"Your name?", "*Break* in DEMO"})},
        {"SIGINT at a prompt", "", "", "Your name?", "", SIGINT, "*Break* in DEMO",
         titleThen({"Your name?", "*Break* in DEMO"})},
        {"SIGTERM during a rest",
         "rest",
         "Ann\r",
         "Resting",
         "",
         SIGTERM,
         "*Break* in DEMO",
         {"Hello, Ann!", "Resting", "*Break* in DEMO"}},
    };
    for (const Case& c : cases) {
        PtyRun run;
        run.start(c.mode);
        ASSERT_TRUE(run.waitFor("Your name?")) << c.name;
        run.type(c.answer);
        ASSERT_TRUE(run.waitFor(c.waitFor)) << c.name;
        double start = monotonic();
        run.type(c.keys);
        if (c.sig != 0) kill(run.demo(), c.sig);
        EXPECT_EQ(run.finish(), 1) << c.name;
        EXPECT_LT(monotonic() - start, 2.0) << c.name;  // a rest does not hold up the end
        run.expectGivenBack(c.name);
        EXPECT_TRUE(run.leftShowing(c.finalText)) << c.name;
        EXPECT_FALSE(run.leftShowing("Rested")) << c.name;
        // The last screen, message included, stays on the shell's screen, row by row from
        // where the shell's cursor stood (the failure note on standard error follows it).
        for (size_t i = 0; i < c.lastScreen.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            EXPECT_EQ(run.rowShown(row), c.lastScreen[i]) << c.name << " row " << row;
        }
    }
}

TEST(TerminalRun, ResizeRedrawsAndASmallWindowGetsANotice) {
    PtyRun run;
    run.start("");
    run.type("Al");
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80, "Al")));
    run.resize(20, 60);
    ASSERT_TRUE(run.waitForScreen(testsupport::ScreenWant{
        {}, {"This window is too small.", "at least 40 columns and 24 rows."}}));
    run.resize(30, 100);
    // All drawn again in the middle of the window, the cursor waiting after the typed text.
    ASSERT_TRUE(run.waitForScreen(titlePrompt(30, 100, "Al")));
    EXPECT_FALSE(run.vt().shows("too small"));
    run.type("\x03");
    EXPECT_EQ(run.finish(), 1);
    run.expectGivenBack("after resizing");
}

TEST(TerminalRun, CtrlZSuspendsWithTheTerminalGivenBack) {
    PtyRun run;
    run.start("");
    run.type("Al");
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80, "Al")));
    run.type("\x1a");
    ASSERT_TRUE(run.waitForStop(10));
    ASSERT_TRUE(run.waitForGivenBack());
    run.expectGivenBack("while stopped");
    run.vt().clear();  // the shell's own output while the program is stopped
    run.resume();
    ASSERT_TRUE(run.waitForScreen(titlePrompt(25, 80, "Al")));  // everything is drawn again
    EXPECT_TRUE(run.vt().alternate());
    EXPECT_EQ(run.modes().c_lflag & (ECHO | ICANON), 0u);
    run.type("i\r");
    ASSERT_TRUE(run.waitFor("Hello, Ali!"));
    run.type("1\r\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("after the run");
}

TEST(TerminalRun, A24RowWindowPlays) {
    // 80x24, the standard terminal, or a 25-row tmux window with its status line.
    PtyRun run;
    run.start("", 24, 80);
    ASSERT_TRUE(run.waitForScreen(titlePrompt(24, 80)));  // from the top row, centred across
    EXPECT_FALSE(run.vt().shows("too small"));
    run.type("Ann\r");
    ASSERT_TRUE(run.waitForScreen(greetingPrompt("Ann")));
    run.type("21\r");
    ASSERT_TRUE(run.waitFor("Twice that is 42"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("after a run in 24 rows");
    EXPECT_EQ(run.vt().bells(), 0);
}

TEST(TerminalRun, KeysTypedAtTheTooSmallNoticeAreDiscarded) {
    PtyRun run;
    run.start("", 24, 79);  // one column short of the 80-column screens
    ASSERT_TRUE(run.waitForScreen(titlePrompt(24, 79)));  // the 40-column title fits
    run.type("Ann\r");
    const testsupport::ScreenWant notice{
        {}, {"This window is too small.", "at least 80 columns and 24 rows."}};
    ASSERT_TRUE(run.waitForScreen(notice));
    // An answer and its Enter typed at the notice: each refused with the warning sound (one
    // bell, as the two tones make one), and neither reaches the prompt.
    run.type("5\r");
    ASSERT_TRUE(run.waitForKeyWait());
    EXPECT_EQ(run.vt().bells(), 1);
    EXPECT_TRUE(notice(run.vt()));
    run.resize(24, 80);
    // Nothing typed: not 5, and no Enter; the cursor waits at the prompt.
    ASSERT_TRUE(run.waitForScreen(greetingPrompt("Ann")));
    run.type("21\r");
    ASSERT_TRUE(run.waitFor("Twice that is 42"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 0);
    run.expectGivenBack("after the notice");

    // The interrupt key still ends the run while the notice is up.
    PtyRun broken;
    broken.start("", 24, 79);
    ASSERT_TRUE(broken.waitFor("Your name?"));
    broken.type("Ann\r");
    ASSERT_TRUE(broken.waitFor("This window is too small."));
    broken.type("\x03");
    EXPECT_EQ(broken.finish(), 1);
    broken.expectGivenBack("interrupted at the notice");
    EXPECT_TRUE(broken.vt().shows("*Break* in DEMO"));
}

TEST(TerminalRun, HandOverKeepsTheScreenForTheNextProgram) {
    PtyRun run;
    run.program = HANDOVER_DEMO_PATH;
    run.start("");
    ASSERT_TRUE(run.waitFor("Go on?"));
    run.type("\r");
    ASSERT_TRUE(run.waitFor("Your name?"));  // the demo, started in its place
    // From the first program's take-over to the second one's: the modes given back, but no
    // way out of the alternate screen, so the shell's screen never shows in between.
    const size_t first = run.raw().find(kTakeOverSequence);
    const size_t second = run.raw().find(kTakeOverSequence, first + 1);
    ASSERT_NE(second, std::string::npos);
    const std::string between = run.raw().substr(first, second - first);
    EXPECT_EQ(between.find(kLeaveScreenSequence), std::string::npos);
    EXPECT_NE(between.find(kHandOverSequence), std::string::npos);
    EXPECT_EQ(run.vt().alternateLeft(), 0);
    EXPECT_TRUE(run.vt().alternate());
    run.type("Bo\r");
    ASSERT_TRUE(run.waitFor("Hello, Bo!"));
    run.type("21\r");
    ASSERT_TRUE(run.waitFor("Twice that is 42"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 0);
    // The last program of the chain gives the shell its screen back, once.
    EXPECT_EQ(run.vt().alternateLeft(), 1);
    run.expectGivenBack("after the hand-over");
    EXPECT_FALSE(run.vt().shows("HAND-OVER DEMO"));
    EXPECT_FALSE(run.vt().shows("Twice that is"));
}

TEST(TerminalRun, AHandOverThatFailsStillGivesTheShellItsScreen) {
    // The next program is found beside this one but cannot start: a script whose
    // interpreter is missing.
    testsupport::ScratchDir dir("handover-pty");
    const std::string program = dir.copyIn(HANDOVER_DEMO_PATH, "handover_demo").string();
    dir.write("platform_demo", "#!/nonexistent/interpreter\n");
    ASSERT_EQ(chmod((dir / "platform_demo").c_str(), 0755), 0);
    PtyRun run;
    run.program = program.c_str();
    run.start("");
    ASSERT_TRUE(run.waitFor("Go on?"));
    run.type("\r");
    EXPECT_EQ(run.finish(), 1);
    run.expectGivenBack("after a hand-over that failed");
    EXPECT_EQ(run.vt().alternateLeft(), 1);
    // It ended as a failure: its last screen stays on the shell's screen.
    EXPECT_EQ(run.rowShown(1), "HAND-OVER DEMO");
    EXPECT_EQ(run.rowShown(3), "Over to the demo");
}

TEST(TerminalRun, WithoutUtf8EveryDrawingCharacterHasItsOwnSubstitute) {
    for (const char* lang : {"C", "POSIX", "en_US.ISO-8859-1"}) {
        PtyRun run;
        run.lang = lang;
        run.start("");
        EXPECT_TRUE(run.waitForScreen(titlePrompt(25, 80, "", false))) << lang;
        run.type("\x03");
        EXPECT_EQ(run.finish(), 1) << lang;
    }
}

TEST(TerminalRun, ATerminalThatCannotPlaceTheCursorGetsTheSnapshots) {
    for (const char* term : {"dumb", "", static_cast<const char*>(nullptr)}) {
        const std::string which = term == nullptr ? "TERM unset" : "TERM=" + std::string(term);
        PtyRun run;
        run.term = term;
        run.start("");
        ASSERT_TRUE(run.waitForOutput("----- screen 1 (40 columns) -----\r\nPLATFORM DEMO\r\n"))
            << which;
        // The terminal keeps its own modes: it shows and edits the typed line itself, and
        // hands it over when Enter is pressed.
        EXPECT_TRUE(sameModes(run.modes(), run.before())) << which;
        run.type("Ax\x7fnn\r");  // the terminal's own erase key takes the x away
        ASSERT_TRUE(run.waitForOutput("----- screen 2 (80 columns) -----\r\nHello, Ann!\r\n"))
            << which;
        run.type("21\r");
        ASSERT_TRUE(run.waitForOutput("Twice that is 42")) << which;
        run.type("\r");
        EXPECT_EQ(run.finish(), 0) << which;
        EXPECT_NE(run.raw().find("----- final screen (80 columns) -----"), std::string::npos)
            << which;
        EXPECT_EQ(run.raw().find('\x1b'), std::string::npos) << which << ": an escape sequence";
        EXPECT_EQ(run.raw().find('\a'), std::string::npos) << which;
        EXPECT_TRUE(sameModes(run.modes(), run.before())) << which;
    }
}

}  // namespace
}  // namespace console
