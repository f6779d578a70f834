// The HTTPS client against a platform on 127.0.0.1 with certificates of the test's own
// authority: what it sends and reads, which certificates it refuses, the loopback rule for
// plain http, its deadline and its bound on answers.
#include "lti/net/http_client.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace npserver::lti {
namespace {

using namespace nettest;

struct HttpClientTest : ::testing::Test {
    // The answer of one fetch, the loop run until it came.
    std::optional<Answer> fetchOne(HttpClient& client, Request request) {
        std::optional<Answer> answer;
        int calls = 0;
        client.fetch(std::move(request), [&](Answer got) {
            answer = std::move(got);
            ++calls;
        });
        runUntil(io, [&] { return answer.has_value(); });
        EXPECT_LE(calls, 1);
        return answer;
    }
    std::optional<Answer> get(HttpClient& client, const std::string& url) {
        Request request;
        request.url = url;
        return fetchOne(client, std::move(request));
    }

    net::io_context io;
    Authority authority{"School CA"};
    TempFolder folder;
    std::string caFile = folder.file("ca.pem", authority.pem()).string();
};

TEST_F(HttpClientTest, SendsTheRequestAndReadsTheAnswerOverTls) {
    TestPlatform platform(io, authority.issue({"DNS:localhost", "IP:127.0.0.1"}));
    platform.handler = [](const HttpRequest&) { return respond(201, R"({"ok":true})"); };
    HttpClient client(io, caFile);
    Request request;
    request.method = http::verb::post;
    request.url = platform.url("/lineitems/7/scores?type=x");
    request.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "text/plain"}};
    request.body = "the body";
    const auto answer = fetchOne(client, request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "");
    EXPECT_EQ(answer->status, 201);
    EXPECT_EQ(answer->body, R"({"ok":true})");
    ASSERT_EQ(platform.requests.size(), 1u);
    const HttpRequest& got = platform.requests[0];
    EXPECT_EQ(got.method(), http::verb::post);
    EXPECT_EQ(got.target(), "/lineitems/7/scores?type=x");
    EXPECT_EQ(got[http::field::host], "127.0.0.1:" + std::to_string(platform.port()));
    EXPECT_EQ(got[http::field::authorization], "Bearer abc");
    EXPECT_EQ(got[http::field::content_type], "text/plain");
    EXPECT_EQ(got.body(), "the body");
    // No server name is sent for an address.
    EXPECT_EQ(platform.serverNames, std::vector<std::string>{""});
}

TEST_F(HttpClientTest, SendsTheHostNameForItsCertificate) {
    TestPlatform platform(io, authority.issue({"DNS:localhost"}));
    platform.handler = [](const HttpRequest&) { return respond(200, "{}"); };
    HttpClient client(io, caFile);
    const auto answer =
        get(client, "https://localhost:" + std::to_string(platform.port()) + "/jwks");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "");
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(platform.serverNames, std::vector<std::string>{"localhost"});
}

TEST_F(HttpClientTest, RefusesCertificatesItCannotTrustForTheHost) {
    Authority stranger("Another CA");
    struct Case {
        const char* what;
        Certificate certificate;
        bool systemStore;
        std::string error;
    } cases[] = {
        {"for another name", authority.issue({"DNS:platform.example"}), false,
         "is not for 127.0.0.1"},
        {"for another address", authority.issue({"IP:127.0.0.2"}), false, "is not for 127.0.0.1"},
        {"from another authority", stranger.issue({"IP:127.0.0.1"}), false, "was refused: "},
        {"self-signed", selfSigned({"IP:127.0.0.1"}), false, "was refused: "},
        {"not in the system's store", authority.issue({"IP:127.0.0.1"}), true, "was refused: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestPlatform platform(io, c.certificate);
        platform.handler = [](const HttpRequest&) { return respond(200, "{}"); };
        HttpClient client(io, c.systemStore ? "" : caFile);
        const auto answer = get(client, platform.url("/jwks"));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 0);
        EXPECT_NE(answer->error.find(
                      "the certificate of 127.0.0.1:" + std::to_string(platform.port()) + " "),
                  std::string::npos)
            << answer->error;
        EXPECT_NE(answer->error.find(c.error), std::string::npos) << answer->error;
        EXPECT_TRUE(platform.requests.empty());
    }
}

TEST_F(HttpClientTest, TakesPlainHttpOnlyToLoopback) {
    TestPlatform platform(io, std::nullopt);
    platform.handler = [](const HttpRequest&) { return respond(200, "plain"); };
    HttpClient client(io, caFile);
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        const auto answer =
            get(client, "http://" + host + ":" + std::to_string(platform.port()) + "/jwks");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->error, "") << host;
        EXPECT_EQ(answer->body, "plain") << host;
    }
    // Refused before any connection: the answer is ready without waiting on the network (a
    // connection to the unroutable 192.0.2.1 would wait for the whole timeout).
    for (const std::string url : {"http://192.0.2.1/jwks", "http://platform.example/jwks",
                                  "http://localhost.example/", "http://[::ffff:127.0.0.1]/"}) {
        std::optional<Answer> answer;
        client.fetch({http::verb::get, url, {}, {}, 10s}, [&](Answer got) { answer = got; });
        io.restart();
        io.poll();
        ASSERT_TRUE(answer) << url;
        EXPECT_EQ(answer->status, 0);
        EXPECT_EQ(answer->error,
                  url +
                      " is refused: a platform is reached over https (plain http only on a "
                      "loopback address)");
    }
    EXPECT_EQ(platform.connections, 2);
}

TEST_F(HttpClientTest, RefusesWhatIsNotAnHttpUrl) {
    HttpClient client(io, caFile);
    for (const std::string url :
         {"ftp://127.0.0.1/x", "not a url", "/relative/path", "https://127.0.0.1:99999/",
          "https://127.0.0.1:/", "https://user:secret@127.0.0.1/"}) {
        const auto answer = get(client, url);
        ASSERT_TRUE(answer) << url;
        EXPECT_EQ(answer->status, 0);
        EXPECT_NE(answer->error.find(url), std::string::npos) << answer->error;
    }
}

TEST_F(HttpClientTest, GivesUpWhenTheWholeRequestTakesTooLong) {
    TestPlatform platform(io, authority.issue({"IP:127.0.0.1"}));
    platform.silent = true;
    HttpClient client(io, caFile);
    Request request;
    request.url = platform.url("/token");
    request.timeout = 150ms;
    const auto started = std::chrono::steady_clock::now();
    const auto answer = fetchOne(client, request);
    ASSERT_TRUE(answer);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms);
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(answer->error,
              "no answer from 127.0.0.1:" + std::to_string(platform.port()) + " within 150 ms");
    EXPECT_EQ(platform.requests.size(), 1u);  // the request was read, never answered
}

TEST_F(HttpClientTest, RefusesAnAnswerLargerThanOneMebibyte) {
    TestPlatform platform(io, authority.issue({"IP:127.0.0.1"}));
    std::size_t size = 0;
    platform.handler = [&](const HttpRequest&) { return respond(200, std::string(size, 'k')); };
    HttpClient client(io, caFile);
    size = kMaxAnswerBytes;
    auto answer = get(client, platform.url("/jwks"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->error, "");
    EXPECT_EQ(answer->body.size(), kMaxAnswerBytes);
    size = kMaxAnswerBytes + 1;
    answer = get(client, platform.url("/jwks"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 0);
    EXPECT_EQ(answer->body, "");
    EXPECT_EQ(answer->error, "the answer of 127.0.0.1:" + std::to_string(platform.port()) +
                                 " is larger than 1048576 bytes");
}

TEST_F(HttpClientTest, SaysWhenTheCaFileCannotBeRead) {
    HttpClient client(io, (folder.path() / "missing.pem").string());
    const auto answer = get(client, "https://127.0.0.1:1/jwks");
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        answer->error.rfind(
            "the CA file " + (folder.path() / "missing.pem").string() + " could not be read: ", 0),
        0u)
        << answer->error;
}

TEST_F(HttpClientTest, SaysWhenNothingListens) {
    unsigned short port = 0;
    {
        TestPlatform closed(io, std::nullopt);
        port = closed.port();
    }
    HttpClient client(io, caFile);
    const auto answer = get(client, "http://127.0.0.1:" + std::to_string(port) + "/jwks");
    ASSERT_TRUE(answer);
    EXPECT_EQ(
        answer->error.rfind("could not connect to 127.0.0.1:" + std::to_string(port) + ": ", 0), 0u)
        << answer->error;
}

}  // namespace
}  // namespace npserver::lti
