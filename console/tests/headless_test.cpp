// The headless mode: screen snapshots as text, answer lines from a pipe, and whole runs of the
// demo program with piped input and output checked byte for byte against fixtures.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/terminal.h"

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

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

double monotonic() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Demo {
    pid_t pid = -1;
    int in = -1;      // our end of its standard input (when it is a pipe)
    int out = -1;     // our end of its standard output
    int inRead = -1;  // its end of the input pipe, kept when asked for
    std::string output;

    // Starts the demo; its input is the file inputPath, or a pipe when inputPath is empty.
    void start(const std::string& mode, const std::string& inputPath, bool keepInput = false) {
        int outPipe[2], inPipe[2] = {-1, -1};
        ASSERT_EQ(pipe(outPipe), 0);
        if (inputPath.empty()) {
            ASSERT_EQ(pipe(inPipe), 0);
        }
        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int input = inputPath.empty() ? inPipe[0] : open(inputPath.c_str(), O_RDONLY);
            dup2(input, 0);
            dup2(outPipe[1], 1);
            for (int fd : {outPipe[0], outPipe[1], inPipe[0], inPipe[1]})
                if (fd > 2) close(fd);
            execl(DEMO_PATH, "platform_demo", mode.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(outPipe[1]);
        out = outPipe[0];
        if (inPipe[0] >= 0) {
            if (keepInput) {
                inRead = inPipe[0];
            } else {
                close(inPipe[0]);
            }
            in = inPipe[1];
        }
    }

    void send(const std::string& bytes) const {
        ASSERT_EQ(write(in, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Reads output until it holds text or the time is up.
    bool waitFor(const std::string& text, double seconds) {
        double until = monotonic() + seconds;
        while (output.find(text) == std::string::npos) {
            double left = until - monotonic();
            pollfd pf{out, POLLIN, 0};
            if (left <= 0 || poll(&pf, 1, static_cast<int>(left * 1000) + 1) <= 0) return false;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            if (n <= 0) return false;
            output.append(buf, static_cast<size_t>(n));
        }
        return true;
    }

    // Reads the rest of the output and returns the exit status (-1 if it did not end in time).
    int finish(double seconds) {
        waitFor(std::string(1, '\0'), seconds);  // the demo never writes NUL: read to the end
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return status;
            usleep(10000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    ~Demo() {
        if (in >= 0) close(in);
        if (out >= 0) close(out);
        if (inRead >= 0) close(inRead);
    }
};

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
        Demo d;
        d.start(c.mode, dir + "/" + c.name + ".in");
        int status = d.finish(10);
        ASSERT_TRUE(WIFEXITED(status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << c.name;
        EXPECT_EQ(d.output, readFile(dir + "/" + c.name + ".out")) << c.name;
    }
}

TEST(HeadlessRun, InputAfterTheLastAnswerStaysUnread) {
    Demo d;
    d.start("", "", true);
    // Everything at once, as a script piping answers for several programs would send it.
    d.send("Ann\n21\n\nFOR THE NEXT PROGRAM\n");
    int status = d.finish(10);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(d.output.find("Twice that is 42"), std::string::npos);
    // The demo is gone; what it left in the pipe is still there for the next reader.
    fcntl(d.inRead, F_SETFL, O_NONBLOCK);
    char buf[256];
    ssize_t n = read(d.inRead, buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), "FOR THE NEXT PROGRAM\n");
}

TEST(HeadlessRun, EndingSignalsAtAPromptEndTheRun) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        Demo d;
        d.start("", "");
        ASSERT_TRUE(d.waitFor("----- screen 1 ", 10)) << sig;
        kill(d.pid, sig);
        int status = d.finish(10);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 1) << sig;
        size_t final = d.output.find("----- final screen (40 columns) -----\n");
        ASSERT_NE(final, std::string::npos) << sig;
        EXPECT_NE(d.output.find("*Break* in DEMO", final), std::string::npos) << sig;
    }
}

TEST(HeadlessRun, ClosedOutputPipeEndsTheRunCleanly) {
    Demo d;
    d.start("", "");  // its input stays open and empty: only the closed output can end it
    close(d.out);
    d.out = -1;
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 3000 && !ended; ++i) {
        ended = waitpid(d.pid, &status, WNOHANG) == d.pid;
        if (!ended) usleep(10000);
    }
    if (!ended) kill(d.pid, SIGKILL);
    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(HeadlessRun, RestsTakeRealTime) {
    Demo d;
    d.start("rest", "");
    ASSERT_TRUE(d.waitFor("----- screen 1 ", 10));
    double start = monotonic();
    d.send("Ann\n");
    ASSERT_TRUE(d.waitFor("----- screen 2 ", 10));
    double took = monotonic() - start;
    EXPECT_GE(took, 2.9);  // "MF P1. A": a dotted whole rest of 3 seconds
    EXPECT_LT(took, 6.0);
    d.send("1\n\n");
    EXPECT_EQ(d.finish(10), 0);
}

}  // namespace
}  // namespace console
