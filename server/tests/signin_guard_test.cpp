// The limits on guessing the instructor's secret, told the time: the lockout of one address
// after five wrong secrets, its end, and the one budget of tries that many addresses share.
#include "signin_guard.h"

#include <gtest/gtest.h>

namespace npserver {
namespace {

using namespace std::chrono_literals;
using Verdict = SignInGuard::Verdict;
using Clock = SignInGuard::Clock;

constexpr auto kLockout = 15min;

// One wrong try: admitted, then counted; whether it locked the address out.
bool wrongTry(SignInGuard& g, const std::string& address, Clock::time_point at) {
    EXPECT_EQ(g.admit(address, at), Verdict::Try) << address;
    return g.wrong(address, at);
}

TEST(SignInGuard, FiveWrongSecretsLockAnAddressOutForTheLockoutTime) {
    SignInGuard g(kLockout);
    const Clock::time_point t0{};
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(wrongTry(g, "10.0.0.1", t0 + i * 10s)) << i;
    EXPECT_EQ(g.wrongCount("10.0.0.1", t0 + 40s), 4u);
    EXPECT_TRUE(wrongTry(g, "10.0.0.1", t0 + 60s));
    // Locked: every try is refused before any secret is looked at, the right one too.
    EXPECT_EQ(g.admit("10.0.0.1", t0 + 61s), Verdict::LockedOut);
    EXPECT_EQ(g.admit("10.0.0.1", t0 + 60s + kLockout - 1ms), Verdict::LockedOut);
    // Another address is not held up by it.
    EXPECT_EQ(g.admit("10.0.0.2", t0 + 62s), Verdict::Try);
    // Once the lockout is over the address starts afresh.
    EXPECT_EQ(g.admit("10.0.0.1", t0 + 60s + kLockout), Verdict::Try);
    EXPECT_EQ(g.wrongCount("10.0.0.1", t0 + 60s + kLockout), 0u);
    EXPECT_FALSE(g.wrong("10.0.0.1", t0 + 60s + kLockout));
}

TEST(SignInGuard, OnlyWrongSecretsWithinTheLockoutTimeCount) {
    SignInGuard g(kLockout);
    const Clock::time_point t0{};
    // Four early ones, the fifth after the first has aged out: no lockout.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(wrongTry(g, "a", t0 + i * 1min));
    EXPECT_FALSE(wrongTry(g, "a", t0 + kLockout + 30s));
    EXPECT_EQ(g.wrongCount("a", t0 + kLockout + 30s), 4u);
    // The right secret forgets the wrong ones.
    g.right("a");
    EXPECT_EQ(g.wrongCount("a", t0 + kLockout + 31s), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(wrongTry(g, "a", t0 + kLockout + 40s + i * 1s));
}

TEST(SignInGuard, ManyAddressesShareOneBudgetOfTries) {
    SignInGuard g(kLockout);
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    // A burst from as many addresses as there are tries in it...
    for (int i = 0; i < static_cast<int>(kTryBurst); ++i)
        EXPECT_FALSE(wrongTry(g, "10.1.0." + std::to_string(i), t0)) << i;
    // ...and the next address waits, though it never tried before.
    EXPECT_EQ(g.admit("10.2.0.1", t0), Verdict::Busy);
    EXPECT_EQ(g.admit("10.2.0.1", t0 + 500ms), Verdict::Busy);
    // The budget grows back at its rate, and no faster.
    EXPECT_EQ(g.admit("10.2.0.1", t0 + 1s), Verdict::Try);
    EXPECT_EQ(g.admit("10.2.0.2", t0 + 1s), Verdict::Busy);
    EXPECT_EQ(g.admit("10.2.0.2", t0 + 2s), Verdict::Try);
    // After a long quiet the whole burst is there again, never more.
    const Clock::time_point later = t0 + 1h;
    for (int i = 0; i < static_cast<int>(kTryBurst); ++i)
        EXPECT_EQ(g.admit("10.3.0." + std::to_string(i), later), Verdict::Try) << i;
    EXPECT_EQ(g.admit("10.3.1.0", later), Verdict::Busy);
}

TEST(SignInGuard, ALockedOutAddressIsToldSoWithoutSpendingTheBudget) {
    SignInGuard g(kLockout);
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    // Empty posts are wrong tries that never reach admit: five lock the address out.
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(g.wrong("10.0.0.9", t0));
    EXPECT_TRUE(g.wrong("10.0.0.9", t0));
    for (int i = 0; i < 300; ++i) EXPECT_TRUE(g.lockedOut("10.0.0.9", t0 + 1s));
    EXPECT_FALSE(g.lockedOut("10.0.0.8", t0 + 1s));
    // The whole burst is still there for everyone else.
    for (int i = 0; i < static_cast<int>(kTryBurst); ++i)
        EXPECT_EQ(g.admit("10.4.0." + std::to_string(i), t0 + 1s), Verdict::Try) << i;
}

TEST(AddressRate, EachAddressHasItsOwnLimitWithinTheWindow) {
    AddressRate r(3, 1min);
    const Clock::time_point t0 = Clock::time_point{} + 1h;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(r.full("a", t0 + i * 1s)) << i;
        r.add("a", t0 + i * 1s);
    }
    EXPECT_TRUE(r.full("a", t0 + 3s));
    // Another address is not held up by it.
    EXPECT_FALSE(r.full("b", t0 + 3s));
    // One minute after the first, one more may come; then the window is full again.
    EXPECT_TRUE(r.full("a", t0 + 1min - 1ms));
    EXPECT_FALSE(r.full("a", t0 + 1min));
    r.add("a", t0 + 1min);
    EXPECT_TRUE(r.full("a", t0 + 1min));
    // Long quiet: all of it again.
    EXPECT_FALSE(r.full("a", t0 + 1h));
}

}  // namespace
}  // namespace npserver
