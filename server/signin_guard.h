// The limits on guessing the instructor's secret. One address that gives kMaxWrongSecrets wrong
// secrets within the lockout time is refused for the lockout time. Guessing from many
// addresses at once meets one budget for the whole server: kTryBurst tries at once, then
// kTriesPerSecond; beyond it every address waits a moment. So however many addresses a guesser
// has, the tries come at about one a second (some 86,400 a day against a 128-bit secret), and
// the hash of each, tens of milliseconds of the one loop, never crowds out the students. The
// instructor meets the budget only while someone is flooding the sign-in, and then only for
// seconds. The guard is told the time, so its tests never wait.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <string>

namespace npserver {

// Events of one kind from each address (wrong class codes, sessions started): at most limit of
// them within any window. One address's events never count against another's, so a class
// behind one address meets only a limit sized for it, and nobody can spend it for everyone.
// Told the time, as the guard is.
class AddressRate {
  public:
    using Clock = std::chrono::steady_clock;
    AddressRate(size_t limit, std::chrono::milliseconds window);
    // Whether the address has had limit events within the window before now.
    bool full(const std::string& address, Clock::time_point now);
    void add(const std::string& address, Clock::time_point now);

  private:
    void forgetOld(Clock::time_point now);

    size_t limit_;
    std::chrono::milliseconds window_;
    std::map<std::string, std::deque<Clock::time_point>> events_;  // oldest first
    Clock::time_point lastSweep_{};
};

inline constexpr size_t kMaxWrongSecrets = 5;
inline constexpr double kTryBurst = 10;
inline constexpr double kTriesPerSecond = 1;

class SignInGuard {
  public:
    using Clock = std::chrono::steady_clock;
    explicit SignInGuard(std::chrono::milliseconds lockout);

    enum class Verdict {
        Try,        // the secret may be checked
        LockedOut,  // this address gave too many wrong secrets of late
        Busy,       // the whole server's budget of tries is spent for the moment
    };
    // Before a secret is checked: whether it may be, taking one try from the budget if so.
    Verdict admit(const std::string& address, Clock::time_point now);
    // Whether the address is locked out now; nothing is taken from the budget.
    bool lockedOut(const std::string& address, Clock::time_point now);
    // After a wrong secret (or an empty or malformed try); true when this one locks the
    // address out.
    bool wrong(const std::string& address, Clock::time_point now);
    // After the right secret: the address's wrong ones are forgotten.
    void right(const std::string& address);
    // The wrong secrets of the address that count now.
    size_t wrongCount(const std::string& address, Clock::time_point now);

  private:
    struct Record {
        std::deque<Clock::time_point> wrong;  // within the lockout time, oldest first
        Clock::time_point lockedUntil{};
    };
    void forgetOld(Clock::time_point now);

    std::chrono::milliseconds lockout_;
    std::map<std::string, Record> records_;
    double budget_ = kTryBurst;
    Clock::time_point budgetTime_{};
    bool budgetStarted_ = false;
};

}  // namespace npserver
