// What /proc tells about a running process: its CPU time, how often it slept, its reads and
// writes, its memory, and the system call it is blocked in.
#pragma once

#include <sys/types.h>

#include <string>

namespace testsupport {

struct ProcSample {
    long utime = 0;  // clock ticks
    long stime = 0;
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    long syscr = 0;  // read and write system calls
    long syscw = 0;
    long rchar = 0;  // bytes read and written
    long wchar = 0;
    bool ok = false;
};

ProcSample sampleProcess(pid_t pid);

// The system call a sleeping process is blocked in: its number and first argument.
struct Blocked {
    enum class State { Running, Blocked, Gone } state = State::Gone;
    long number = -1;
    long arg0 = -1;
};
Blocked blockedIn(pid_t pid);

// Proportional and resident set sizes in KiB (smaps_rollup), and the peak resident size.
long pssKib(pid_t pid);
long rssKib(pid_t pid);
long peakRssKib(pid_t pid);

long ticksPerSecond();
std::string readWholeFile(const std::string& path);

}  // namespace testsupport
