// The scratch suite and headless runs of the real programs.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef FORECAST_PATH
#error FORECAST_PATH and CONLAB_PATH must name the programs under test
#endif

namespace faults {

namespace {

double now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void standIn(const fs::path& bin, const std::string& name) {
    std::ofstream(bin / name) << "#!/bin/sh\necho started > started-" << name << "\n";
    fs::permissions(bin / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

constexpr const char* kRunMessages[] = {
    "Illegal function call", "Overflow", "Division by zero", "File not found", "Input past end",
    "Disk full", "Disk Write Protect", "Disk not Ready", "Device I/O Error", "Too many files",
    "Out of memory", "*Break*"};

}  // namespace

Suite::Suite(bool withNextPrograms) {
    std::string pattern = (fs::temp_directory_path() / "npsuite-faults-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    bin = root / "bin";
    work = root / "work";
    fs::create_directories(bin);
    fs::create_directories(work);
    fs::copy_file(FORECAST_PATH, bin / "forecast");
    fs::copy_file(CONLAB_PATH, bin / "conlab");
    if (withNextPrograms) {
        standIn(bin, "MENU1");
        standIn(bin, "DESIGN");
    }
}

Suite::~Suite() {
    std::error_code ec;
    fs::remove_all(root, ec);
}

void Suite::writeData(std::string_view bytes) const {
    std::ofstream(work / "NP-DATA", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

std::string readWhole(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

std::string Suite::read(const std::string& name) const { return readWhole(work / name); }
std::string Suite::readRoot(const std::string& name) const { return readWhole(root / name); }

bool Suite::started(const std::string& next) const { return fs::exists(work / ("started-" + next)); }

Piped startOnPipes(const Suite& s, const std::string& program, const Launch& how) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) throw std::runtime_error("pipe failed");
    // Everything the child needs is made before the fork.
    const std::string path = s.program(program).string();
    std::vector<std::string> args = how.wrapper;
    args.push_back(how.wrapper.empty() ? program : path);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string exe = how.wrapper.empty() ? path : how.wrapper.front();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]), ::close(in[1]), ::close(out[0]), ::close(out[1]);
        if (how.errorsTo.empty()) {
            quietErrors();
        } else {
            int err = ::open(how.errorsTo.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0) ::dup2(err, 2);
        }
        if (how.fileSizeLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // stays ignored across exec: a write fails instead
            rlimit r{static_cast<rlim_t>(how.fileSizeLimit), static_cast<rlim_t>(how.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        if (::chdir(s.work.c_str()) != 0) ::_exit(126);
        ::setenv("PATH", "/usr/bin:/bin", 1);  // nothing named like a suite program
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    ::close(in[0]);
    ::close(out[1]);
    return Piped{pid, in[1], out[0]};
}

Headless runHeadless(const Suite& s, const std::string& program, std::string_view answers,
                     double timeoutSeconds, const Launch& how) {
    const double start = now();
    const Piped p = startOnPipes(s, program, how);
    const pid_t pid = p.pid;
    // The answers fit the pipe's buffer; the program reads them as it goes.
    ssize_t written = ::write(p.in, answers.data(), answers.size());
    (void)written;
    ::close(p.in);
    Headless r;
    char buf[65536];
    for (;;) {
        double left = timeoutSeconds - (now() - start);
        if (left <= 0) {
            ::kill(-pid, SIGKILL);
            r.killed = true;
            break;
        }
        pollfd pf{p.out, POLLIN, 0};
        if (::poll(&pf, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
        ssize_t n = ::read(p.out, buf, sizeof buf);
        if (n <= 0) break;
        r.out.append(buf, static_cast<size_t>(n));
    }
    ::close(p.out);
    ::waitpid(pid, &r.status, 0);
    r.seconds = now() - start;
    return r;
}

bool endedWithFailure(const Headless& r) {
    return !r.killed && WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0;
}

bool isRunMessage(std::string_view m) {
    for (const char* k : kRunMessages)
        if (m == k) return true;
    return false;
}

std::string failureMessage(const std::string& out, const std::string& program) {
    const std::string suffix = " in " + program;
    size_t end = out.size();
    while (end > 0) {
        size_t start = out.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = out.substr(start, end - start);
        if (line.size() > suffix.size() && line.ends_with(suffix)) return line.substr(0, line.size() - suffix.size());
        if (start == 0) break;
        end = start - 1;
    }
    return "";
}

void quietErrors() {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
}

std::vector<std::string> underStrace(const std::vector<std::string>& straceArguments) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = "ASAN_OPTIONS=";
    if (asan != nullptr && *asan != '\0') options += std::string(asan) + ":";
    options += "detect_leaks=0:verify_asan_link_order=0";
    std::vector<std::string> w = {"/usr/bin/env", options, "/usr/bin/strace"};
    w.insert(w.end(), straceArguments.begin(), straceArguments.end());
    return w;
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string conlabOneConceptAndQuit() {
    // title, eight answers of the first pass, the name, one concept, its result, quit
    return "\n\n\n\n\n\n\n\n\nPAT\n3.5\n3.5\n1000\n\nq\n";
}

}  // namespace faults
