// Output to a pipe whose reader has gone: the run ends by itself, soon, without a crash or a
// hang, whether the reader left before the first screen or after some answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "harness.h"

namespace faults {
namespace {

struct ClosedPipeRun {
    bool shown = false;  // the screens were read before the reader left
    int status = -1;
    bool hung = false;
};

// Starts the program on pipes; reads `screens` snapshots, then closes the reading end and
// types one more answer with standard input still open, as a student who is still there.
ClosedPipeRun runWithReaderGone(const Suite& s, const std::string& program, int screens) {
    ClosedPipeRun r;
    // The program may end before the last answer is typed: a write to its input then fails
    // with EPIPE here instead of ending the test.
    ::signal(SIGPIPE, SIG_IGN);
    const std::unique_ptr<Process> p = startOnPipes(s, program);
    // Each screen but the last one read is answered at once.
    size_t answered = 0;
    const size_t wanted = static_cast<size_t>(screens);
    r.shown = p->readUntil(
        [&](const std::string& got) {
            const size_t shown = screenHeadings(got);
            for (; answered < shown && answered + 1 < wanted; ++answered) p->send("\n");
            return shown >= wanted;
        },
        30);
    p->closeOutput();
    p->send("\n");
    r.status = p->waitForExit(5);
    r.hung = p->killed();
    return r;
}

TEST(ClosedPipe, TheRunEndsCleanly) {
    for (const char* program : {"forecast", "conlab"}) {
        for (int screens : {0, 1, 3}) {
            SCOPED_TRACE(std::string(program) + " after " + std::to_string(screens) + " screens");
            Suite s;
            s.writeData("1\r\n");
            ClosedPipeRun r = runWithReaderGone(s, program, screens);
            ASSERT_TRUE(r.shown) << "the screens before the reader leaves did not come";
            ASSERT_FALSE(r.hung) << "still running 5 s after its reader left";
            EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
            EXPECT_FALSE(s.started("MENU1") || s.started("DESIGN"));
        }
    }
}

}  // namespace
}  // namespace faults
