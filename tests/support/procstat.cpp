// Reading /proc/PID/stat, status, io, syscall and smaps_rollup.
#include "tests/support/procstat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace testsupport {

namespace {

// Small /proc files are read with one read() into a stack buffer: the driver samples often.
std::string readSmall(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof buf);
    ::close(fd);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

long fieldAfter(const std::string& text, const std::string& key) {
    size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

std::string proc(pid_t pid, const char* what) {
    return "/proc/" + std::to_string(pid) + "/" + what;
}

}  // namespace

std::string readWholeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    return out;
}

ProcSample sampleProcess(pid_t pid) {
    ProcSample s;
    std::string stat = readSmall(proc(pid, "stat"));
    size_t close = stat.rfind(')');
    if (close == std::string::npos) return s;
    // After the command name: state, then fields 4.. ; utime and stime are fields 14 and 15.
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) s.utime = std::atol(field.c_str());
        if (i == 15) s.stime = std::atol(field.c_str());
    }
    std::string status = readSmall(proc(pid, "status"));
    s.voluntarySwitches = fieldAfter(status, "voluntary_ctxt_switches:");
    s.involuntarySwitches = fieldAfter(status, "nonvoluntary_ctxt_switches:");
    std::string io = readSmall(proc(pid, "io"));
    s.rchar = fieldAfter(io, "rchar:");
    s.wchar = fieldAfter(io, "wchar:");
    s.syscr = fieldAfter(io, "syscr:");
    s.syscw = fieldAfter(io, "syscw:");
    s.ok = !io.empty();
    return s;
}

Blocked blockedIn(pid_t pid) {
    Blocked b;
    std::string text = readSmall(proc(pid, "syscall"));
    if (text.empty()) return b;
    if (text.starts_with("running")) {
        b.state = Blocked::State::Running;
        return b;
    }
    char* end = nullptr;
    b.number = std::strtol(text.c_str(), &end, 10);
    b.arg0 = std::strtol(end, nullptr, 16);
    b.state = b.number < 0 ? Blocked::State::Running : Blocked::State::Blocked;
    // Outside any system call: running, or a zombie that has ended.
    if (b.number < 0) {
        std::string stat = readSmall(proc(pid, "stat"));
        size_t close = stat.rfind(')');
        char st = close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 'X';
        if (st == 'Z' || st == 'X') b.state = Blocked::State::Gone;
    }
    return b;
}

long pssKib(pid_t pid) { return fieldAfter(readSmall(proc(pid, "smaps_rollup")), "\nPss:"); }
long rssKib(pid_t pid) { return fieldAfter(readSmall(proc(pid, "smaps_rollup")), "\nRss:"); }
long peakRssKib(pid_t pid) { return fieldAfter(readSmall(proc(pid, "status")), "VmHWM:"); }

long ticksPerSecond() { return ::sysconf(_SC_CLK_TCK); }

}  // namespace testsupport
