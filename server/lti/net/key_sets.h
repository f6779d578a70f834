// The platforms' key sets (JWKS), fetched from their key set URLs and kept per URL: a launch's
// key is answered from what was fetched, and the set is fetched again only for a kid it does
// not hold, at most once every few seconds per URL, one fetch shared by all who ask meanwhile.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lti/jose.h"
#include "lti/net/http_client.h"

namespace npserver::lti {

class KeySets {
  public:
    using Clock = std::chrono::steady_clock;
    // The shortest time between two fetches of one URL.
    static constexpr std::chrono::seconds kRefetchAfter{5};

    explicit KeySets(HttpClient& client, std::function<Clock::time_point()> now = Clock::now);

    // The key of kid in the set at url; an empty kid matches a set of exactly one key. done
    // is called once, with the key or the error in words an administrator can act on: at once
    // when what was fetched answers, else when the fetch is done.
    void keyFor(const std::string& url, const std::string& kid,
                std::function<void(std::optional<PublicKey>, std::string error)> done);

  private:
    using Done = std::function<void(std::optional<PublicKey>, std::string)>;
    struct Asker {
        std::string kid;
        Done done;
    };
    struct Cache {
        std::vector<PublicKey> keys;
        std::string error;  // why the last fetch gave no keys, in words; empty when it did
        std::optional<Clock::time_point> fetched;
        bool fetching = false;
        std::vector<Asker> waiting;
    };

    void fetched(const std::string& url, const Answer& answer);
    static void answer(const std::string& url, const Cache& cache, const Asker& asker);
    static const PublicKey* find(const Cache& cache, const std::string& kid);

    HttpClient& client_;
    std::function<Clock::time_point()> now_;
    std::map<std::string, Cache> cache_;
};

}  // namespace npserver::lti
