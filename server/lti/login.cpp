// The login's request and redirect (Boost.URL), the pending logins and the used nonces.
#include "lti/login.h"

#include <algorithm>
#include <boost/url.hpp>

#include "lti/jose.h"

namespace npserver::lti {
namespace {

namespace urls = boost::urls;

// The first value of each of the login's parameters, decoded with '+' as a blank.
LoginRequest requestFrom(urls::params_view params) {
    LoginRequest request;
    std::pair<std::string_view, std::string*> fields[] = {
        {"iss", &request.iss},
        {"login_hint", &request.loginHint},
        {"target_link_uri", &request.targetLinkUri},
        {"lti_message_hint", &request.messageHint},
        {"client_id", &request.clientId},
        {"lti_deployment_id", &request.deploymentId}};
    for (auto& [name, value] : fields) {
        auto found = params.find(name);
        if (found != params.end() && (*found).has_value) *value = (*found).value;
    }
    return request;
}

}  // namespace

LoginRequest readLoginRequest(std::string_view queryOrForm) {
    if (queryOrForm.starts_with('?')) queryOrForm.remove_prefix(1);
    auto parsed = urls::parse_query(queryOrForm);
    if (!parsed) return {};
    urls::encoding_opts formDecoding;
    formDecoding.space_as_plus = true;
    return requestFrom(urls::params_view(*parsed, formDecoding));
}

const Client* clientForLogin(const Registrations& registrations, LoginRequest& request,
                             std::string& error) {
    error.clear();
    if (request.iss.empty()) {
        error = "The login request names no issuer (iss); the platform must send it.";
        return nullptr;
    }
    auto platform = registrations.byIssuer.find(request.iss);
    if (platform == registrations.byIssuer.end()) {
        error = "The platform " + quotedText(request.iss) +
                " is not registered: add it to the platforms file.";
        return nullptr;
    }
    if (request.loginHint.empty()) {
        error = "The login request from " + quotedText(request.iss) +
                " has no login_hint; the platform must send it.";
        return nullptr;
    }
    const Client* client = nullptr;
    if (!request.clientId.empty()) {
        client = registrations.find(request.iss, request.clientId);
        if (!client) {
            error = "The client " + quotedText(request.clientId) + " of " +
                    quotedText(request.iss) + " is not registered in the platforms file.";
            return nullptr;
        }
    } else if (platform->second.size() == 1) {
        client = &platform->second.front();
        request.clientId = client->clientId;
    } else {
        error = "The login request from " + quotedText(request.iss) +
                " names no client (client_id), and the platforms file has several for it; "
                "the platform must send client_id.";
        return nullptr;
    }
    if (!request.deploymentId.empty() &&
        std::find(client->deploymentIds.begin(), client->deploymentIds.end(),
                  request.deploymentId) == client->deploymentIds.end()) {
        error = "The deployment id " + quotedText(request.deploymentId) +
                " is not registered for client " + quotedText(client->clientId) + " of " +
                quotedText(request.iss) + " in the platforms file.";
        return nullptr;
    }
    return client;
}

std::string authRedirect(const Client& client, const LoginRequest& request,
                         std::string_view redirectUri, std::string_view state,
                         std::string_view nonce) {
    auto parsed = urls::parse_absolute_uri(client.authLoginUrl);
    if (!parsed) return {};
    urls::url url(*parsed);
    urls::params_encoded_ref params = url.encoded_params();
    // Every byte but the unreserved ones escaped: Boost.URL's own encoding of a query keeps
    // '+', which a platform that decodes the query as a form would read as a blank.
    auto add = [&params](std::string_view name, std::string_view value) {
        std::string escaped = urls::encode(value, urls::unreserved_chars);
        params.append({name, urls::pct_string_view(escaped)});
    };
    add("scope", "openid");
    add("response_type", "id_token");
    add("response_mode", "form_post");
    add("prompt", "none");
    add("client_id", client.clientId);
    add("redirect_uri", redirectUri);
    add("login_hint", request.loginHint);
    if (!request.messageHint.empty()) add("lti_message_hint", request.messageHint);
    add("state", state);
    add("nonce", nonce);
    return std::string(url.buffer());
}

LoginStates::LoginStates(size_t capacity, Clock::duration lifetime)
    : capacity_(capacity == 0 ? 1 : capacity), lifetime_(lifetime) {}

void LoginStates::forgetExpired(Clock::time_point now) {
    while (!byOrder_.empty()) {
        auto oldest = byOrder_.begin();
        auto entry = byState_.find(oldest->second);
        if (entry->second.pending.expires > now) break;
        byState_.erase(entry);
        byOrder_.erase(oldest);
    }
}

std::optional<std::pair<std::string, LoginStates::Pending>> LoginStates::begin(
    const LoginRequest& request, std::string browser, Clock::time_point now) {
    forgetExpired(now);
    while (byState_.size() >= capacity_) {
        auto oldest = byOrder_.begin();
        byState_.erase(oldest->second);
        byOrder_.erase(oldest);
    }
    std::string state = randomToken(32), nonce = randomToken(32);
    if (state.empty() || nonce.empty() || byState_.contains(state)) return std::nullopt;
    Pending pending{std::move(nonce), request.iss, request.clientId, std::move(browser),
                    now + lifetime_};
    byState_.emplace(state, Entry{pending, next_});
    byOrder_.emplace(next_++, state);
    return std::pair{std::move(state), std::move(pending)};
}

std::optional<LoginStates::Pending> LoginStates::take(std::string_view state,
                                                      Clock::time_point now) {
    auto entry = byState_.find(state);
    if (entry == byState_.end()) return std::nullopt;
    Pending pending = std::move(entry->second.pending);
    byOrder_.erase(entry->second.order);
    byState_.erase(entry);
    if (pending.expires <= now) return std::nullopt;
    return pending;
}

bool Nonces::use(std::string_view nonce, Clock::time_point exp) {
    return use(nonce, exp, Clock::now());
}

bool Nonces::use(std::string_view nonce, Clock::time_point exp, Clock::time_point now) {
    while (!byTime_.empty() && byTime_.begin()->first <= now) {
        forgetAt_.erase(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
    if (forgetAt_.contains(nonce)) return false;
    while (!byTime_.empty() && forgetAt_.size() >= capacity_) {
        forgetAt_.erase(byTime_.begin()->second);
        byTime_.erase(byTime_.begin());
    }
    Clock::time_point forget = exp + leeway;
    forgetAt_.emplace(std::string(nonce), forget);
    byTime_.emplace(forget, std::string(nonce));
    return true;
}

}  // namespace npserver::lti
