// The virtual clock, preloaded into a program under test (LD_PRELOAD) so that its rests pass at
// once while everything else about the run stays real: the program is the one that ships,
// unchanged, and only the passage of time in a timed wait is skipped.
//
// A program rests by waiting in ppoll() with a timeout, on the monotonic clock. Here a ppoll()
// with a timeout first looks whether any descriptor is ready (a key, a signal's wake-up); if
// none is, the monotonic clock moves on by the whole timeout and ppoll() reports the timeout,
// as the kernel would have after sleeping. ppoll() without a timeout (a wait for input) and
// every other clock (the time of day that a report is dated with) are left as they are.
//
// It calls the kernel directly, so that it needs nothing of the C library's lookup of the
// next definition and works under a sanitizer's runtime loaded after it.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

constexpr long long kNanosPerSecond = 1000000000LL;

// How far the monotonic clock has been moved on, in nanoseconds.
std::atomic<long long> gAhead{0};

int kernelClockGettime(clockid_t clock, timespec* ts) {
    return static_cast<int>(::syscall(SYS_clock_gettime, clock, ts));
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* ts) {
    const int r = kernelClockGettime(clock, ts);
    if (r != 0 || clock != CLOCK_MONOTONIC) return r;
    const long long now = ts->tv_sec * kNanosPerSecond + ts->tv_nsec + gAhead.load();
    ts->tv_sec = static_cast<time_t>(now / kNanosPerSecond);
    ts->tv_nsec = static_cast<long>(now % kNanosPerSecond);
    return 0;
}

int ppoll(pollfd* fds, nfds_t count, const timespec* timeout, const sigset_t* mask) {
    // The kernel's ppoll writes the time left back into its timeout: it gets a copy.
    timespec none{0, 0};
    timespec* wait = timeout == nullptr ? nullptr : &none;
    const long r = ::syscall(SYS_ppoll, fds, count, wait, mask, _NSIG / 8);
    if (r != 0 || timeout == nullptr) return static_cast<int>(r);
    gAhead.fetch_add(timeout->tv_sec * kNanosPerSecond + timeout->tv_nsec);
    return 0;
}

}  // extern "C"
