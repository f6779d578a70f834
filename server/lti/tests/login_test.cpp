// The login: the platform's request read, the redirect's query parsed back, the states' one use
// and expiry on a clock the test sets, and the nonces.
#include "lti/login.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <map>
#include <set>

#include "lti/jose.h"

namespace npserver::lti {
namespace {

namespace urls = boost::urls;
using namespace std::chrono_literals;

TEST(LoginRequest, ReadsAQueryOrAFormBody) {
    struct Row {
        std::string text;
        LoginRequest expected;
    } rows[] = {
        {"?iss=https%3A%2F%2Flms.example&login_hint=u%2B1&target_link_uri=https%3A%2F%2Ftool%2Flti"
         "%2Flaunch&lti_message_hint=a%20b&client_id=c-1&lti_deployment_id=d-1",
         {"https://lms.example", "u+1", "https://tool/lti/launch", "a b", "c-1", "d-1"}},
        {"iss=https://lms.example&login_hint=two+words&client_id=c%26d",
         {"https://lms.example", "two words", "", "", "c&d", ""}},
        {"login_hint=first&login_hint=second&other=x&iss", {"", "first", "", "", "", ""}},
        {"iss=https://lms.example&login_hint=%zz", {}},
        {"", {}},
    };
    for (const Row& row : rows) {
        LoginRequest read = readLoginRequest(row.text);
        EXPECT_EQ(read.iss, row.expected.iss) << row.text;
        EXPECT_EQ(read.loginHint, row.expected.loginHint) << row.text;
        EXPECT_EQ(read.targetLinkUri, row.expected.targetLinkUri) << row.text;
        EXPECT_EQ(read.messageHint, row.expected.messageHint) << row.text;
        EXPECT_EQ(read.clientId, row.expected.clientId) << row.text;
        EXPECT_EQ(read.deploymentId, row.expected.deploymentId) << row.text;
    }
}

// The query of url, decoded as a platform decoding a form would ('+' a blank).
std::multimap<std::string, std::string> queryOf(const std::string& url) {
    auto parsed = urls::parse_absolute_uri(url);
    EXPECT_TRUE(parsed) << url;
    std::multimap<std::string, std::string> query;
    if (!parsed) return query;
    urls::encoding_opts form;
    form.space_as_plus = true;
    for (auto param : parsed->encoded_params())
        query.emplace(param.key.decode(form), param.value.decode(form));
    return query;
}

TEST(AuthRedirect, AddsTheLoginsParametersEncodedToTheQueryItHas) {
    Client client{"client id+1", "https://lms.example/auth?tenant=a%20b&x=1", "", "", {}, {}};
    LoginRequest request{
        "https://lms.example", "hint+with spaces&and=equals#", "", "m%1/?", "", ""};
    std::string url =
        authRedirect(client, request, "https://tool.example/lti/launch", "st-1", "no-1");
    ASSERT_TRUE(url.starts_with("https://lms.example/auth?")) << url;
    EXPECT_EQ(url.find('#'), std::string::npos) << url;
    std::multimap<std::string, std::string> expected{
        {"tenant", "a b"},
        {"x", "1"},
        {"scope", "openid"},
        {"response_type", "id_token"},
        {"response_mode", "form_post"},
        {"prompt", "none"},
        {"client_id", "client id+1"},
        {"redirect_uri", "https://tool.example/lti/launch"},
        {"login_hint", "hint+with spaces&and=equals#"},
        {"lti_message_hint", "m%1/?"},
        {"state", "st-1"},
        {"nonce", "no-1"}};
    EXPECT_EQ(queryOf(url), expected) << url;
}

TEST(AuthRedirect, LeavesOutAMessageHintNotGivenAndStartsAQueryWhereThereIsNone) {
    Client client{"c", "https://lms.example/auth", "", "", {}, {}};
    std::string url = authRedirect(client, {"i", "h", "", "", "", ""}, "https://t/l", "s", "n");
    std::multimap<std::string, std::string> query = queryOf(url);
    EXPECT_EQ(query.count("lti_message_hint"), 0u);
    EXPECT_EQ(query.size(), 9u);
    EXPECT_TRUE(url.starts_with("https://lms.example/auth?scope=openid&")) << url;
    client.authLoginUrl = "not a URL";
    EXPECT_EQ(authRedirect(client, {"i", "h", "", "", "", ""}, "https://t/l", "s", "n"), "");
}

TEST(ClientForLogin, FindsTheClientOrSaysWhy) {
    Registrations registrations;
    Client one{"c-1", "https://a/auth", "https://a/token", "https://a/jwks", {"d-1"}, {}};
    Client two = one;
    two.clientId = "c-2";
    registrations.byIssuer["https://single"] = {one};
    registrations.byIssuer["https://double"] = {one, two};
    struct Row {
        LoginRequest request;
        std::string clientId, error;
    } rows[] = {
        {{"https://single", "h", "", "", "", ""}, "c-1", ""},
        {{"https://double", "h", "", "", "c-2", "d-1"}, "c-2", ""},
        {{"", "h", "", "", "", ""}, "", "The login request names no issuer (iss)"},
        {{"https://other", "h", "", "", "", ""},
         "",
         "The platform \"https://other\" is not registered"},
        {{"https://single", "", "", "", "", ""}, "", "has no login_hint"},
        {{"https://single", "h", "", "", "c-9", ""},
         "",
         "The client \"c-9\" of \"https://single\" is not registered in the platforms file."},
        {{"https://double", "h", "", "", "", ""}, "", "names no client (client_id)"},
        {{"https://single", "h", "", "", "c-1", "d-9"},
         "",
         "The deployment id \"d-9\" is not registered for client \"c-1\" of \"https://single\""},
    };
    for (Row& row : rows) {
        std::string error;
        const Client* client = clientForLogin(registrations, row.request, error);
        if (row.clientId.empty()) {
            EXPECT_EQ(client, nullptr) << row.error;
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        } else {
            ASSERT_NE(client, nullptr) << error;
            EXPECT_EQ(client->clientId, row.clientId);
            EXPECT_EQ(row.request.clientId, row.clientId);  // filled in for the pending login
            EXPECT_EQ(error, "");
        }
    }
}

TEST(LoginStates, EachStateIsFreshAndTakenOnce) {
    LoginStates states;
    const auto now = LoginStates::Clock::time_point() + 1000h;
    LoginRequest request{"https://lms.example", "h", "", "", "c-1", ""};
    std::set<std::string> seen;
    std::vector<std::pair<std::string, LoginStates::Pending>> begun;
    for (int i = 0; i < 20; ++i) {
        auto login = states.begin(request, "browser-" + std::to_string(i), now);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->first.size(), 43u);
        EXPECT_EQ(login->second.nonce.size(), 43u);
        seen.insert(login->first);
        seen.insert(login->second.nonce);
        begun.push_back(*login);
    }
    EXPECT_EQ(seen.size(), 40u);  // no state or nonce twice
    for (int i = 0; i < 20; ++i) {
        auto& [state, pending] = begun[static_cast<size_t>(i)];
        auto taken = states.take(state, now + 1s);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->nonce, pending.nonce);
        EXPECT_EQ(taken->issuer, "https://lms.example");
        EXPECT_EQ(taken->clientId, "c-1");
        EXPECT_EQ(taken->browser, "browser-" + std::to_string(i));
        EXPECT_EQ(taken->expires, now + 5min);
        EXPECT_FALSE(states.take(state, now + 2s)) << "a state is used once";
    }
    EXPECT_FALSE(states.take("not-a-state", now));
    EXPECT_EQ(states.size(), 0u);
}

TEST(LoginStates, ExpireAfterFiveMinutes) {
    LoginStates states;
    const auto now = LoginStates::Clock::time_point() + 1000h;
    LoginRequest request{"i", "h", "", "", "c", ""};
    auto early = states.begin(request, "b", now);
    auto late = states.begin(request, "b", now);
    ASSERT_TRUE(early && late);
    EXPECT_TRUE(states.take(early->first, now + 5min - 1ms));
    EXPECT_FALSE(states.take(late->first, now + 5min));
    // Expired ones are let go when new logins begin.
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(states.begin(request, "b", now));
    EXPECT_EQ(states.size(), 5u);
    ASSERT_TRUE(states.begin(request, "b", now + 6min));
    EXPECT_EQ(states.size(), 1u);
}

TEST(LoginStates, HoldAtMostTheirCapacityDroppingTheOldest) {
    LoginStates states(3);
    const auto now = LoginStates::Clock::time_point() + 1000h;
    LoginRequest request{"i", "h", "", "", "c", ""};
    std::vector<std::string> made;
    for (int i = 0; i < 5; ++i) made.push_back(states.begin(request, "b", now + i * 1s)->first);
    EXPECT_EQ(states.size(), 3u);
    EXPECT_FALSE(states.take(made[0], now + 10s));
    EXPECT_FALSE(states.take(made[1], now + 10s));
    EXPECT_TRUE(states.take(made[2], now + 10s));
    EXPECT_TRUE(states.take(made[4], now + 10s));
}

TEST(Nonces, EachIsUsedOnceUntilItsTokenExpiresPlusTheLeeway) {
    Nonces nonces;
    const auto now = Nonces::Clock::time_point() + 1000000h;
    const auto exp = now + 10min;
    EXPECT_TRUE(nonces.use("n-1", exp, now));
    EXPECT_FALSE(nonces.use("n-1", exp, now + 1s));
    EXPECT_TRUE(nonces.use("n-2", exp, now + 1s));
    EXPECT_FALSE(nonces.use("n-1", exp, exp + Nonces::leeway - 1s));
    // Once the token could no longer be accepted, its nonce is let go.
    EXPECT_TRUE(nonces.use("n-3", exp, exp + Nonces::leeway));
    EXPECT_EQ(nonces.size(), 1u);
}

TEST(Nonces, HoldAtMostTheirCapacity) {
    Nonces nonces(2);
    const auto now = Nonces::Clock::time_point() + 1000000h;
    EXPECT_TRUE(nonces.use("soon", now + 1min, now));
    EXPECT_TRUE(nonces.use("later", now + 9min, now));
    EXPECT_TRUE(nonces.use("latest", now + 5min, now));
    EXPECT_EQ(nonces.size(), 2u);
    EXPECT_FALSE(nonces.use("later", now + 9min, now));
    EXPECT_FALSE(nonces.use("latest", now + 5min, now));
}

}  // namespace
}  // namespace npserver::lti
