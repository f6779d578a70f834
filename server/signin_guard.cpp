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

SignInGuard::Verdict SignInGuard::admit(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    if (auto it = records_.find(address); it != records_.end() && it->second.lockedUntil > now)
        return Verdict::LockedOut;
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

void SignInGuard::right(const std::string& address) { records_.erase(address); }

size_t SignInGuard::wrongCount(const std::string& address, Clock::time_point now) {
    forgetOld(now);
    const auto it = records_.find(address);
    return it == records_.end() ? 0 : it->second.wrong.size();
}

}  // namespace npserver
