// The headless mode: screen snapshots as text, answer lines from a pipe, and whole runs of the
// demo program with piped input and output checked byte for byte against fixtures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "console/terminal.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifndef DEMO_PATH
#error DEMO_PATH must name the demo program
#endif

namespace console {
namespace {

std::string expectedRows(std::vector<std::string> rows) {
    rows.resize(kRows);
    std::string out;
    for (const std::string& r : rows) out += r + "\n";
    return out;
}

TEST(HeadlessSnapshot, ShowsTheRowsAsUtf8WithoutTrailingBlanks) {
    Screen s;
    s.width = 40;
    s.clear();
    s.putChars("A chart");
    s.row = 3;
    s.col = 1;
    s.putChars(std::string{char(179), ' ', char(219), char(219), char(176), ' ', ' '});
    s.row = 4;
    s.col = 1;
    s.putChars(std::string{char(192), char(196), char(196), char(217), ' ', char(220), char(180)});
    s.at(25, 40).ch = 'z';  // the last cell of the bottom row is shown too
    int answers = 0;
    EXPECT_EQ(headlessSnapshot(s, Presentation::Answer, answers),
              "----- screen 1 (40 columns) -----\n" +
                  expectedRows({"A chart", "", "│ ██░", "└──┘ ▄┤", "",
                                "",        "", "",      "",        "",
                                "",        "", "",      "",        "",
                                "",        "", "",      "",        "",
                                "",        "", "",      "",        std::string(39, ' ') + "z"}));
    EXPECT_EQ(answers, 1);
}

TEST(HeadlessSnapshot, OnlyAnswersAndTheEndAreWritten) {
    Screen s;
    s.clear();
    int answers = 0;
    EXPECT_EQ(headlessSnapshot(s, Presentation::Typing, answers), "");
    EXPECT_EQ(headlessSnapshot(s, Presentation::Rest, answers), "");
    EXPECT_EQ(answers, 0);
    headlessSnapshot(s, Presentation::Answer, answers);
    EXPECT_EQ(headlessSnapshot(s, Presentation::Answer, answers).substr(0, 34),
              "----- screen 2 (80 columns) -----\n");
    EXPECT_EQ(headlessSnapshot(s, Presentation::Final, answers),
              "----- final screen (80 columns) -----\n" + expectedRows({}));
    EXPECT_EQ(answers, 2);
}

TEST(HeadlessInput, LineBecomesCharactersThenEnter) {
    struct Case {
        const char* name;
        std::string line;
        std::vector<Key> want;
    };
    const Key enter{KeyCode::Enter}, tab{KeyCode::Tab};
    const std::vector<Case> cases = {
        {"empty line", "", {enter}},
        {"plain text", "Ab 1", {charKey('A'), charKey('b'), charKey(' '), charKey('1'), enter}},
        {"tab kept", "a\tb", {charKey('a'), tab, charKey('b'), enter}},
        {"control characters dropped",
         std::string("a\r\x1b[A\x07\x7f", 7),
         {charKey('a'), charKey('['), charKey('A'), enter}},
        {"NUL dropped", std::string("a\0b", 3), {charKey('a'), charKey('b'), enter}},
        {"UTF-8 to code page 437", "\xc3\xa9\xe2\x94\x82", {charKey(130), charKey(179), enter}},
        {"unmappable dropped",
         "\xe2\x82\xac"
         "x",
         {charKey('x'), enter}},
        {"invalid UTF-8 dropped", "\xff\xc3(", {charKey('('), enter}},
    };
    for (const Case& c : cases) {
        std::vector<Key> got;
        appendLineKeys(c.line, got);
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// ---- Whole runs of the demo through pipes ----------------------------------------------

using testsupport::monotonic;
using testsupport::readFile;

// The demo on pipes; its input is the file inputPath, or a pipe when inputPath is empty (its
// reading end kept here when asked for).
std::unique_ptr<testsupport::Process> startDemo(const std::string& mode,
                                                const std::string& inputPath,
                                                bool keepInput = false, bool virtualClock = false) {
    testsupport::ProcessLaunch l;
    l.virtualClock = virtualClock;
    l.program = DEMO_PATH;
    l.argv0 = "platform_demo";
    l.args = {mode};
    if (!inputPath.empty()) l.in = testsupport::Stdio::fromFile(inputPath);
    l.err = testsupport::Stdio::inherit();
    l.keepInputReadEnd = keepInput;
    return std::make_unique<testsupport::Process>(l);
}

// Reads the rest of the output and returns the exit status (-1 if it did not end in time).
int finish(testsupport::Process& d, double seconds) {
    const int status = d.finish(seconds);
    return d.killed() ? -1 : status;
}

TEST(HeadlessRun, TranscriptsMatchTheFixtures) {
    struct Case {
        const char* name;
        const char* mode;
        int exitCode;
    };
    // demo_answers: a name with UTF-8, a tab, a control character and CR LF; a refused
    //   number; a last line without a line end. demo_cut: the input ends at a prompt.
    // demo_fail: a run failure after the first answer.
    for (Case c :
         {Case{"demo_answers", "", 0}, Case{"demo_cut", "", 1}, Case{"demo_fail", "fail", 1}}) {
        std::string dir = FIXTURE_DIR;
        const auto d = startDemo(c.mode, dir + "/" + c.name + ".in");
        int status = finish(*d, 10);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        EXPECT_EQ(d->output(), readFile(dir + "/" + c.name + ".out")) << c.name;
    }
}

TEST(HeadlessRun, InputAfterTheLastAnswerStaysUnread) {
    const auto d = startDemo("", "", true);
    // Everything at once, as a script piping answers for several programs would send it.
    ASSERT_TRUE(d->send("Ann\n21\n\nFOR THE NEXT PROGRAM\n"));
    int status = finish(*d, 10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(d->output().find("Twice that is 42"), std::string::npos);
    // The demo is gone; what it left in the pipe is still there for the next reader.
    fcntl(d->inputReadEnd(), F_SETFL, O_NONBLOCK);
    char buf[256];
    ssize_t n = read(d->inputReadEnd(), buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "FOR THE NEXT PROGRAM\n");
}

TEST(HeadlessRun, EndingSignalsAtAPromptEndTheRun) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        const auto d = startDemo("", "");
        ASSERT_TRUE(d->waitFor("----- screen 1 ", 10)) << sig;
        d->signal(sig);
        int status = finish(*d, 10);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
        size_t final = d->output().find("----- final screen (40 columns) -----\n");
        ASSERT_NE(final, std::string::npos) << sig;
        EXPECT_NE(d->output().find("*Break* in DEMO", final), std::string::npos) << sig;
    }
}

TEST(HeadlessRun, ClosedOutputPipeEndsTheRunCleanly) {
    const auto d =
        startDemo("", "");  // its input stays open and empty: only the closed output can end it
    d->closeOutput();
    const int status = d->waitForExit(30);
    const bool ended = !d->killed();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

// A rest takes real time. The tests that run the programs on the virtual clock rely on the
// other half: there the same rest passes at once, and the run writes what it writes in real
// time.
TEST(HeadlessRun, RestsTakeRealTimeAndNoneOnTheVirtualClock) {
    std::vector<std::string> outputs;
    for (bool virtualClock : {false, true}) {
        SCOPED_TRACE(virtualClock ? "on the virtual clock" : "in real time");
        const auto d = startDemo("rest", "", false, virtualClock);
        ASSERT_TRUE(d->waitFor("----- screen 1 ", 10));
        double start = monotonic();
        ASSERT_TRUE(d->send("Ann\n"));
        ASSERT_TRUE(d->waitFor("----- screen 2 ", 10));
        double took = monotonic() - start;
        if (virtualClock) {
            EXPECT_LT(took, 2.9) << "the rest took real time";
        } else {
            EXPECT_GE(took, 2.9);  // "MF P1. A": a dotted whole rest of 3 seconds
            EXPECT_LT(took, 6.0);
        }
        ASSERT_TRUE(d->send("1\n\n"));
        EXPECT_EQ(finish(*d, 10), 0);
        outputs.push_back(d->output());
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

}  // namespace
}  // namespace console
