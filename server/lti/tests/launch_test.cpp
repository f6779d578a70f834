// The launch's checks: a table of refused tokens, each with the words that say what went
// wrong, an accepted launch with every field the tool takes, and the roles.
#include "lti/launch.h"

#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>
#include <functional>

#include "test_tokens.h"

namespace npserver::lti {
namespace {

namespace json = boost::json;
using namespace testing;
using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// The IMS names of the claims, spelled here as platforms send them (the literals join).
const std::string ims =
    "https://purl.imsglobal.org/sp"
    "ec/";
const std::string lti = ims + "lti/claim/";
const std::string membership = "http://purl.imsglobal.org/vocab/lis/v2/membership#";
const std::string issuer = "https://platform.example";

const char* const platformsFile = R"({
  "https://platform.example": [
    {"client_id": "tool-1", "auth_login_url": "https://platform.example/auth",
     "auth_token_url": "https://platform.example/token",
     "key_set_url": "https://platform.example/jwks", "deployment_ids": ["dep-1", "dep-2"]},
    {"client_id": "tool-2", "auth_login_url": "https://platform.example/auth",
     "auth_token_url": "https://platform.example/token",
     "key_set_url": "https://platform.example/jwks", "deployment_ids": ["dep-9"]}
  ],
  "https://other.example": [
    {"client_id": "tool-1", "auth_login_url": "https://other.example/auth",
     "auth_token_url": "https://other.example/token",
     "key_set_url": "https://other.example/jwks", "deployment_ids": ["dep-1"]}
  ]
})";

int64_t secondsOf(SystemClock::time_point time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

class LaunchCheckTest : public WithTwoKeys {
  protected:
    void SetUp() override {
        std::string error;
        registrations = *parseRegistrations(platformsFile, "platforms.json", error);
        pending = {"nonce-1", issuer, "tool-1", "browser-1", LoginStates::Clock::now() + 5min};
    }

    // A launch that passes every check, as a Learner of a course.
    json::object claims() const {
        return {{"iss", issuer},
                {"aud", "tool-1"},
                {"sub", "user-7"},
                {"exp", secondsOf(now + 5min)},
                {"iat", secondsOf(now - 10s)},
                {"nonce", "nonce-1"},
                {"name", "Ada Lovelace"},
                {lti + "deployment_id", "dep-1"},
                {lti + "message_type", "LtiResourceLinkRequest"},
                {lti + "version", "1.3.0"},
                {lti + "roles", json::array{membership + "Learner"}},
                {lti + "context", {{"id", "course-42"}, {"title", "Marketing 101"}}},
                {lti + "resource_link", {{"id", "link-3"}, {"title", "Conlab"}}},
                {lti + "custom", {{"program", "conlab"}}}};
    }
    json::object header() const { return {{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "pk"}}; }
    std::string token(const json::object& claimSet) const {
        return signedRs256(header(), claimSet, *platform);
    }
    LaunchCheck check(const std::string& idToken) {
        return checkLaunch(idToken, registrations, publicOf(*platform, "pk"), pending, nonces, now);
    }

    Registrations registrations;
    LoginStates::Pending pending;
    Nonces nonces;
    const SystemClock::time_point now = SystemClock::time_point(1798000000s);
};

TEST_F(LaunchCheckTest, AcceptsAGoodLaunchAndTakesEachField) {
    json::object full = claims();
    full[ims + "lti-ags/claim/endpoint"] = {
        {"scope", json::array{ims + "lti-ags/scope/lineitem", ims + "lti-ags/scope/score"}},
        {"lineitems", "https://platform.example/api/lineitems"},
        {"lineitem", "https://platform.example/api/lineitems/5?type=x"}};
    full[ims + "lti-nrps/claim/namesroleservice"] = {
        {"context_memberships_url", "https://platform.example/api/members"},
        {"service_versions", json::array{"2.0"}}};
    LaunchCheck checked = check(token(full));
    ASSERT_TRUE(checked.launch) << checked.error;
    const Launch& launch = *checked.launch;
    EXPECT_EQ(checked.error, "");
    EXPECT_EQ(launch.issuer, issuer);
    EXPECT_EQ(launch.clientId, "tool-1");
    EXPECT_EQ(launch.deploymentId, "dep-1");
    EXPECT_EQ(launch.subject, "user-7");
    EXPECT_EQ(launch.name, "Ada Lovelace");
    EXPECT_EQ(launch.contextId, "course-42");
    EXPECT_EQ(launch.contextTitle, "Marketing 101");
    EXPECT_EQ(launch.resourceLinkId, "link-3");
    EXPECT_TRUE(launch.learner);
    EXPECT_FALSE(launch.staff);
    EXPECT_EQ(launch.program, "conlab");
    EXPECT_EQ(launch.lineItem, "https://platform.example/api/lineitems/5?type=x");
    EXPECT_TRUE(launch.mayPostScores);
    EXPECT_EQ(launch.membershipsUrl, "https://platform.example/api/members");
}

TEST_F(LaunchCheckTest, TakesWhatALaunchMayLeaveOut) {
    json::object bare = claims();
    for (const std::string& name : {std::string("name"), lti + "context", lti + "resource_link",
                                    lti + "roles", lti + "custom"})
        bare.erase(name);
    bare["given_name"] = "Ada";
    bare["family_name"] = "Lovelace";
    bare[ims + "lti-ags/claim/endpoint"] = {
        {"scope", json::array{ims + "lti-ags/scope/result.readonly"}}};
    LaunchCheck checked = check(token(bare));
    ASSERT_TRUE(checked.launch) << checked.error;
    EXPECT_EQ(checked.launch->name, "Ada Lovelace");
    EXPECT_EQ(checked.launch->program, "menu");
    EXPECT_EQ(checked.launch->contextId, "");
    EXPECT_FALSE(checked.launch->learner || checked.launch->staff);
    EXPECT_EQ(checked.launch->lineItem, "");
    EXPECT_FALSE(checked.launch->mayPostScores);
    EXPECT_EQ(checked.launch->membershipsUrl, "");

    struct Row {
        std::vector<std::pair<const char*, const char*>> names;
        std::string shown;
    } names[] = {{{{"given_name", "Ada"}}, "Ada"},
                 {{{"family_name", "Lovelace"}}, "Lovelace"},
                 {{{"name", ""}, {"given_name", "Ada"}, {"family_name", "L"}}, "Ada L"},
                 {{}, ""}};
    for (const Row& row : names) {
        json::object claimSet = claims();
        claimSet.erase("name");
        claimSet["nonce"] = pending.nonce = "nonce-" + row.shown;
        for (auto [name, value] : row.names) claimSet[name] = value;
        LaunchCheck named = check(token(claimSet));
        ASSERT_TRUE(named.launch) << named.error;
        EXPECT_EQ(named.launch->name, row.shown);
    }
}

TEST_F(LaunchCheckTest, TakesSeveralAudiencesWithTheAuthorizedPartyAndTheClocksLeeway) {
    struct Row {
        const char* what;
        std::function<void(json::object&)> change;
    } rows[] = {
        {"aud a list of one", [](json::object& c) { c["aud"] = json::array{"tool-1"}; }},
        {"several aud with azp",
         [](json::object& c) {
             c["aud"] = json::array{"someone-else", "tool-1"};
             c["azp"] = "tool-1";
         }},
        {"expired within the leeway", [this](json::object& c) { c["exp"] = secondsOf(now - 59s); }},
        {"issued ahead within the leeway",
         [this](json::object& c) { c["iat"] = secondsOf(now + 59s); }},
        {"times as decimals",
         [this](json::object& c) {
             c["exp"] = static_cast<double>(secondsOf(now + 60s)) + 0.5;
             c["iat"] = static_cast<double>(secondsOf(now)) - 0.5;
         }},
    };
    int n = 0;
    for (const Row& row : rows) {
        json::object claimSet = claims();
        row.change(claimSet);
        claimSet["nonce"] = pending.nonce = "nonce-" + std::to_string(++n);
        LaunchCheck checked = check(token(claimSet));
        EXPECT_TRUE(checked.launch) << row.what << ": " << checked.error;
    }
}

TEST_F(LaunchCheckTest, RefusesEachFaultSayingWhatWentWrong) {
    using Change = std::function<void(json::object&)>;
    auto claimsWith = [this](const Change& change) {
        json::object claimSet = claims();
        change(claimSet);
        return claimSet;
    };
    auto tokenWith = [&](const Change& change) { return token(claimsWith(change)); };
    json::object noneHeader = header(), hsHeader = header();
    noneHeader["alg"] = "none";
    hsHeader["alg"] = "HS256";
    struct Row {
        const char* what;
        std::string idToken;
        std::vector<std::string> words;
    } rows[] = {
        {"a key not the platform's",
         signedRs256(header(), claims(), *stranger),
         {"launch's token was not signed with the key \"pk\"", "key_set_url"}},
        {"alg none",
         unsignedToken(noneHeader, claims()),
         {"The launch's token is not signed (algorithm none); this tool accepts RS256 only."}},
        {"HS256 keyed with the public key's bytes",
         signedHs256(hsHeader, claims(), platform->publicPem),
         {"The launch's token is signed with the algorithm HS256; this tool accepts RS256 "
          "only."}},
        {"wrong aud",
         tokenWith([](json::object& c) { c["aud"] = "someone-else"; }),
         {"meant for the client \"someone-else\" (aud)",
          "not registered for "
          "https://platform.example"}},
        {"several aud without azp",
         tokenWith([](json::object& c) {
             c["aud"] = json::array{"tool-1", "tool-2"};
         }),
         {"several audiences (aud) and no authorized party (azp)"}},
        {"azp not among aud",
         tokenWith([](json::object& c) {
             c["aud"] = json::array{"tool-1", "x"};
             c["azp"] = "tool-2";
         }),
         {"authorized party (azp) \"tool-2\" is not among its audiences"}},
        {"no aud", tokenWith([](json::object& c) { c.erase("aud"); }), {"no audience (aud)"}},
        {"wrong iss",
         tokenWith([](json::object& c) { c["iss"] = "https://evil.example"; }),
         {"issuer (iss) \"https://evil.example\"", "not registered in the platforms file"}},
        {"no iss", tokenWith([](json::object& c) { c.erase("iss"); }), {"no issuer (iss)"}},
        {"expired",
         tokenWith([this](json::object& c) { c["exp"] = secondsOf(now - 61s); }),
         {"expired at", "Check the clocks"}},
        {"no exp", tokenWith([](json::object& c) { c.erase("exp"); }), {"no expiry time (exp)"}},
        {"exp a string",
         tokenWith([this](json::object& c) { c["exp"] = std::to_string(secondsOf(now + 5min)); }),
         {"no expiry time (exp)"}},
        {"iat in the future",
         tokenWith([this](json::object& c) { c["iat"] = secondsOf(now + 61s); }),
         {"issued in the future", "Check the clocks"}},
        {"no iat", tokenWith([](json::object& c) { c.erase("iat"); }), {"no issue time (iat)"}},
        {"nonce not the login's",
         tokenWith([](json::object& c) { c["nonce"] = "nonce-2"; }),
         {"nonce is not the one of the login"}},
        {"no nonce", tokenWith([](json::object& c) { c.erase("nonce"); }), {"has no nonce"}},
        {"a login for another client",
         tokenWith([](json::object& c) {
             c["aud"] = "tool-2";
             c[lti + "deployment_id"] = "dep-9";
         }),
         {"launch comes from client \"tool-2\"", "its login was for client \"tool-1\""}},
        {"a login for another platform",
         tokenWith([](json::object& c) { c["iss"] = "https://other.example"; }),
         {"its login was for client \"tool-1\" of \"https://platform.example\""}},
        {"deployment not registered",
         tokenWith([](json::object& c) { c[lti + "deployment_id"] = "dep-9"; }),
         {"The deployment id \"dep-9\" is not registered for client \"tool-1\" of "
          "https://platform.example in the platforms file."}},
        {"no deployment",
         tokenWith([](json::object& c) { c.erase(lti + "deployment_id"); }),
         {"no deployment id"}},
        {"wrong message type",
         tokenWith([](json::object& c) { c[lti + "message_type"] = "LtiDeepLinkingRequest"; }),
         {"message type is \"LtiDeepLinkingRequest\"", "LtiResourceLinkRequest only"}},
        {"no message type",
         tokenWith([](json::object& c) { c.erase(lti + "message_type"); }),
         {"message type is missing"}},
        {"wrong version",
         tokenWith([](json::object& c) { c[lti + "version"] = "1.1"; }),
         {"LTI version is \"1.1\"", "1.3.0 only"}},
        {"no sub", tokenWith([](json::object& c) { c.erase("sub"); }), {"names no user (sub)"}},
        {"empty sub", tokenWith([](json::object& c) { c["sub"] = ""; }), {"names no user (sub)"}},
        {"bad custom program",
         tokenWith([](json::object& c) {
             c[lti + "custom"] = {{"program", "Conlab"}};
         }),
         {"custom parameter program is \"Conlab\"", "menu, forecast or conlab"}},
        {"custom program not a text",
         tokenWith([](json::object& c) {
             c[lti + "custom"] = {{"program", 1}};
         }),
         {"custom parameter program is not a text"}},
        {"context not an object",
         tokenWith([](json::object& c) { c[lti + "context"] = "c"; }),
         {"claim " + lti + "context is not a JSON object"}},
        {"roles not a list of strings",
         tokenWith([](json::object& c) { c[lti + "roles"] = json::array{1}; }),
         {"roles (claim " + lti + "roles) are not a list of strings"}},
        {"not a token", "not-a-token", {"compact form"}},
    };
    for (const Row& row : rows) {
        LaunchCheck checked = check(row.idToken);
        EXPECT_FALSE(checked.launch) << row.what;
        for (const std::string& word : row.words)
            EXPECT_NE(checked.error.find(word), std::string::npos)
                << row.what << ": \"" << checked.error << "\" lacks \"" << word << "\"";
    }
    // None of the refused launches used up the login's nonce.
    EXPECT_TRUE(check(token(claims())).launch);
}

TEST_F(LaunchCheckTest, RefusesAReplayedNonce) {
    std::string idToken = token(claims());
    LaunchCheck first = check(idToken);
    ASSERT_TRUE(first.launch) << first.error;
    LaunchCheck again = check(idToken);
    EXPECT_FALSE(again.launch);
    EXPECT_EQ(again.error,
              "The launch's nonce has been used before: the launch was replayed. Start it again "
              "from the platform.");
}

TEST_F(LaunchCheckTest, KeyNeededNamesTheClientAndKid) {
    std::string error;
    std::optional<KeyNeed> need = keyNeeded(token(claims()), registrations, error);
    ASSERT_TRUE(need) << error;
    EXPECT_EQ(need->client, registrations.find(issuer, "tool-1"));
    EXPECT_EQ(need->kid, "pk");
    json::object toOther = claims();
    toOther["aud"] = json::array{"tool-1", "tool-2"};
    toOther["azp"] = "tool-2";
    need = keyNeeded(signedRs256({{"alg", "RS256"}}, toOther, *stranger), registrations, error);
    ASSERT_TRUE(need) << error;
    EXPECT_EQ(need->client, registrations.find(issuer, "tool-2"));
    EXPECT_EQ(need->kid, "");
    json::object unknown = claims();
    unknown["iss"] = "https://evil.example";
    EXPECT_FALSE(keyNeeded(token(unknown), registrations, error));
    EXPECT_NE(error.find("not registered"), std::string::npos) << error;
    EXPECT_FALSE(keyNeeded("a.b.c", registrations, error));
    EXPECT_NE(error.find("compact form"), std::string::npos) << error;
}

TEST(ContextRoles, StaffAreTheCoursesInstructorsAssistantsAndAdministrators) {
    const std::string instructorSub =
        "http://purl.imsglobal.org/vocab/lis/v2/membership/Instructor#";
    const std::string learnerSub = "http://purl.imsglobal.org/vocab/lis/v2/membership/Learner#";
    const std::string institution = "http://purl.imsglobal.org/vocab/lis/v2/institution/person#";
    const std::string system = "http://purl.imsglobal.org/vocab/lis/v2/system/person#";
    struct Row {
        std::vector<std::string> roles;
        bool learner, staff;
    } rows[] = {
        {{membership + "Learner"}, true, false},
        {{learnerSub + "GuestLearner"}, true, false},
        {{"Learner"}, true, false},
        {{membership + "Instructor"}, false, true},
        {{"Instructor"}, false, true},
        {{instructorSub + "TeachingAssistant"}, false, true},
        {{membership + "TeachingAssistant"}, false, true},
        {{membership + "Administrator"}, false, true},
        {{institution + "Administrator"}, false, false},
        {{institution + "Instructor", institution + "Student"}, false, false},
        {{system + "Administrator"}, false, false},
        {{membership + "Mentor", membership + "ContentDeveloper"}, false, false},
        {{membership + "Learner", instructorSub + "TeachingAssistant"}, true, true},
        {{institution + "Administrator", membership + "Learner"}, true, false},
        {{"http://purl.imsglobal.org/vocab/lis/v2/membership#Instructorish"}, false, false},
        {{"https://purl.imsglobal.org/vocab/lis/v2/membership#Instructor"}, false, false},
        {{}, false, false},
    };
    for (const Row& row : rows) {
        Roles roles = contextRoles(row.roles);
        std::string shown = row.roles.empty() ? "(none)" : row.roles.front();
        EXPECT_EQ(roles.learner, row.learner) << shown;
        EXPECT_EQ(roles.staff, row.staff) << shown;
    }
}

}  // namespace
}  // namespace npserver::lti
