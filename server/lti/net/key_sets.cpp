// The key set cache: one entry per URL, with the askers that wait for its fetch.
#include "lti/net/key_sets.h"

#include <boost/beast/http/verb.hpp>

namespace npserver::lti {

namespace {

// A fetch's answer as the words of its fault, empty when it came.
std::string fault(const Answer& answer) {
    if (!answer.error.empty()) return answer.error;
    if (answer.status != 200) return "the platform answered " + std::to_string(answer.status);
    return {};
}

}  // namespace

KeySets::KeySets(HttpClient& client, std::function<Clock::time_point()> now)
    : client_(client), now_(std::move(now)) {}

const PublicKey* KeySets::find(const Cache& cache, const std::string& kid) {
    if (kid.empty()) return cache.keys.size() == 1 ? &cache.keys.front() : nullptr;
    for (const auto& key : cache.keys)
        if (key.kid == kid) return &key;
    return nullptr;
}

void KeySets::answer(const std::string& url, const Cache& cache, const Asker& asker) {
    if (const PublicKey* key = find(cache, asker.kid)) return asker.done(*key, {});
    if (!cache.error.empty()) return asker.done(std::nullopt, cache.error);
    if (asker.kid.empty())
        return asker.done(std::nullopt, "The key set at " + url + " holds " +
                                            std::to_string(cache.keys.size()) +
                                            " keys and the token names none (it has no kid)");
    asker.done(std::nullopt,
               "The key set at " + url + " holds no key with kid \"" + asker.kid + "\"");
}

void KeySets::keyFor(const std::string& url, const std::string& kid, Done done) {
    Cache& cache = cache_[url];
    Asker asker{kid, std::move(done)};
    if (cache.fetching) return cache.waiting.push_back(std::move(asker));
    const bool recent = cache.fetched && now_() - *cache.fetched < kRefetchAfter;
    if (find(cache, kid) || recent) return answer(url, cache, asker);
    cache.fetching = true;
    cache.waiting.push_back(std::move(asker));
    Request request;
    request.method = boost::beast::http::verb::get;
    request.url = url;
    request.headers = {{"Accept", "application/json"}};
    client_.fetch(std::move(request), [this, url](const Answer& got) { fetched(url, got); });
}

void KeySets::fetched(const std::string& url, const Answer& got) {
    Cache& cache = cache_[url];
    cache.fetching = false;
    cache.fetched = now_();
    std::string error;
    if (const std::string unfetched = fault(got); !unfetched.empty()) {
        error = "The platform's key set at " + url + " could not be fetched: " + unfetched;
    } else {
        std::string unread;
        std::vector<PublicKey> keys = readKeySet(got.body, unread);
        if (keys.empty())
            error = "The platform's key set at " + url +
                    " could not be read: " + (unread.empty() ? "it holds no key" : unread);
        else
            cache.keys = std::move(keys);
    }
    // A fetch that failed keeps the keys an earlier one gave; its fault is told for a kid
    // they do not hold.
    cache.error = error;
    std::vector<Asker> waiting = std::move(cache.waiting);
    cache.waiting.clear();
    for (const auto& asker : waiting) answer(url, cache, asker);
}

}  // namespace npserver::lti
