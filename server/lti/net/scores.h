// Scores to the platforms' gradebooks (Assignment and Grade Services), kept on disk until
// sent. Each waiting score is one small JSON file in the outbox folder, written whole (a
// temporary file, synced, then renamed), so a crash neither loses nor tears one; a newer score
// of the same student and line item takes the place of the older one that waits. A score is
// sent with a bearer token got by the client-credentials grant with a JWT assertion signed by
// the tool's key, cached per platform client until shortly before it expires. A network
// error, a timeout or a 5xx answer is tried again with a growing wait, never dropped; any
// other refusal stays in the outbox marked failed with the platform's answer.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lti/net/http_client.h"

namespace npserver::lti {

struct Score {
    std::string studentFolder;  // relative to the data folder: the key of its state
    std::string issuer, clientId, tokenUrl, lineItem, userId, comment;
    double scoreGiven = 0, scoreMaximum = 150;
    std::string activityProgress = "Completed", gradingProgress = "FullyGraded";
    std::string timestamp;  // ISO 8601 in UTC; the time of post() when empty
};

struct ScoreState {
    enum class Kind { None, Sent, Waiting, Failed } kind = Kind::None;
    std::string detail;  // what was sent, why it waits, or the platform's refusal
};

class Scores {
  public:
    // outbox: a folder of the data folder (".lti-scores"); sign: the tool's signer (a compact
    // JWS of the claims, empty when it could not sign); log: a log line.
    Scores(boost::asio::io_context& io, HttpClient& client, std::filesystem::path outbox,
           std::function<std::string(const boost::json::object&)> sign,
           std::function<void(const std::string&)> log);
    ~Scores();
    Scores(const Scores&) = delete;
    Scores& operator=(const Scores&) = delete;

    void start();            // posts what an earlier run left in the outbox
    void post(Score score);  // written to the outbox first, then sent
    // Of all the student's line items: Failed when one failed, else Waiting when one waits,
    // else Sent when one was sent.
    ScoreState state(const std::string& studentFolder) const;

    // The wait before the first retry, doubled after each until it reaches longest.
    void setBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    // The longest a token request or a score's post may take.
    void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Pending {
        Score score;
        ScoreState::Kind kind = ScoreState::Kind::Waiting;
        std::string detail;
        bool sending = false;
        unsigned generation = 0;  // counts the scores that took this one's place
        int failures = 0;         // retries since the last success or new score
        std::unique_ptr<boost::asio::steady_timer> retry;
    };
    // A token, or why there is none (retry: whether trying again later may help).
    struct TokenResult {
        std::string token, error;
        bool fresh = false, retry = false;
    };
    using TokenDone = std::function<void(TokenResult)>;
    using ClientKey = std::pair<std::string, std::string>;  // issuer, client id
    struct Token {
        std::string value;
        Clock::time_point expires;
    };
    struct TokenFetch {
        bool fetching = false;
        std::vector<TokenDone> waiting;
    };

    void send(const std::string& file);
    void sendWith(const std::string& file, unsigned generation, const TokenResult& token);
    void answered(const std::string& file, unsigned generation, bool freshToken,
                  const Answer& answer);
    void sent(const std::string& file);
    void retryLater(const std::string& file, const std::string& why);
    void fail(const std::string& file, const std::string& why);
    void withToken(const Score& score, TokenDone done);
    void tokenAnswered(const ClientKey& key, const std::string& tokenUrl, const Answer& answer);
    std::string save(const std::string& file, const Pending& pending);
    void saveSent();
    std::string describe(const Score& score) const;
    template <class F>
    auto guarded(F f);

    boost::asio::io_context& io_;
    HttpClient& client_;
    std::filesystem::path outbox_;
    std::function<std::string(const boost::json::object&)> sign_;
    std::function<void(const std::string&)> log_;
    std::chrono::milliseconds firstWait_{5000}, longestWait_{600000}, timeout_{10000};
    std::map<std::string, Pending> pending_;                          // by file name in the outbox
    std::map<std::string, std::map<std::string, std::string>> sent_;  // folder, line item: detail
    std::map<ClientKey, Token> tokens_;
    std::map<ClientKey, TokenFetch> tokenFetches_;
    std::shared_ptr<char> alive_;  // answers that come after the end find it gone
};

}  // namespace npserver::lti
