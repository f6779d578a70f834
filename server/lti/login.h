// The third-party initiated login: the platform's request, the redirect to its authorization
// endpoint, the pending logins by state, and the nonces already used.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lti/registration.h"

namespace npserver::lti {

struct LoginRequest {
    std::string iss, loginHint, targetLinkUri, messageHint, clientId, deploymentId;
};

// From a query (with or without its '?') or a form body (where '+' is a blank). A malformed
// text gives an empty request; of a parameter given twice the first counts.
LoginRequest readLoginRequest(std::string_view queryOrForm);

// The registered client that request logs in to, or none with the error (words an
// administrator can act on). When the platform named no client and its issuer has a single
// one, that one; request.clientId is then filled in, for LoginStates::begin.
const Client* clientForLogin(const Registrations& registrations, LoginRequest& request,
                             std::string& error);

// The URL of the platform's auth_login_url with scope=openid, response_type=id_token,
// response_mode=form_post, prompt=none, client_id, redirect_uri, login_hint, lti_message_hint
// (when given), state and nonce added to any query it already has, each encoded. Empty when
// auth_login_url is not an absolute URL (readRegistrations lets none such through).
std::string authRedirect(const Client& client, const LoginRequest& request,
                         std::string_view redirectUri, std::string_view state,
                         std::string_view nonce);

// state -> pending login: one use, a few minutes, at most capacity (the oldest dropped).
class LoginStates {
  public:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        std::string nonce, issuer, clientId;
        std::string browser;  // the binding cookie's value, for the caller to compare
        Clock::time_point expires;
    };
    explicit LoginStates(size_t capacity = 10000,
                         Clock::duration lifetime = std::chrono::minutes(5));

    // A fresh state and nonce for this login (of request.iss and request.clientId); browser is
    // the value of the binding cookie. None when no random bytes could be had.
    std::optional<std::pair<std::string, Pending>> begin(const LoginRequest& request,
                                                         std::string browser,
                                                         Clock::time_point now);
    // The pending login of state, once; none when unknown, taken or expired.
    std::optional<Pending> take(std::string_view state, Clock::time_point now);
    size_t size() const { return byState_.size(); }

  private:
    struct Entry {
        Pending pending;
        uint64_t order;
    };
    void forgetExpired(Clock::time_point now);

    size_t capacity_;
    Clock::duration lifetime_;
    uint64_t next_ = 0;
    std::map<std::string, Entry, std::less<>> byState_;
    std::map<uint64_t, std::string> byOrder_;  // oldest first
};

// The nonces of accepted launches: each one use until its token expires (plus the leeway),
// at most capacity (the soonest to expire dropped first).
class Nonces {
  public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::seconds leeway{60};
    explicit Nonces(size_t capacity = 100000) : capacity_(capacity) {}

    // True the first time nonce is used; false when it was used before.
    bool use(std::string_view nonce, Clock::time_point exp);
    bool use(std::string_view nonce, Clock::time_point exp, Clock::time_point now);
    size_t size() const { return forgetAt_.size(); }

  private:
    size_t capacity_;
    std::map<std::string, Clock::time_point, std::less<>> forgetAt_;
    std::multimap<Clock::time_point, std::string> byTime_;
};

}  // namespace npserver::lti
