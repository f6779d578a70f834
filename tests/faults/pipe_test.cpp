// Output to a pipe whose reader has gone: the run ends by itself, soon, without a crash or a
// hang, whether the reader left before the first screen or after some answers.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "harness.h"

namespace faults {
namespace {

struct ClosedPipeRun {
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
    const Piped piped = startOnPipes(s, program);
    const pid_t pid = piped.pid;
    std::string got;
    char buf[4096];
    auto count = [&] {
        int n = 0;
        for (size_t at = got.find("----- screen "); at != std::string::npos; at = got.find("----- screen ", at + 1)) ++n;
        return n;
    };
    // Each screen but the last one read is answered at once.
    int answered = 0;
    while (count() < screens) {
        pollfd pf{piped.out, POLLIN, 0};
        if (::poll(&pf, 1, 5000) <= 0) break;
        ssize_t n = ::read(piped.out, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<size_t>(n));
        for (; answered < count() && answered < screens - 1; ++answered) {
            ssize_t w = ::write(piped.in, "\n", 1);
            (void)w;
        }
    }
    ::close(piped.out);
    ssize_t w = ::write(piped.in, "\n", 1);
    (void)w;
    for (int waited = 0; waited < 100; ++waited) {
        if (::waitpid(pid, &r.status, WNOHANG) == pid) {
            ::close(piped.in);
            return r;
        }
        ::usleep(50 * 1000);
    }
    r.hung = true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &r.status, 0);
    ::close(piped.in);
    return r;
}

TEST(ClosedPipe, TheRunEndsCleanly) {
    for (const char* program : {"forecast", "conlab"}) {
        for (int screens : {0, 1, 3}) {
            SCOPED_TRACE(std::string(program) + " after " + std::to_string(screens) + " screens");
            Suite s;
            s.writeData("1\r\n");
            ClosedPipeRun r = runWithReaderGone(s, program, screens);
            ASSERT_FALSE(r.hung) << "still running 5 s after its reader left";
            EXPECT_TRUE(WIFEXITED(r.status)) << "ended by signal " << WTERMSIG(r.status);
            EXPECT_FALSE(s.started("MENU1") || s.started("DESIGN"));
        }
    }
}

}  // namespace
}  // namespace faults
