// The server's LTI routes as the server itself gives them, without a platform: where LTI may
// run at all, the tool's key set, the login's redirect and cookie, the pages a platform may
// frame, and a launch refused before anything is made. Whole launches from a platform are the
// browser test's (browser/lti_test.mjs).
#include <sys/stat.h>

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <fstream>

#include "server_fixture.h"

namespace pagetest {
namespace {

namespace json = boost::json;

constexpr const char* kPlatforms = R"({"https://lms.example": [{
  "client_id": "tool-1",
  "auth_login_url": "https://lms.example/auth?site=7",
  "auth_token_url": "https://lms.example/token",
  "key_set_url": "https://lms.example/jwks",
  "deployment_ids": ["dep-1"],
  "frame_origins": ["https://lms.example"]}]})";

class LtiSideTest : public ServerTest {
  protected:
    std::string platformsFile(const std::string& text = kPlatforms) {
        const fs::path file = root_ / "platforms.json";
        std::ofstream(file) << text;
        return file.string();
    }
    void startWithLti() { start({"--lti-platforms", platformsFile()}); }

    HttpAnswer get(const std::string& target) {
        return httpRequest(io_, port_, http::verb::get, target);
    }
    HttpAnswer postForm(const std::string& target, const std::string& body,
                        const std::string& cookie = {}) {
        http::request<http::string_body> req(http::verb::post, target, 11);
        req.set(http::field::content_type, "application/x-www-form-urlencoded");
        if (!cookie.empty()) req.set(http::field::cookie, cookie);
        req.body() = body;
        req.prepare_payload();
        return httpExchange(io_, port_, std::move(req));
    }
    // The sources a policy's frame-ancestors names.
    static std::string frameAncestors(const std::string& csp) {
        const size_t at = csp.find("frame-ancestors ");
        if (at == std::string::npos) return {};
        const size_t from = at + std::string("frame-ancestors ").size();
        return csp.substr(from, csp.find(';', from) - from);
    }
};

TEST_F(LtiSideTest, OverPlainHttpItRunsOnlyOnALoopbackAddress) {
    const Refusal refused =
        refusedStart({"--address", "0.0.0.0", "--lti-platforms", platformsFile()});
    EXPECT_EQ(refused.status, 2) << refused.said;
    EXPECT_NE(refused.said.find("LTI runs behind the TLS proxy (behind-tls) or, for tests, on a "
                                "loopback address; this server listens on 0.0.0.0"),
              std::string::npos)
        << refused.said;
    // Nothing of the tool's was made.
    EXPECT_FALSE(fs::exists(data_ / ".lti-keys"));
}

TEST_F(LtiSideTest, APlatformsFileItCannotUseStopsTheStartNamingTheFile) {
    const std::string file = platformsFile(R"({"https://lms.example": [{"client_id": "tool-1"}]})");
    const Refusal refused = refusedStart({"--lti-platforms", file});
    EXPECT_EQ(refused.status, 2) << refused.said;
    EXPECT_NE(refused.said.find(file), std::string::npos) << refused.said;
    EXPECT_NE(refused.said.find("auth_login_url"), std::string::npos) << refused.said;
}

TEST_F(LtiSideTest, WithoutPlatformsThereAreNoLtiRoutes) {
    start();
    for (const char* target : {"/lti/jwks", "/lti/login?iss=x&login_hint=y", "/lti/student"})
        EXPECT_EQ(get(target).status, 404) << target;
}

TEST_F(LtiSideTest, TheKeySetHoldsThePublicKeyMadeAtTheFirstStartAndKeptAcrossStarts) {
    startWithLti();
    const HttpAnswer first = get("/lti/jwks");
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(first.contentType, "application/json");
    const json::value set = json::parse(first.body);
    const json::array& keys = set.at("keys").as_array();
    ASSERT_EQ(keys.size(), 1u) << first.body;
    const json::object& key = keys[0].as_object();
    EXPECT_EQ(key.at("kty"), "RSA");
    EXPECT_EQ(key.at("alg"), "RS256");
    EXPECT_EQ(key.at("use"), "sig");
    EXPECT_FALSE(key.at("kid").as_string().empty());
    EXPECT_FALSE(key.at("n").as_string().empty());
    // The private parts never leave the server.
    for (const char* secret : {"d", "p", "q", "dp", "dq", "qi"})
        EXPECT_FALSE(key.contains(secret)) << secret;
    // The private key is the service's alone.
    bool privateKeyFound = false;
    for (const fs::directory_entry& e : fs::directory_iterator(data_ / ".lti-keys")) {
        struct stat st {};
        ASSERT_EQ(::lstat(e.path().c_str(), &st), 0);
        if (e.path().extension() == ".pem") {
            privateKeyFound = true;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << e.path();
        }
    }
    EXPECT_TRUE(privateKeyFound);
    stopServer(SIGTERM);
    startWithLti();
    EXPECT_EQ(json::parse(get("/lti/jwks").body).at("keys").at(0).at("kid"), key.at("kid"));
}

TEST_F(LtiSideTest, TheLoginRedirectsToThePlatformWithAFreshStateBoundToTheBrowser) {
    startWithLti();
    const HttpAnswer missing = get("/lti/login");
    EXPECT_EQ(missing.status, 400);
    EXPECT_NE(missing.body.find("iss"), std::string::npos) << missing.body;

    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const std::string login =
        "/lti/login?iss=https%3A%2F%2Flms.example&login_hint=u-17"
        "&target_link_uri=" +
        own + "%2Flti%2Flaunch&lti_message_hint=m-3&client_id=tool-1";
    std::vector<std::string> states;
    for (int i = 0; i < 2; ++i) {
        const HttpAnswer a = get(login);
        ASSERT_EQ(a.status, 302) << a.body;
        const std::string location = a.field("Location");
        ASSERT_TRUE(location.starts_with("https://lms.example/auth?")) << location;
        const auto url = boost::urls::parse_uri(location);
        ASSERT_TRUE(url) << location;
        std::map<std::string, std::string> params;
        for (auto p : url->params()) params[p.key] = p.value;
        EXPECT_EQ(params["site"], "7");
        EXPECT_EQ(params["scope"], "openid");
        EXPECT_EQ(params["response_type"], "id_token");
        EXPECT_EQ(params["response_mode"], "form_post");
        EXPECT_EQ(params["prompt"], "none");
        EXPECT_EQ(params["client_id"], "tool-1");
        EXPECT_EQ(params["redirect_uri"], own + "/lti/launch");
        EXPECT_EQ(params["login_hint"], "u-17");
        EXPECT_EQ(params["lti_message_hint"], "m-3");
        EXPECT_GE(params["state"].size(), 32u);
        EXPECT_GE(params["nonce"].size(), 32u);
        EXPECT_NE(params["state"], params["nonce"]);
        states.push_back(params["state"]);
        // Sent on the platform's cross-site post, kept in a frame of another site, never to a
        // script.
        const std::string cookie = a.field("Set-Cookie");
        EXPECT_TRUE(cookie.starts_with("npsuite_lti=")) << cookie;
        for (const char* attribute :
             {"; Path=/lti", "; HttpOnly", "; Secure", "; SameSite=None", "; Partitioned"})
            EXPECT_NE(cookie.find(attribute), std::string::npos) << attribute << ": " << cookie;
    }
    EXPECT_NE(states[0], states[1]);

    // The redirect names the tool by the Host given: one the server does not answer to is refused.
    http::request<http::string_body> rebound(http::verb::get, login, 11);
    rebound.set(http::field::host, "evil.example:" + std::to_string(port_));
    EXPECT_EQ(httpExchange(io_, port_, std::move(rebound)).status, 400);

    const HttpAnswer unknown = get("/lti/login?iss=https%3A%2F%2Fother.example&login_hint=u");
    EXPECT_EQ(unknown.status, 400);
    EXPECT_NE(unknown.body.find("other.example"), std::string::npos) << unknown.body;
}

TEST_F(LtiSideTest, ALaunchWithoutItsLoginIsRefusedAndMakesNothing) {
    startWithLti();
    struct Case {
        std::string body, cookie, says;
    } cases[] = {
        {"state=s", "", "no id_token"},
        {"id_token=a.b.c&state=never-given", "npsuite_lti=x", "state is unknown"},
    };
    for (const Case& c : cases) {
        const HttpAnswer a = postForm("/lti/launch", c.body, c.cookie);
        EXPECT_EQ(a.status, 400) << c.body;
        EXPECT_NE(a.body.find(c.says), std::string::npos) << a.body;
        EXPECT_EQ(a.contentType, "text/html; charset=utf-8");
    }
    // A state given to one browser is refused to another, and is gone after that one try.
    const HttpAnswer login = get("/lti/login?iss=https%3A%2F%2Flms.example&login_hint=u");
    ASSERT_EQ(login.status, 302);
    const std::string location = login.field("Location");
    const auto url = boost::urls::parse_uri(location);
    ASSERT_TRUE(url);
    const std::string state = (*url->params().find("state")).value;
    const HttpAnswer other =
        postForm("/lti/launch", "id_token=a.b.c&state=" + state, "npsuite_lti=another-browser");
    EXPECT_EQ(other.status, 400);
    EXPECT_NE(other.body.find("did not come from the browser"), std::string::npos) << other.body;
    const std::string own =
        login.field("Set-Cookie").substr(0, login.field("Set-Cookie").find(';'));
    const HttpAnswer again = postForm("/lti/launch", "id_token=a.b.c&state=" + state, own);
    EXPECT_NE(again.body.find("state is unknown, used already or expired"), std::string::npos)
        << again.body;
    EXPECT_FALSE(fs::exists(data_ / "courses"));
    EXPECT_EQ(get("/lti/launch").status, 405);
}

TEST_F(LtiSideTest, OnlyThePagesOfALaunchMayBeFramedByThePlatform) {
    startWithLti();
    const HttpAnswer student = get("/lti/student");
    EXPECT_EQ(student.status, 200);
    EXPECT_EQ(frameAncestors(student.csp), "https://lms.example");
    const HttpAnswer refused = postForm("/lti/launch", "state=s");
    EXPECT_EQ(frameAncestors(refused.csp), "https://lms.example");
    for (const char* target : {"/", "/instructor", "/page.js"})
        EXPECT_EQ(frameAncestors(get(target).csp), "'none'") << target;
}

}  // namespace
}  // namespace pagetest
