// The sign-in guard's bookkeeping: per address a list of recent wrong secrets and the end of
// its lockout, and one bucket of tries for the whole server, refilled as time passes.
#include "signin_guard.h"

namespace npserver {

SignInGuard::SignInGuard(std::chrono::milliseconds lockout) : lockout_(lockout) {}

// Records that no longer count go, so the map holds only the addresses of the last lockout
// time, which the budget of tries keeps small.
void SignInGuard::forgetOld(Clock::time_point now) {
    for (auto it = records_.begin(); it != records_.end();) {
        Record& r = it->second;
        while (!r.wrong.empty() && now - r.wrong.front() >= lockout_) r.wrong.pop_front();
        if (r.wrong.empty() && r.lockedUntil <= now)
            it = records_.erase(it);
        else
            ++it;
    }
}

bool SignInGuard::lockedOut(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    const auto it = records_.find(address);
    return it != records_.end() && it->second.lockedUntil > now;
}

SignInGuard::Verdict SignInGuard::admit(const std::string& address, Clock::time_point now) {
    if (lockedOut(address, now)) return Verdict::LockedOut;
    if (budgetStarted_) {
        budget_ += std::chrono::duration<double>(now - budgetTime_).count() * kTriesPerSecond;
        if (budget_ > kTryBurst) budget_ = kTryBurst;
    }
    budgetStarted_ = true;
    budgetTime_ = now;
    if (budget_ < 1) return Verdict::Busy;
    budget_ -= 1;
    return Verdict::Try;
}

bool SignInGuard::wrong(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    Record& r = records_[address];
    r.wrong.push_back(now);
    if (r.wrong.size() < kMaxWrongSecrets) return false;
    r.wrong.clear();
    r.lockedUntil = now + lockout_;
    return true;
}

AddressRate::AddressRate(size_t limit, std::chrono::milliseconds window)
    : limit_(limit), window_(window) {}

// The whole map is swept at most once a window, so a call costs a lookup, and the map holds
// only the addresses of about the last two windows.
void AddressRate::forgetOld(Clock::time_point now) {
    if (now - lastSweep_ < window_) return;
    lastSweep_ = now;
    std::erase_if(events_, [&](const auto& e) { return now - e.second.back() >= window_; });
}

bool AddressRate::full(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    const auto it = events_.find(address);
    if (it == events_.end()) return false;
    std::deque<Clock::time_point>& times = it->second;
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    if (times.empty()) {
        events_.erase(it);
        return false;
    }
    return times.size() >= limit_;
}

void AddressRate::add(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    std::deque<Clock::time_point>& times = events_[address];
    while (!times.empty() && now - times.front() >= window_) times.pop_front();
    times.push_back(now);
    // More than the limit are never needed to know the address is full.
    while (times.size() > limit_) times.pop_front();
}

void SignInGuard::right(const std::string& address) { records_.erase(address); }

size_t SignInGuard::wrongCount(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    const auto it = records_.find(address);
    return it == records_.end() ? 0 : it->second.wrong.size();
}

}  // namespace npserver
