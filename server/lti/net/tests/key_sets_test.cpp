// The key set cache against a platform's JWKS endpoint: answered from the cache, fetched
// again for an unknown kid no more than once every five seconds, one fetch for all who ask
// meanwhile, and the administrator's words for each fault.
#include "lti/net/key_sets.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace npserver::lti {
namespace {

using namespace nettest;

struct Got {
    std::optional<PublicKey> key;
    std::string error;
    bool came = false;
};

struct KeySetsTest : ::testing::Test {
    KeySetsTest() {
        platform.handler = [this](const HttpRequest&) {
            return served.empty() ? respond(404, "not here") : respond(200, keySetJson(served));
        };
    }
    // Asks for kid; what comes is kept in the answer returned (which fills in later).
    std::shared_ptr<Got> ask(const std::string& kid, const std::string& path = "/jwks") {
        auto got = std::make_shared<Got>();
        keys.keyFor(platform.url(path), kid,
                    [got](std::optional<PublicKey> key, std::string error) {
                        EXPECT_FALSE(got->came);
                        got->key = std::move(key);
                        got->error = std::move(error);
                        got->came = true;
                    });
        return got;
    }
    std::shared_ptr<Got> answered(const std::string& kid) {
        auto got = ask(kid);
        EXPECT_TRUE(runUntil(io, [&] { return got->came; }));
        return got;
    }
    static bool same(const std::optional<PublicKey>& key, const Key& expected) {
        return key && key->key && EVP_PKEY_eq(key->key.get(), expected.get()) == 1;
    }

    net::io_context io;
    TestPlatform platform{io, std::nullopt};
    HttpClient client{io, ""};
    KeySets::Clock::time_point now{};
    KeySets keys{client, [this] { return now; }};
    Key one = testRsaKey(1), two = testRsaKey(2);
    std::vector<std::pair<std::string, Key>> served{{"k1", one}};
};

TEST_F(KeySetsTest, AnswersAKnownKidFromTheCacheWithoutAFetch) {
    auto first = answered("k1");
    EXPECT_TRUE(same(first->key, one));
    EXPECT_EQ(first->error, "");
    now += 1h;
    auto again = ask("k1");
    EXPECT_TRUE(again->came);  // at once, from the cache
    EXPECT_TRUE(same(again->key, one));
    EXPECT_EQ(platform.count("/jwks"), 1);
}

TEST_F(KeySetsTest, FetchesAgainForAnUnknownKidAtMostOnceInFiveSeconds) {
    answered("k1");
    served.push_back({"k2", two});  // the platform turns its keys
    now += 4999ms;
    auto tooSoon = answered("k2");
    EXPECT_FALSE(tooSoon->key);
    EXPECT_EQ(tooSoon->error,
              "The key set at " + platform.url("/jwks") + " holds no key with kid \"k2\"");
    EXPECT_EQ(platform.count("/jwks"), 1);
    now += 1ms;
    auto fetched = answered("k2");
    EXPECT_TRUE(same(fetched->key, two));
    EXPECT_EQ(platform.count("/jwks"), 2);
    // A kid the fresh set lacks waits another five seconds too.
    now += 4s;
    auto unknown = answered("k3");
    EXPECT_EQ(unknown->error,
              "The key set at " + platform.url("/jwks") + " holds no key with kid \"k3\"");
    EXPECT_TRUE(same(answered("k1")->key, one));
    EXPECT_EQ(platform.count("/jwks"), 2);
}

TEST_F(KeySetsTest, SharesOneFetchBetweenTheAskersMeanwhile) {
    served.push_back({"k2", two});
    auto a = ask("k1"), b = ask("k2"), c = ask("k3");
    EXPECT_FALSE(a->came);
    ASSERT_TRUE(runUntil(io, [&] { return a->came && b->came && c->came; }));
    EXPECT_TRUE(same(a->key, one));
    EXPECT_TRUE(same(b->key, two));
    EXPECT_EQ(c->error,
              "The key set at " + platform.url("/jwks") + " holds no key with kid \"k3\"");
    EXPECT_EQ(platform.count("/jwks"), 1);
}

TEST_F(KeySetsTest, TakesTheOnlyKeyForATokenWithoutKid) {
    EXPECT_TRUE(same(answered("")->key, one));
    served.push_back({"k2", two});
    auto twoKeys = std::make_shared<Got>();
    keys.keyFor(platform.url("/two"), "",
                [twoKeys](std::optional<PublicKey> key, std::string error) {
                    twoKeys->key = std::move(key);
                    twoKeys->error = std::move(error);
                    twoKeys->came = true;
                });
    ASSERT_TRUE(runUntil(io, [&] { return twoKeys->came; }));
    EXPECT_FALSE(twoKeys->key);
    EXPECT_EQ(twoKeys->error, "The key set at " + platform.url("/two") +
                                  " holds 2 keys and the token names none (it has no kid)");
}

TEST_F(KeySetsTest, SaysWhyASetCouldNotBeFetched) {
    const std::string start =
        "The platform's key set at " + platform.url("/jwks") + " could not be fetched: ";
    served.clear();
    EXPECT_EQ(answered("k1")->error, start + "the platform answered 404");
    // What the key set reader says of it follows.
    platform.handler = [](const HttpRequest&) { return respond(200, "<html>"); };
    now += 5s;
    const std::string unread =
        "The platform's key set at " + platform.url("/jwks") + " could not be read: ";
    const std::string said = answered("k1")->error;
    EXPECT_EQ(said.rfind(unread, 0), 0u) << said;
    EXPECT_GT(said.size(), unread.size());
    // Within five seconds the fault is told again without a fetch.
    EXPECT_EQ(answered("k1")->error, said);
    EXPECT_EQ(platform.count("/jwks"), 2);
    // Nothing listening at the URL.
    bool came = false;
    keys.keyFor(
        "http://127.0.0.1:1/jwks", "k1", [&](std::optional<PublicKey> key, std::string error) {
            came = true;
            EXPECT_FALSE(key);
            EXPECT_EQ(error.rfind("The platform's key set at http://127.0.0.1:1/jwks could not be "
                                  "fetched: could not connect to 127.0.0.1:1: ",
                                  0),
                      0u)
                << error;
        });
    EXPECT_TRUE(runUntil(io, [&] { return came; }));
}

TEST_F(KeySetsTest, KeepsTheKeysItHadWhenAFetchFails) {
    answered("k1");
    platform.handler = [](const HttpRequest&) { return respond(503, "busy"); };
    now += 5s;
    EXPECT_EQ(answered("k2")->error, "The platform's key set at " + platform.url("/jwks") +
                                         " could not be fetched: the platform answered 503");
    EXPECT_TRUE(same(answered("k1")->key, one));
    EXPECT_EQ(platform.count("/jwks"), 2);
}

}  // namespace
}  // namespace npserver::lti
