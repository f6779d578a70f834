// The hand-over replaces the running process by the next program found beside it or on PATH,
// and never starts one that only the working directory holds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

#ifndef PROBE_PATH
#error PROBE_PATH must name the probe program
#endif

namespace {

namespace fs = std::filesystem;

struct ProbeRun {
    int status = -1;
    pid_t pid = 0;
    std::string out;
};

struct RunOptions {
    std::vector<std::string> wrapper;  // run the program through this command, if any
    bool closeInput = false;           // start it with descriptor 0 closed
    bool closeAll = false;             // with descriptors 0, 1 and 2 closed
    bool ask = false;                  // the probe waits for an answer first
    bool termAtQuit = false;           // the probe is sent SIGTERM as it quits
};

// Runs the program with stdin from /dev/null and stdout captured, in the working directory.
// A run that does not end within ten seconds is killed.
ProbeRun runIn(const fs::path& program, const fs::path& cwd, const std::string& path,
               const RunOptions& opt = {}) {
    testsupport::ProcessLaunch l;
    l.program = program.string();
    l.argv0 = program.filename().string();
    l.wrapper = opt.wrapper;
    l.workDir = cwd.string();
    l.env = {{"PATH", path}};
    if (opt.ask) l.env.push_back({"PROBE_ASK", "1"});
    if (opt.termAtQuit) l.env.push_back({"PROBE_TERM", "1"});
    l.in =
        opt.closeInput || opt.closeAll ? testsupport::Stdio::closed() : testsupport::Stdio::null();
    if (opt.closeAll)
        l.out = l.err = testsupport::Stdio::closed();
    else
        l.err = testsupport::Stdio::inherit();
    testsupport::Process p(l);
    ProbeRun r;
    r.pid = p.pid();
    r.status = p.finish(10);
    r.out = p.output();
    return r;
}

struct HandOverTest : ::testing::Test {
    testsupport::ScratchDir scratch{"handover"};
    const fs::path dir = scratch.path();
    void SetUp() override {
        scratch.makeDir("suite");
        scratch.makeDir("play");
        scratch.makeDir("onpath");
        scratch.copyIn(PROBE_PATH, "suite/probe");
    }
    void writeProgram(const fs::path& file, const std::string& text) {
        testsupport::writeFile(file, text);
        ::chmod(file.c_str(), 0755);
    }
    // A NEXTPROG that records its process id and its working directory.
    void nextProgram(const fs::path& where) {
        writeProgram(where / "NEXTPROG",
                     "#!/bin/sh\necho \"$$ $(pwd)\" > \"" + (dir / "ran").string() + "\"\n");
    }
    std::string ran() { return scratch.read("ran"); }
};

TEST_F(HandOverTest, NextProgramBesideTheRunningOneReplacesTheProcess) {
    nextProgram(dir / "suite");
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(ran(), std::to_string(r.pid) + " " + (dir / "play").string() + "\n");
    EXPECT_NE(r.out.find("PROBE RUNNING"), std::string::npos);
}

TEST_F(HandOverTest, NextProgramIsFoundAlongPath) {
    nextProgram(dir / "onpath");
    ProbeRun r =
        runIn(dir / "suite" / "probe", dir / "play", (dir / "onpath").string() + ":/usr/bin:/bin");
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(ran(), std::to_string(r.pid) + " " + (dir / "play").string() + "\n");
}

TEST_F(HandOverTest, ProgramOnlyInTheWorkingDirectoryIsNotStarted) {
    nextProgram(dir / "play");
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin:");
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(ran(), "");
    EXPECT_NE(r.out.find("File not found in probe"), std::string::npos) << r.out;
}

// A candidate that exists with the run bit but cannot start is passed over for the next one.
TEST_F(HandOverTest, CandidateThatCannotStartGivesWayToTheNextOnPath) {
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"not a program", "garbage, not a program\n"},
        {"missing interpreter", "#!/nonexistent/interpreter\necho no\n"},
    };
    for (const Case& c : cases) {
        writeProgram(dir / "suite" / "NEXTPROG", c.text);
        nextProgram(dir / "onpath");
        fs::remove(dir / "ran");
        ProbeRun r = runIn(dir / "suite" / "probe", dir / "play",
                           (dir / "onpath").string() + ":/usr/bin:/bin");
        ASSERT_TRUE(WIFEXITED(r.status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(r.status), 0) << c.what;
        EXPECT_EQ(ran(), std::to_string(r.pid) + " " + (dir / "play").string() + "\n") << c.what;
    }
}

// When no candidate can start, the failure stands on the final screen, not only on stderr.
TEST_F(HandOverTest, NoCandidateThatCanStartShowsFileNotFoundOnTheScreen) {
    writeProgram(dir / "suite" / "NEXTPROG", "#!/nonexistent/interpreter\n");
    writeProgram(dir / "onpath" / "NEXTPROG", "garbage\n");
    ProbeRun r =
        runIn(dir / "suite" / "probe", dir / "play", (dir / "onpath").string() + ":/usr/bin:/bin");
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    // The last snapshot is the final screen: the probe's line, then the message.
    size_t last = r.out.rfind("PROBE RUNNING");
    ASSERT_NE(last, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nFile not found in probe\n", last), std::string::npos) << r.out;
}

// Without /proc the program beside the running one is still found, by the path it was
// started by. Needs a private mount namespace to hide /proc (root).
TEST_F(HandOverTest, WithoutProcTheProgramBesideIsFoundByTheStartPath) {
    if (::geteuid() != 0 || ::access("/usr/bin/unshare", X_OK) != 0)
        GTEST_SKIP() << "needs root and unshare";
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime itself needs /proc";
#endif
    nextProgram(dir / "suite");
    RunOptions opt;
    opt.wrapper = {"/usr/bin/unshare", "--mount", "/bin/sh", "-c",
                   "mount -t tmpfs none /proc && [ ! -e /proc/self ] && exec \"$0\""};
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin", opt);
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 0) << r.out;
    const std::string record = ran();
    const std::string where = (dir / "play").string() + "\n";
    EXPECT_TRUE(record.size() > where.size() && record.ends_with(where)) << record << r.out;
}

// A closed standard input is the end of input: the run ends with "*Break*" at the prompt and
// never waits on a descriptor of its own. The same with every standard descriptor closed.
TEST_F(HandOverTest, ClosedStandardDescriptorsEndTheRunInsteadOfHanging) {
    nextProgram(dir / "suite");
    RunOptions input;
    input.ask = true;
    input.closeInput = true;
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin", input);
    ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << WTERMSIG(r.status);
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.out.find("*Break* in probe"), std::string::npos) << r.out;
    EXPECT_EQ(ran(), "");

    RunOptions all = input;
    all.closeAll = true;
    r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin", all);
    ASSERT_TRUE(WIFEXITED(r.status)) << "signal " << WTERMSIG(r.status);
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_EQ(ran(), "");
}

// A termination signal that comes while the run quits (after the last answer, while the
// files are written) ends the run there, as the interrupt ends it: the next program is never
// started.
TEST_F(HandOverTest, TerminationDuringTheQuitStartsNoNextProgram) {
    nextProgram(dir / "suite");
    RunOptions opt;
    opt.termAtQuit = true;
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", "/usr/bin:/bin", opt);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    EXPECT_NE(r.out.find("*Break* in probe"), std::string::npos) << r.out;
    EXPECT_EQ(ran(), "");
}

}  // namespace
