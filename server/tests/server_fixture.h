// The tests' server: npsuite-server started as its own process on 127.0.0.1 with a port of
// its choosing, its log read on the test's loop, and the helpers that log in and type.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_client.h"
#include "students.h"

namespace pagetest {

namespace fs = std::filesystem;

inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The run of characters from allowed that follows the first prefix in text.
inline std::string valueAfter(const std::string& text, const std::string& prefix,
                              const char* allowed) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return {};
    const size_t from = at + prefix.size();
    return text.substr(from, text.find_first_not_of(allowed, from) - from);
}

inline constexpr const char* kDigits = "0123456789";
// What the server prints before the instructor's secret on its first start.
inline constexpr const char* kSecretShown = "instructor secret (shown once): ";

inline std::string charLine(char c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "char %x", static_cast<unsigned char>(c));
    return buf;
}

// The server as a process of its own, its log read on the test's loop.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Whatever the server leaves behind comes to this process, so the tests can see it.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        root_ = fs::temp_directory_path() /
                ("npserver-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_);
        data_ = root_ / "data";
    }

    void TearDown() override {
        if (pid_ > 0) stopServer(SIGTERM);
        log_.reset();
        out_.reset();
        // Anything still here was left by the server.
        pid_t left;
        while ((left = ::waitpid(-1, nullptr, WNOHANG)) > 0)
            ADD_FAILURE() << "left behind: process " << left;
        fs::remove_all(root_);
    }

    // The secret the server shows on its first start (empty if it shows none).
    std::string shownSecret() {
        runUntil(io_, [&] {
            const size_t at = stdout_.find(kSecretShown);
            return stdoutDone_ ||
                   (at != std::string::npos && stdout_.find('\n', at) != std::string::npos);
        });
        return valueAfter(stdout_, kSecretShown, "0123456789abcdef");
    }

    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {
            NPSERVER_PATH, "--address",    "127.0.0.1", "--port",         "0",
            "--data",      data_.string(), "--web",     NPSERVER_WEB_DIR, "--first-program",
            firstProgram_, "--stop-wait",  "1"};
        args.insert(args.end(), extra.begin(), extra.end());
        int out[2], err[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // A variable of the server's own that no program may see, and the undefined-behaviour
        // sanitizer's options as the test was given them (a test's suppressions among them).
        std::string secret = "NPSERVER_TEST_SECRET=1", path = "PATH=/usr/bin:/bin", ubsan;
        std::vector<char*> envp = {secret.data(), path.data()};
        if (const char* options = std::getenv("UBSAN_OPTIONS")) {
            ubsan = std::string("UBSAN_OPTIONS=") + options;
            envp.push_back(ubsan.data());
        }
        envp.push_back(nullptr);
        pid_ = ::fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            if (fileSizeLimit_) {
                // A full disk, as far as the server's files go: every write to a file fails.
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{*fileSizeLimit_, *fileSizeLimit_};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (descriptorLimit_ > 0) {
                const rlimit limit{descriptorLimit_, descriptorLimit_};
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            // A test that dies (a sanitizer's abort) takes its server with it.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        std::string first;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (first.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1 &&
               ::read(out[0], &c, 1) == 1)
            first += c;
        stdout_ = first;
        stdoutDone_ = false;
        logDone_ = false;
        logLines_.clear();
        logBuffer_.clear();
        // The port ends the address, whichever address it is.
        const std::string url = valueAfter(first, "listening on http://", "0123456789abcdef.:[]");
        const std::string port = valueAfter(url, url.substr(0, url.find_last_of(':') + 1), kDigits);
        ASSERT_FALSE(port.empty()) << first;
        port_ = static_cast<uint16_t>(std::stoi(port));
        out_ = std::make_unique<net::posix::stream_descriptor>(io_, out[0]);
        readStdout();
        log_ = std::make_unique<net::posix::stream_descriptor>(io_, err[0]);
        readLog();
    }

    // A server started with these options that is meant not to start: its exit status and
    // what it said on its standard error.
    struct Refusal {
        int status = -1;
        std::string said;
    };
    Refusal refusedStart(std::vector<std::string> options) {
        std::vector<std::string> args = {NPSERVER_PATH,    "--port",          "0",
                                         "--data",         data_.string(),    "--web",
                                         NPSERVER_WEB_DIR, "--first-program", firstProgram_};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        Refusal r;
        int err[2];
        if (::pipe(err) != 0) return r;
        const pid_t pid = ::fork();
        if (pid < 0) return r;
        if (pid == 0) {
            ::dup2(err[1], 2);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(err[1]);
        char buf[512];
        for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) r.said.append(buf, size_t(n));
        ::close(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    // What the server writes on its standard output after the first line comes here.
    void readStdout() {
        out_->async_read_some(net::buffer(outChunk_), [this](beast::error_code ec, size_t n) {
            if (ec) {
                stdoutDone_ = true;
                return;
            }
            stdout_.append(outChunk_.data(), n);
            readStdout();
        });
    }

    void readLog() {
        net::async_read_until(*log_, net::dynamic_buffer(logBuffer_), '\n',
                              [this](beast::error_code ec, size_t n) {
                                  if (ec) {
                                      logDone_ = true;
                                      return;
                                  }
                                  logLines_.push_back(logBuffer_.substr(0, n - 1));
                                  logBuffer_.erase(0, n);
                                  readLog();
                              });
    }

    // Waits for a log line holding part; that line, or empty.
    std::string awaitLog(const std::string& part) {
        std::string found;
        runUntil(io_, [&] {
            for (const auto& l : logLines_)
                if (l.find(part) != std::string::npos) return found = l, true;
            return logDone_;
        });
        return found;
    }

    std::string logText() const {
        std::string all;
        for (const auto& l : logLines_) all += l + "\n";
        return all;
    }

    // Signals the server and waits for it to end; its wait status.
    int stopServer(int sig) {
        ::kill(pid_, sig);
        EXPECT_TRUE(runUntil(
            io_, [&] { return logDone_; }, 15s))
            << "the server did not stop; its log:\n"
            << logText();
        if (!logDone_) ::kill(pid_, SIGKILL);
        runUntil(
            io_, [&] { return stdoutDone_; }, 5s);
        int status = -1;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    std::unique_ptr<PageClient> page() { return std::make_unique<PageClient>(io_, port_); }

    // Logs in and waits for the first full screen; the session's token.
    std::string login(PageClient& p, const std::string& name, bool resumed = false) {
        EXPECT_EQ(p.connect(), 101);
        p.send("login " + name);
        std::optional<std::string> m = p.receiveWith("\"t\":\"session\"");
        if (!m) return ADD_FAILURE() << "no session for " << name, "";
        EXPECT_NE(m->find(std::string("\"resumed\":") + (resumed ? "1" : "0")), std::string::npos)
            << *m;
        const std::string token = valueAfter(*m, "\"token\":\"", "0123456789abcdef");
        EXPECT_EQ(token.size(), 32u) << *m;
        EXPECT_TRUE(p.receiveWith("\"full\":1"));
        return token;
    }

    void type(PageClient& p, const std::string& text) {
        for (char c : text) p.send(charLine(c));
    }

    // Types the answer and Enter, and waits for the end of the session.
    void finishWith(PageClient& p, const std::string& text) {
        type(p, text);
        p.send("key enter");
        EXPECT_TRUE(p.receiveWith(R"({"t":"end","how":"handover","to":"DESIGN"})"));
        EXPECT_TRUE(p.receiveWith(R"({"t":"ended","reason":"the suite ended"})"));
        EXPECT_TRUE(p.awaitClose());
    }

    fs::path folderOf(const std::string& name) { return data_ / npserver::folderNameFor(name); }

    // The program every session starts: the stand-in, or the installed suite's MENU1.
    std::string firstProgram_ = NPSERVER_TEST_PROGRAM;
    // The server's descriptor limit (soft and hard) when not 0.
    rlim_t descriptorLimit_ = 0;
    // The server's largest file (RLIMIT_FSIZE) when set.
    std::optional<rlim_t> fileSizeLimit_;
    net::io_context io_;
    fs::path root_, data_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    std::unique_ptr<net::posix::stream_descriptor> log_, out_;
    std::array<char, 4096> outChunk_{};
    std::string stdout_;
    bool stdoutDone_ = false;
    std::string logBuffer_;
    std::vector<std::string> logLines_;
    bool logDone_ = false;
};

}  // namespace pagetest
