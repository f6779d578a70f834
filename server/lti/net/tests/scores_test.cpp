// Scores to a platform's gradebook: the client-credentials token and its assertion (checked
// with OpenSSL against the tool's test key), the score's URL and body, retries of 5xx answers,
// 4xx refusals kept as failed, the outbox across a restart, and what a crash may leave there.
#include "lti/net/scores.h"

#include <gtest/gtest.h>

#include <boost/url/parse_query.hpp>
#include <deque>
#include <fstream>
#include <regex>

#include "test_platform.h"

namespace npserver::lti {
namespace {

using namespace nettest;
namespace fs = std::filesystem;
namespace json = boost::json;
using Kind = ScoreState::Kind;

std::string path(const HttpRequest& request) {
    const std::string target(request.target());
    return target.substr(0, target.find('?'));
}

std::string text(const json::value& value) {
    return value.is_string() ? std::string(value.as_string()) : "(not a string)";
}

struct ScoresTest : ::testing::Test {
    ScoresTest() {
        platform.handler = [this](const HttpRequest& request) {
            if (path(request) == "/token") {
                const int status = next(tokenStatuses);
                if (status != 200) return respond(status, "token refused");
                ++tokensIssued;
                return respond(200, json::serialize(json::object{
                                        {"access_token", "token-" + std::to_string(tokensIssued)},
                                        {"token_type", "Bearer"},
                                        {"expires_in", 3600}}));
            }
            if (path(request).ends_with("/scores")) {
                const int status = next(scoreStatuses);
                return respond(status, status >= 400 ? R"({"error":"invalid user"})" : "");
            }
            return respond(404, "no such endpoint");
        };
        scores = make();
    }
    static int next(std::deque<int>& statuses) {
        if (statuses.empty()) return 200;
        const int status = statuses.front();
        statuses.pop_front();
        return status;
    }
    std::unique_ptr<Scores> make(std::chrono::milliseconds backoff = 5ms) {
        auto made = std::make_unique<Scores>(
            io, client, outbox,
            [this](const json::object& claims) {
                return nettest::signRs256(toolKey, "tool-1", claims);
            },
            [this](const std::string& line) { logged.push_back(line); });
        made->setBackoff(backoff, 4 * backoff);
        return made;
    }
    Score score(const std::string& student, double given,
                const std::string& lineItem = "/lineitems/7") const {
        Score made;
        made.studentFolder = "courses/marketing-0123456789abcdef/students/" + student;
        made.issuer = "https://platform.example";
        made.clientId = "client-9";
        made.tokenUrl = platform.url("/token");
        made.lineItem = platform.url(lineItem);
        made.userId = "sub-" + student;
        made.comment = "Tier 2";
        made.scoreGiven = given;
        return made;
    }
    bool reaches(const Score& of, Kind kind) {
        return runUntil(io, [&] { return scores->state(of.studentFolder).kind == kind; });
    }
    std::vector<std::string> waitingFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outbox))
            if (entry.path().extension() == ".json") names.push_back(entry.path().filename());
        return names;
    }
    std::vector<const HttpRequest*> scorePosts() const {
        std::vector<const HttpRequest*> posts;
        for (const auto& request : platform.requests)
            if (path(request).ends_with("/scores")) posts.push_back(&request);
        return posts;
    }
    static json::object body(const HttpRequest* request) {
        return json::parse(request->body()).as_object();
    }
    // A score left waiting on disk: its post answered 503, its next try an hour away.
    void leaveWaiting(const Score& waiting) {
        scores = make(1h);
        scoreStatuses = {503};
        scores->post(waiting);
        ASSERT_TRUE(
            runUntil(io, [&] { return scorePosts().size() == 1 && scoreStatuses.empty(); }));
        runUntil(io, [&] {
            return scores->state(waiting.studentFolder).detail.find("503") != std::string::npos;
        });
        scores.reset();
    }

    net::io_context io;
    TestPlatform platform{io, std::nullopt};
    HttpClient client{io, ""};
    TempFolder folder;
    fs::path outbox = folder.path() / ".lti-scores";
    Key toolKey = testRsaKey(3);
    std::vector<std::string> logged;
    std::deque<int> tokenStatuses, scoreStatuses;
    int tokensIssued = 0;
    std::unique_ptr<Scores> scores;
};

TEST_F(ScoresTest, AsksForATokenWithAnAssertionSignedByTheTool) {
    const Score eve = score("eve", 87.5);
    scores->post(eve);
    ASSERT_TRUE(reaches(eve, Kind::Sent));
    ASSERT_EQ(platform.count("/token"), 1);
    const HttpRequest& request = platform.requests.front();
    EXPECT_EQ(request.method(), http::verb::post);
    EXPECT_EQ(request[http::field::content_type], "application/x-www-form-urlencoded");
    std::map<std::string, std::string> form;
    auto query = boost::urls::parse_query(request.body());
    ASSERT_TRUE(query);
    for (const auto& param : *query) form[param.key.decode()] = param.value.decode();
    EXPECT_EQ(form.size(), 4u);
    EXPECT_EQ(form["grant_type"], "client_credentials");
    EXPECT_EQ(form["client_assertion_type"],
              "urn:ietf:params:oauth:client-assertion-type:jwt-bearer");
    EXPECT_EQ(form["scope"],
              "https://purl.imsglobal.org/sp"
              "ec/lti-ags/scope/score");
    const auto claims = nettest::verifyRs256(form["client_assertion"], toolKey);
    ASSERT_TRUE(claims) << form["client_assertion"];
    EXPECT_FALSE(nettest::verifyRs256(form["client_assertion"], testRsaKey(4)));
    EXPECT_EQ(claims->at("iss"), "client-9");
    EXPECT_EQ(claims->at("sub"), "client-9");
    EXPECT_EQ(text(claims->at("aud")), platform.url("/token"));
    ASSERT_TRUE(claims->at("jti").is_string());
    EXPECT_GE(claims->at("jti").as_string().size(), 16u);
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::int64_t iat = claims->at("iat").to_number<std::int64_t>();
    EXPECT_LE(std::abs(iat - now), 60);
    EXPECT_EQ(claims->at("exp").to_number<std::int64_t>(), iat + 300);
}

TEST_F(ScoresTest, PostsTheScoreToTheLineItemsScoresUrlWithTheCachedToken) {
    const struct {
        std::string student, lineItem, target;
    } cases[] = {
        {"ann", "/lineitems/7", "/lineitems/7/scores"},
        {"bob", "/lineitems/7?type_id=3&x=a%20b", "/lineitems/7/scores?type_id=3&x=a%20b"},
        {"cat", "/context/4/lineitems/", "/context/4/lineitems/scores"},
    };
    const std::regex iso8601(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lineItem);
        const Score sent = score(c.student, 87.5, c.lineItem);
        scores->post(sent);
        ASSERT_TRUE(reaches(sent, Kind::Sent));
        const HttpRequest* post = scorePosts().back();
        EXPECT_EQ(post->method(), http::verb::post);
        EXPECT_EQ(post->target(), c.target);
        EXPECT_EQ((*post)[http::field::content_type], "application/vnd.ims.lis.v1.score+json");
        EXPECT_EQ((*post)[http::field::authorization], "Bearer token-1");
        const json::object got = body(post);
        EXPECT_EQ(got.size(), 7u) << json::serialize(got);
        EXPECT_EQ(text(got.at("userId")), "sub-" + c.student);
        EXPECT_EQ(got.at("scoreGiven").to_number<double>(), 87.5);
        EXPECT_EQ(got.at("scoreMaximum").to_number<double>(), 150);
        EXPECT_NE(post->body().find(R"("scoreMaximum":150,)"), std::string::npos) << post->body();
        EXPECT_EQ(got.at("activityProgress"), "Completed");
        EXPECT_EQ(got.at("gradingProgress"), "FullyGraded");
        EXPECT_EQ(got.at("comment"), "Tier 2");
        const std::string timestamp(got.at("timestamp").as_string());
        EXPECT_TRUE(std::regex_match(timestamp, iso8601)) << timestamp;
        EXPECT_EQ(scores->state(sent.studentFolder).detail, "87.5 of 150, " + timestamp);
    }
    EXPECT_EQ(platform.count("/token"), 1);
    EXPECT_TRUE(waitingFiles().empty());
}

TEST_F(ScoresTest, TriesAgainAfterAFiveHundredUntilItIsTaken) {
    const struct {
        const char* what;
        std::deque<int> token, score;
        int unanswered, tokenRequests, scoreRequests;
        std::string shown;
    } cases[] = {
        {"the score endpoint", {}, {503, 503}, 0, 1, 3, "the platform answered 503"},
        {"the token endpoint", {503, 502}, {}, 0, 3, 1, "answered 503: token refused"},
        {"no answer in time", {}, {}, 2, 3, 1, " within 50 ms"},
    };
    int student = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.requests.clear();
        scores = make();
        scores->setTimeout(50ms);
        tokenStatuses = c.token;
        scoreStatuses = c.score;
        platform.unanswered = c.unanswered;
        const Score waits = score("student" + std::to_string(++student), 120);
        scores->post(waits);
        // On disk and shown as waiting, with the platform's answer, while it is tried again.
        ASSERT_TRUE(runUntil(io, [&] {
            return scores->state(waits.studentFolder).detail.find(c.shown) != std::string::npos;
        }));
        EXPECT_EQ(scores->state(waits.studentFolder).kind, Kind::Waiting);
        EXPECT_EQ(waitingFiles().size(), 1u);
        ASSERT_TRUE(reaches(waits, Kind::Sent));
        EXPECT_EQ(platform.count("/token"), c.tokenRequests);
        EXPECT_EQ(scorePosts().size(), static_cast<std::size_t>(c.scoreRequests));
        EXPECT_EQ(body(scorePosts().back()).at("scoreGiven").to_number<double>(), 120);
        EXPECT_TRUE(waitingFiles().empty());
    }
}

TEST_F(ScoresTest, KeepsAFourHundredAsFailedWithoutTryingAgain) {
    const struct {
        const char* what;
        std::deque<int> token, score;
        std::string detail;
    } cases[] = {
        {"the score endpoint", {}, {400}, R"(the platform answered 400: {"error":"invalid user"})"},
        {"the token endpoint", {401}, {}, ""},
    };
    int student = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform.requests.clear();
        scores = make();
        tokenStatuses = c.token;
        scoreStatuses = c.score;
        const Score refused = score("student" + std::to_string(++student), 40);
        const std::string detail = c.detail.empty()
                                       ? "the platform's token endpoint " + platform.url("/token") +
                                             " answered 401: token refused"
                                       : c.detail;
        scores->post(refused);
        ASSERT_TRUE(reaches(refused, Kind::Failed));
        EXPECT_EQ(scores->state(refused.studentFolder).detail, detail);
        const auto requests = platform.requests.size();
        runFor(io, 100ms);  // twenty times the first wait
        EXPECT_EQ(platform.requests.size(), requests);
        // Kept on disk as failed: a restart shows it and does not send it.
        ASSERT_EQ(waitingFiles().size(), 1u);
        scores = make();
        scores->start();
        EXPECT_EQ(scores->state(refused.studentFolder).kind, Kind::Failed);
        EXPECT_EQ(scores->state(refused.studentFolder).detail, detail);
        runFor(io, 50ms);
        EXPECT_EQ(platform.requests.size(), requests);
        // A newer score takes its place and is sent.
        Score newer = refused;
        newer.scoreGiven = 41;
        scores->post(newer);
        ASSERT_TRUE(reaches(newer, Kind::Sent));
        EXPECT_EQ(body(scorePosts().back()).at("scoreGiven").to_number<double>(), 41);
        EXPECT_TRUE(waitingFiles().empty());
    }
}

TEST_F(ScoresTest, GetsANewTokenOnceWhenTheCachedOneIsRefused) {
    const Score ann = score("ann", 10), bob = score("bob", 20), cat = score("cat", 30);
    scores->post(ann);
    ASSERT_TRUE(reaches(ann, Kind::Sent));
    scoreStatuses = {401};
    scores->post(bob);
    ASSERT_TRUE(reaches(bob, Kind::Sent));
    EXPECT_EQ(platform.count("/token"), 2);
    EXPECT_EQ((*scorePosts().back())[http::field::authorization], "Bearer token-2");
    // Refused with a token just issued: no third token, the score failed.
    scoreStatuses = {401, 401};
    scores->post(cat);
    ASSERT_TRUE(reaches(cat, Kind::Failed));
    EXPECT_EQ(scores->state(cat.studentFolder).detail,
              R"(the platform answered 401: {"error":"invalid user"})");
    EXPECT_EQ(platform.count("/token"), 3);
    EXPECT_EQ(scorePosts().size(), 5u);
}

TEST_F(ScoresTest, ANewerScoreTakesThePlaceOfTheWaitingOne) {
    // Waiting for its next try: the newer one goes at once.
    scores = make(1h);
    scoreStatuses = {503};
    const Score first = score("eve", 50);
    scores->post(first);
    ASSERT_TRUE(runUntil(io, [&] { return scorePosts().size() == 1; }));
    Score second = first;
    second.scoreGiven = 80;
    scores->post(second);
    EXPECT_EQ(waitingFiles().size(), 1u);
    ASSERT_TRUE(reaches(second, Kind::Sent));
    EXPECT_EQ(scorePosts().size(), 2u);
    EXPECT_EQ(body(scorePosts().back()).at("scoreGiven").to_number<double>(), 80);
    // Replaced while its token is asked for: only the newer one is posted.
    Score third = first, fourth = first;
    third.scoreGiven = 90;
    fourth.scoreGiven = 95;
    scores = make();
    scores->post(third);
    scores->post(fourth);
    ASSERT_TRUE(reaches(fourth, Kind::Sent));
    EXPECT_EQ(scorePosts().size(), 3u);
    EXPECT_EQ(body(scorePosts().back()).at("scoreGiven").to_number<double>(), 95);
    EXPECT_TRUE(waitingFiles().empty());
}

TEST_F(ScoresTest, ARestartSendsWhatWaitedAndShowsWhatWasSent) {
    const Score eve = score("eve", 133.25);
    leaveWaiting(eve);
    ASSERT_EQ(waitingFiles().size(), 1u);
    scores = make();
    scores->start();
    ASSERT_TRUE(reaches(eve, Kind::Sent));
    const json::object sent = body(scorePosts().back());
    EXPECT_EQ(sent.at("scoreGiven").to_number<double>(), 133.25);
    EXPECT_EQ(sent.at("userId"), "sub-eve");
    EXPECT_TRUE(waitingFiles().empty());
    const std::string detail = scores->state(eve.studentFolder).detail;
    // The next run shows it as sent, and sends nothing.
    const auto requests = platform.requests.size();
    scores = make();
    scores->start();
    EXPECT_EQ(scores->state(eve.studentFolder).kind, Kind::Sent);
    EXPECT_EQ(scores->state(eve.studentFolder).detail, detail);
    EXPECT_EQ(scores->state(score("bob", 1).studentFolder).kind, Kind::None);
    runFor(io, 50ms);
    EXPECT_EQ(platform.requests.size(), requests);
}

TEST_F(ScoresTest, ARestartPassesOverWhatACrashLeftHalfWritten) {
    const Score eve = score("eve", 70);
    leaveWaiting(eve);
    ASSERT_EQ(waitingFiles().size(), 1u);
    std::ofstream(outbox / ".new-a1b2c3") << R"({"studentFolder":"courses/x/stu)";
    std::ofstream(outbox / ".new-d4e5f6") << R"({"issuer")";
    std::ofstream(outbox / ".new-g7h8i9") << "{";
    std::ofstream(outbox / "ffffffffffffffffffffffffffffffff.json") << "not json";
    scores = make();
    scores->start();
    ASSERT_TRUE(reaches(eve, Kind::Sent));
    EXPECT_EQ(body(scorePosts().back()).at("scoreGiven").to_number<double>(), 70);
    EXPECT_EQ(scorePosts().size(), 2u);
    EXPECT_FALSE(fs::exists(outbox / ".new-a1b2c3"));
    EXPECT_FALSE(fs::exists(outbox / ".new-d4e5f6"));
    EXPECT_FALSE(fs::exists(outbox / ".new-g7h8i9"));
    // A file that is not a score is left for the administrator, and named in the log.
    EXPECT_EQ(waitingFiles(), std::vector<std::string>{"ffffffffffffffffffffffffffffffff.json"});
    const std::string unreadable = "The score file " +
                                   (outbox / "ffffffffffffffffffffffffffffffff.json").string() +
                                   " cannot be read and is left alone";
    EXPECT_NE(std::find(logged.begin(), logged.end(), unreadable), logged.end());
}

}  // namespace
}  // namespace npserver::lti
