// SIGTERM and SIGHUP in a terminal, at a prompt and during a tune's rest: the run ends at once
// and the terminal is given back as it was (its modes as before the start, the alternate
// screen left, the cursor shown).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/pty.h"

namespace faults {
namespace {

struct SignalCase {
    const char* program;
    std::vector<std::string> answers;  // typed before the signal
    testsupport::Wait waitingFor;
    const char* where;
};

std::vector<std::string> conlabToTheEaseNotice() {
    // The first pass, the name, then ease of use 6 at price 1000: the copy-limit notice, whose
    // tune waits through a three-second rest.
    std::vector<std::string> a(9, "");
    for (const char* s : {"PAT", "6", "1", "1000"}) a.push_back(s);
    return a;
}

const SignalCase kSignalCases[] = {
    {"forecast", {}, testsupport::Wait::Key, "at the title prompt"},
    {"conlab", {"", ""}, testsupport::Wait::Key, "at an instruction screen"},
    {"conlab", conlabToTheEaseNotice(), testsupport::Wait::Rest, "during the notice's rest"},
};

class EndingSignal : public ::testing::TestWithParam<int> {};

TEST_P(EndingSignal, EndsTheRunAndRestoresTheTerminal) {
    const int sig = GetParam();
    const termios before = testsupport::freshTerminalModes();
    for (const SignalCase& c : kSignalCases) {
        SCOPED_TRACE(std::string(c.program) + " " + c.where);
        Suite s;
        s.writeData("1\r\n");
        testsupport::PtyLaunch launch{s.program(c.program).string(), s.work.string()};
        launch.keepTerminal = true;
        testsupport::PtySession p(launch);
        testsupport::Wait w = testsupport::Wait::TimedOut;
        for (size_t i = 0; i <= c.answers.size(); ++i) {
            w = p.nextWait(20);
            while (w == testsupport::Wait::Rest && i < c.answers.size()) w = p.nextWait(20);
            if (i < c.answers.size()) p.type(c.answers[i] + "\r");
        }
        ASSERT_EQ(static_cast<int>(w), static_cast<int>(c.waitingFor));
        termios during{};
        ASSERT_EQ(::tcgetattr(p.terminal(), &during), 0);
        ASSERT_EQ(during.c_lflag & ICANON, 0u)
            << "the program should hold the terminal in raw mode";

        const size_t shownBefore = p.output().size();
        const double sent = testsupport::monotonic();
        ASSERT_EQ(::kill(p.pid(), sig), 0);
        const int status = p.finish(nullptr, 10);
        const double took = testsupport::monotonic() - sent;
        ASSERT_NE(status, -1) << "the run did not end";
        EXPECT_LT(took, 2.0) << "the run took long to end";
        EXPECT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == sig))
            << status;

        termios after{};
        ASSERT_EQ(::tcgetattr(p.terminal(), &after), 0);
        EXPECT_TRUE(testsupport::sameModes(before, after)) << "terminal modes not restored";
        const std::string tail = p.output().substr(shownBefore);
        EXPECT_NE(tail.find("\x1b[?1049l"), std::string::npos)
            << "the alternate screen was not left";
        EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "the cursor was not shown again";
        if (std::string(c.program) == "conlab") {
            EXPECT_EQ(s.read("NP-DATA"), "");
            EXPECT_EQ(s.read("NP-SUM"), "");
        }
        EXPECT_FALSE(s.started("MENU1") || s.started("DESIGN"));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == SIGTERM ? "SIGTERM" : "SIGHUP");
                         });

}  // namespace
}  // namespace faults
