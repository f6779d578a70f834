// The platforms file: a whole registration read back, and each fault named by file and place.
#include "lti/registration.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace npserver::lti {
namespace {

const char* const twoPlatforms = R"({
  "https://moodle.example.edu": [
    {"client_id": "m-1", "auth_login_url": "https://moodle.example.edu/mod/lti/auth.php",
     "auth_token_url": "https://moodle.example.edu/mod/lti/token.php",
     "key_set_url": "https://moodle.example.edu/mod/lti/certs.php",
     "deployment_ids": ["1", "2"], "frame_origins": ["https://moodle.example.edu"]},
    {"client_id": "m-2", "auth_login_url": "https://moodle.example.edu/auth",
     "auth_token_url": "https://moodle.example.edu/token",
     "key_set_url": "https://moodle.example.edu/certs", "deployment_ids": ["7"],
     "default": true}
  ],
  "http://localhost:9001": [
    {"client_id": "test", "auth_login_url": "http://localhost:9001/auth?tenant=a",
     "auth_token_url": "http://127.0.0.1:9001/token", "key_set_url": "http://[::1]:9001/jwks",
     "deployment_ids": ["d"],
     "frame_origins": ["http://localhost:9001", "https://moodle.example.edu", "https://*.lms.example"]}
  ]
})";

TEST(Registrations, ReadsEveryPlatformAndClient) {
    std::string error;
    std::optional<Registrations> read = parseRegistrations(twoPlatforms, "platforms.json", error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(read->byIssuer.size(), 2u);
    const Client* moodle = read->find("https://moodle.example.edu", "m-1");
    ASSERT_NE(moodle, nullptr);
    EXPECT_EQ(moodle->authLoginUrl, "https://moodle.example.edu/mod/lti/auth.php");
    EXPECT_EQ(moodle->authTokenUrl, "https://moodle.example.edu/mod/lti/token.php");
    EXPECT_EQ(moodle->keySetUrl, "https://moodle.example.edu/mod/lti/certs.php");
    EXPECT_EQ(moodle->deploymentIds, (std::vector<std::string>{"1", "2"}));
    const Client* second = read->find("https://moodle.example.edu", "m-2");
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->frameOrigins.empty());
    EXPECT_EQ(read->find("http://localhost:9001", "test")->keySetUrl, "http://[::1]:9001/jwks");
    EXPECT_EQ(read->find("https://moodle.example.edu", "test"), nullptr);
    EXPECT_EQ(read->find("https://canvas.example.edu", "m-1"), nullptr);
    EXPECT_EQ(read->frameOrigins(),
              (std::vector<std::string>{"http://localhost:9001", "https://*.lms.example",
                                        "https://moodle.example.edu"}));
}

TEST(Registrations, ReadsTheFileAndNamesItWhenItCannot) {
    char folder[] = "/tmp/npserver-lti-reg-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::filesystem::path file = std::filesystem::path(folder) / "platforms.json";
    std::ofstream(file) << twoPlatforms;
    std::string error;
    EXPECT_TRUE(readRegistrations(file, error)) << error;
    std::filesystem::path missing = std::filesystem::path(folder) / "missing.json";
    EXPECT_FALSE(readRegistrations(missing, error));
    EXPECT_EQ(error, missing.string() + ": cannot be read (No such file or directory).");
    std::filesystem::remove_all(folder);
}

// A client with one field replaced (or removed, when value is empty).
std::string clientWith(const std::string& field, const std::string& value) {
    std::string fields[][2] = {{"client_id", R"("c-1")"},
                               {"auth_login_url", R"("https://lms.example/auth")"},
                               {"auth_token_url", R"("https://lms.example/token")"},
                               {"key_set_url", R"("https://lms.example/jwks")"},
                               {"deployment_ids", R"(["d-1"])"},
                               {"frame_origins", R"(["https://lms.example"])"}};
    std::string text = R"({"https://lms.example": [{)";
    bool first = true;
    for (auto& [name, given] : fields) {
        std::string shown = name == field ? value : given;
        if (shown.empty()) continue;
        text += (first ? "\"" : ", \"") + name + "\": " + shown;
        first = false;
    }
    if (field != "" &&
        std::none_of(std::begin(fields), std::end(fields), [&](auto& f) { return f[0] == field; }))
        text += ", \"" + field + "\": " + value;
    return text + "}]}";
}

TEST(Registrations, NamesTheFilePlaceAndFault) {
    const std::string client = "f.json: the platform \"https://lms.example\", client 1 (\"c-1\"): ";
    const std::string https =
        " must be an https URL (plain http only to a loopback address: 127.0.0.0/8, ::1, "
        "localhost).";
    struct Row {
        std::string text, error;
    } rows[] = {
        {"{\"a\": [}", "f.json: is not JSON: syntax error at line 1."},
        {"{\n\n \"a\": 1,\n}", "f.json: is not JSON: syntax error at line 4."},
        {"[]",
         "f.json: must hold a JSON object of the platforms' issuers, each with a list of "
         "clients."},
        {"{}", "f.json: names no platform."},
        {R"({"https://lms.example": {"client_id": "c-1"}})",
         "f.json: the platform \"https://lms.example\" must have a list ([...]) of one or more "
         "clients."},
        {R"({"https://lms.example": []})",
         "f.json: the platform \"https://lms.example\" must have a list ([...]) of one or more "
         "clients."},
        {R"({"https://lms.example": ["c-1"]})",
         "f.json: the platform \"https://lms.example\", client 1: must be a JSON object ({...})."},
        {clientWith("client_id", ""),
         "f.json: the platform \"https://lms.example\", client 1: \"client_id\" is missing."},
        {clientWith("client_id", "42"),
         "f.json: the platform \"https://lms.example\", client 1: \"client_id\" must be a string "
         "(in double quotes)."},
        {clientWith("client_id", R"("")"),
         "f.json: the platform \"https://lms.example\", client 1 (\"\"): \"client_id\" is empty."},
        {clientWith("auth_login_url", ""), client + "\"auth_login_url\" is missing."},
        {clientWith("auth_token_url", "[]"),
         client + "\"auth_token_url\" must be a string (in double quotes)."},
        {clientWith("key_set_url", R"("http://lms.example/jwks")"),
         client + "\"key_set_url\" (\"http://lms.example/jwks\")" + https},
        {clientWith("key_set_url", R"("http://localhost.evil.example/jwks")"),
         client + "\"key_set_url\" (\"http://localhost.evil.example/jwks\")" + https},
        {clientWith("key_set_url", R"("http://128.0.0.1/jwks")"),
         client + "\"key_set_url\" (\"http://128.0.0.1/jwks\")" + https},
        {clientWith("key_set_url", R"("ftp://lms.example/jwks")"),
         client + "\"key_set_url\" (\"ftp://lms.example/jwks\")" + https},
        {clientWith("auth_login_url", R"("lms.example/auth")"),
         client + "\"auth_login_url\" (\"lms.example/auth\") is not an absolute URL."},
        {clientWith("auth_login_url", R"("https://user:pw@lms.example/auth")"),
         client + "\"auth_login_url\" (\"https://user:pw@lms.example/auth\") must not hold a user "
                  "name or password."},
        {clientWith("auth_token_url", R"("https:///token")"),
         client + "\"auth_token_url\" (\"https:///token\") names no host."},
        {clientWith("deployment_ids", ""), client + "\"deployment_ids\" is missing."},
        {clientWith("deployment_ids", "[]"), client + "\"deployment_ids\" is an empty list."},
        {clientWith("deployment_ids", R"("d-1")"),
         client + "\"deployment_ids\" must be a list of strings."},
        {clientWith("deployment_ids", R"(["d-1", 2])"),
         client + "\"deployment_ids\" must be a list of strings, none empty."},
        {clientWith("frame_origins", R"("https://lms.example")"),
         client + "\"frame_origins\" must be a list of strings."},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(parseRegistrations(row.text, "f.json", error)) << row.text;
        EXPECT_EQ(error, row.error) << row.text;
    }
    std::string error;
    std::string one = clientWith("", "");
    std::string body = one.substr(one.find('[') + 1, one.rfind(']') - one.find('[') - 1);
    EXPECT_FALSE(parseRegistrations(R"({"https://lms.example": [)" + body + "," + body + "]}",
                                    "f.json", error));
    EXPECT_EQ(error,
              "f.json: the platform \"https://lms.example\", client 2 (\"c-1\"): the client "
              "id is named twice for this platform.");
}

TEST(Registrations, FrameOriginsAreOriginsAndNothingThatCouldBendAPolicy) {
    const char* accepted[] = {"https://lms.example",           "https://lms.example:8443",
                              "https://*.instructure.example", "http://localhost:9001",
                              "http://127.0.0.1:9001",         "http://[::1]:9001"};
    for (const char* origin : accepted) {
        std::string error;
        EXPECT_TRUE(parseRegistrations(
            clientWith("frame_origins", "[\"" + std::string(origin) + "\"]"), "f.json", error))
            << origin << ": " << error;
    }
    const char* refused[] = {
        "https://lms.example; script-src *",         // a second directive
        "https://lms.example https://evil.example",  // a second source
        "https://lms.example,https://evil.example",
        // Characters a host name may hold in a URL that would end or split a directive.
        "https://lms.example;sandbox", "https://a,b.example", "https://lms.example'",
        "https://a$b.example", "https://a(b).example", "'self'", "*", "https://lms.example/",
        "https://lms.example/path", "https://lms.example?x", "https://lms.example#x",
        "https://u@lms.example", "lms.example", "javascript://lms.example", "https://",
        "https://lms.*.example",
        "http://lms.example",  // plain http away from this machine
    };
    for (const char* origin : refused) {
        std::string error;
        std::string escaped;
        for (const char* c = origin; *c; ++c)
            escaped += *c == '"' ? std::string("\\\"") : std::string(1, *c);
        EXPECT_FALSE(parseRegistrations(clientWith("frame_origins", "[\"" + escaped + "\"]"),
                                        "f.json", error))
            << origin;
        EXPECT_NE(error.find("in \"frame_origins\", "), std::string::npos) << error;
    }
    std::string error;
    EXPECT_FALSE(parseRegistrations(clientWith("frame_origins", R"(["https://a.example\"b"])"),
                                    "f.json", error));
    EXPECT_NE(error.find("is not an origin"), std::string::npos) << error;
}

TEST(Registrations, LoopbackHostsAreThoseOfThisMachineOnly) {
    struct Row {
        const char* host;
        bool loopback;
    } rows[] = {{"localhost", true},          {"LocalHost", true}, {"127.0.0.1", true},
                {"127.255.3.4", true},        {"[::1]", true},     {"128.0.0.1", false},
                {"10.0.0.1", false},          {"[::2]", false},    {"localhost.example", false},
                {"127.0.0.1.example", false}, {"::1", false},      {"", false},
                {"0.0.0.0", false},           {"[::]", false},     {"[::ffff:127.0.0.1]", false},
                {"126.255.255.255", false}};
    for (const Row& row : rows) EXPECT_EQ(isLoopbackHost(row.host), row.loopback) << row.host;
}

}  // namespace
}  // namespace npserver::lti
