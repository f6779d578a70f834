// The hand-over replaces the running process by the next program found beside it or on PATH,
// and never starts one that only the working directory holds.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// Runs the program with stdin from /dev/null and stdout captured, in the working directory.
ProbeRun runIn(const fs::path& program, const fs::path& cwd, const std::string& path) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return {};
    ProbeRun r;
    r.pid = ::fork();
    if (r.pid == 0) {
        ::dup2(pipefd[1], 1);
        ::close(pipefd[0]);
        int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        if (::chdir(cwd.c_str()) != 0) ::_exit(97);
        ::setenv("PATH", path.c_str(), 1);
        ::execl(program.c_str(), program.filename().c_str(), static_cast<char*>(nullptr));
        ::_exit(98);
    }
    ::close(pipefd[1]);
    char buf[4096];
    ssize_t n;
    while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    ::close(pipefd[0]);
    ::waitpid(r.pid, &r.status, 0);
    return r;
}

struct HandOverTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/handover-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::create_directories(dir / "suite");
        fs::create_directories(dir / "play");
        fs::create_directories(dir / "onpath");
        fs::copy_file(PROBE_PATH, dir / "suite" / "probe");
    }
    void TearDown() override { fs::remove_all(dir); }
    // A NEXTPROG that records its process id and its working directory.
    void nextProgram(const fs::path& where) {
        std::ofstream(where / "NEXTPROG") << "#!/bin/sh\necho \"$$ $(pwd)\" > \"" << (dir / "ran").string() << "\"\n";
        ::chmod((where / "NEXTPROG").c_str(), 0755);
    }
    std::string ran() {
        std::ifstream in(dir / "ran");
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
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
    ProbeRun r = runIn(dir / "suite" / "probe", dir / "play", (dir / "onpath").string() + ":/usr/bin:/bin");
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

}  // namespace
