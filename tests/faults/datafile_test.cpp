// "NP-DATA" as the suite may leave it: missing, empty, a directory, binary garbage, or a
// gigabyte large. Each program either stops at once with its message or starts normally,
// having read only the file's first value.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "harness.h"
#include "procstat.h"

namespace faults {
namespace {

struct DataCase {
    const char* name;
    std::function<void(const Suite&)> prepare;
    const char* message;  // the run's message; "" for a start that runs on to the end of input
};

const DataCase kCases[] = {
    {"missing", [](const Suite&) {}, "File not found"},
    {"empty", [](const Suite& s) { s.writeData(""); }, "Input past end"},
    {"only blanks and line ends", [](const Suite& s) { s.writeData("  \r\n\r\n "); }, "Input past end"},
    {"a directory", [](const Suite& s) { fs::create_directory(s.work / "NP-DATA"); }, nullptr},
    {"binary garbage", [](const Suite& s) { s.writeData(std::string("\x89PNG\x00\xff\xfe\x01\x1b[2J", 13) + std::string(5000, '\x07')); }, ""},
    {"a word first", [](const Suite& s) { s.writeData("COLOUR,1\r\n"); }, ""},
};

class DataFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DataFile, EachCaseEndsAsItShould) {
    const std::string program = GetParam();
    for (const DataCase& c : kCases) {
        Suite s;
        c.prepare(s);
        Headless r = runHeadless(s, program, "");
        ASSERT_FALSE(r.killed) << c.name << ": the run did not end";
        ASSERT_TRUE(WIFEXITED(r.status)) << c.name << ": ended by signal " << WTERMSIG(r.status);
        EXPECT_NE(WEXITSTATUS(r.status), 0) << c.name;
        const std::string m = failureMessage(r.out, program);
        if (c.message == nullptr) {
            // No rule names the message for a directory; it must be a run-time message, at once.
            EXPECT_TRUE(isRunMessage(m) && m != "*Break*") << c.name << ": \"" << m << "\"";
            EXPECT_EQ(r.out.find("----- screen 1 "), std::string::npos) << c.name;
        } else if (*c.message != '\0') {
            EXPECT_EQ(m, c.message) << c.name;
            EXPECT_EQ(r.out.find("----- screen 1 "), std::string::npos) << c.name << ": a screen was shown";
        } else {
            // The first value is not a number: display type 0, a normal start, then the end
            // of input at the first prompt.
            EXPECT_EQ(m, "*Break*") << c.name;
            EXPECT_NE(r.out.find("----- screen 1 "), std::string::npos) << c.name;
        }
        EXPECT_FALSE(s.started("MENU1") || s.started("DESIGN")) << c.name;
        if (program == "conlab" && c.message != nullptr && *c.message != '\0') {
            EXPECT_FALSE(fs::exists(s.work / "NP-SUM")) << c.name << ": created before the display type was read";
        }
    }
}

// A gigabyte "NP-DATA" (sparse): the program is at its first prompt at once, having read only
// the first value, not the file.
TEST_P(DataFile, AGigabyteFileIsReadOnlyToItsFirstValue) {
    const std::string program = GetParam();
    Suite s;
    s.writeData("1,0,0,0,0,-1000,\"OLD\",1\r\n");
    ASSERT_EQ(::truncate((s.work / "NP-DATA").c_str(), 1L << 30), 0);

    const Piped piped = startOnPipes(s, program);
    const pid_t pid = piped.pid;
    // Wait for the first snapshot to be complete: its 25 rows follow the heading line.
    std::string got;
    char buf[4096];
    size_t heading = std::string::npos;
    auto rowsAfterHeading = [&] {
        return heading == std::string::npos ? 0 : std::count(got.begin() + static_cast<long>(heading), got.end(), '\n');
    };
    while (rowsAfterHeading() < 26) {
        pollfd pf{piped.out, POLLIN, 0};
        ASSERT_GT(::poll(&pf, 1, 5000), 0) << "no first screen within 5 s";
        ssize_t n = ::read(piped.out, buf, sizeof buf);
        ASSERT_GT(n, 0) << "the run ended before its first prompt: " << got;
        got.append(buf, static_cast<size_t>(n));
        heading = got.find("----- screen 1 ");
    }
    const bench::ProcSample at = bench::sampleProcess(pid);
    ::close(piped.in);  // the end of input ends the run
    ::close(piped.out);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(at.ok);
    EXPECT_LT(at.rchar, 4L << 20) << "bytes read before the first prompt";
    if (program == "conlab") {
        // conlab empties "NP-DATA" at its start, after reading the display type.
        EXPECT_EQ(fs::file_size(s.work / "NP-DATA"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Programs, DataFile, ::testing::Values("forecast", "conlab"));

}  // namespace
}  // namespace faults
