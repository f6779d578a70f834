// The outbox of scores and their way to the platform: token, post, and the waits between
// tries.
#include "lti/net/scores.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "console/datafolder.h"
#include "lti/ims_names.h"
#include "lti/jose.h"

namespace npserver::lti {

namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using boost::beast::http::verb;

constexpr std::string_view kPendingSuffix = ".json";
// What a file being written is called until it is renamed into place.
constexpr std::string_view kBeingWritten =
    console::datafolder::kEntryBeingMade.substr(0, console::datafolder::kEntryBeingMade.find('X'));
constexpr const char* kSentRecord = "sent.record";
// A score file is a few hundred bytes; the sent record one line per student and line item.
constexpr std::size_t kMaxScoreFile = std::size_t{64} * 1024;
constexpr std::size_t kMaxSentRecord = std::size_t{16} * 1024 * 1024;
// How much of a platform's refusal is kept to show.
constexpr std::size_t kAnswerStart = 200;
// A token is taken as gone this long before the platform says it expires.
constexpr auto kTokenMargin = std::chrono::seconds(30);
constexpr std::int64_t kAssertionLife = 300;

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The outbox's file name of a student's score for a line item: one file per pair.
std::string fileFor(const Score& score) {
    const std::string key = score.studentFolder + '\n' + score.lineItem;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < 16 && i < size; ++i) {
        name += kHex[digest[i] >> 4];
        name += kHex[digest[i] & 15];
    }
    return name + std::string(kPendingSuffix);
}

// Writes text as folder/name whole (the data folder's way: a hidden file beside it, synced,
// renamed over it, the folder synced). The error in words, or empty.
std::string writeWhole(const fs::path& folder, const std::string& name, const std::string& text) {
    return console::datafolder::replaceFile(folder / name, text, 0600);
}

std::string isoTime(std::chrono::system_clock::time_point when) {
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>(millis % 1000));
    return std::string(text) + fraction;
}

// A score as people write it: "87.5", "150".
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// A whole number as one ("150", not Boost.JSON's "1.5E2"), the platform's parser may be plain.
json::value scoreNumber(double value) {
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9.0e15)
        return static_cast<std::int64_t>(value);
    return value;
}

json::object toJson(const Score& score) {
    return {{"studentFolder", score.studentFolder},
            {"issuer", score.issuer},
            {"clientId", score.clientId},
            {"tokenUrl", score.tokenUrl},
            {"lineItem", score.lineItem},
            {"userId", score.userId},
            {"comment", score.comment},
            {"scoreGiven", scoreNumber(score.scoreGiven)},
            {"scoreMaximum", scoreNumber(score.scoreMaximum)},
            {"activityProgress", score.activityProgress},
            {"gradingProgress", score.gradingProgress},
            {"timestamp", score.timestamp}};
}

std::optional<Score> fromJson(const json::object& object) {
    Score score;
    auto text = [&](const char* name, std::string& into) {
        const json::value* value = object.if_contains(name);
        if (!value || !value->is_string()) return false;
        into = std::string(value->as_string());
        return true;
    };
    auto real = [&](const char* name, double& into) {
        const json::value* value = object.if_contains(name);
        if (!value || !value->is_number()) return false;
        into = value->to_number<double>();
        return true;
    };
    if (text("studentFolder", score.studentFolder) && text("issuer", score.issuer) &&
        text("clientId", score.clientId) && text("tokenUrl", score.tokenUrl) &&
        text("lineItem", score.lineItem) && text("userId", score.userId) &&
        text("comment", score.comment) && real("scoreGiven", score.scoreGiven) &&
        real("scoreMaximum", score.scoreMaximum) &&
        text("activityProgress", score.activityProgress) &&
        text("gradingProgress", score.gradingProgress) && text("timestamp", score.timestamp))
        return score;
    return std::nullopt;
}

// The line item's scores URL: "/scores" added to its path, before any query.
std::optional<std::string> scoresUrl(const std::string& lineItem) {
    auto parsed = boost::urls::parse_absolute_uri(lineItem);
    if (!parsed) return std::nullopt;
    boost::urls::url url(*parsed);
    std::string path(url.encoded_path());
    if (path.empty() || path.back() != '/') path += '/';
    path += "scores";
    url.set_encoded_path(path);
    return std::string(url.buffer());
}

std::string formField(std::string_view name, std::string_view value) {
    return boost::urls::encode(name, boost::urls::unreserved_chars) + "=" +
           boost::urls::encode(value, boost::urls::unreserved_chars);
}

std::string answerStart(const std::string& body) {
    std::string start = body.substr(0, kAnswerStart);
    for (char& c : start)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return start;
}

bool retryable(const Answer& answer) { return !answer.error.empty() || answer.status >= 500; }

std::string seconds(std::chrono::milliseconds wait) {
    const auto count = wait.count();
    if (count < 1000 || count % 1000) return std::to_string(count) + " ms";
    return std::to_string(count / 1000) + " s";
}

}  // namespace

template <class F>
auto Scores::guarded(F f) {
    return [alive = std::weak_ptr<char>(alive_), f = std::move(f)](auto&&... args) mutable {
        if (alive.lock()) f(std::forward<decltype(args)>(args)...);
    };
}

Scores::Scores(boost::asio::io_context& io, HttpClient& client, fs::path outbox,
               std::function<std::string(const json::object&)> sign,
               std::function<void(const std::string&)> log)
    : io_(io),
      client_(client),
      outbox_(std::move(outbox)),
      sign_(std::move(sign)),
      log_(std::move(log)),
      alive_(std::make_shared<char>(0)) {}

Scores::~Scores() = default;

void Scores::setBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest) {
    firstWait_ = first;
    longestWait_ = longest;
}

std::string Scores::describe(const Score& score) const {
    return "The score of " + score.studentFolder + " for " + score.lineItem;
}

std::string Scores::save(const std::string& file, const Pending& pending) {
    std::error_code ec;
    fs::create_directories(outbox_, ec);
    json::object record = toJson(pending.score);
    if (pending.kind == ScoreState::Kind::Failed) record["failed"] = pending.detail;
    return writeWhole(outbox_, file, json::serialize(record));
}

void Scores::saveSent() {
    json::object record;
    for (const auto& [folder, items] : sent_) {
        json::object byItem;
        for (const auto& [item, detail] : items) byItem[item] = detail;
        record[folder] = std::move(byItem);
    }
    const std::string error = writeWhole(outbox_, kSentRecord, json::serialize(record));
    if (!error.empty()) log_("The record of sent scores was not kept: " + error);
}

void Scores::start() {
    std::error_code ec;
    fs::create_directories(outbox_, ec);
    if (ec) log_("The scores' outbox " + outbox_.string() + " could not be made: " + ec.message());
    const auto sentFile = console::datafolder::readSmallFile(outbox_ / kSentRecord, kMaxSentRecord);
    if (sentFile.content) {
        boost::system::error_code bad;
        const json::value record = json::parse(*sentFile.content, bad);
        if (!bad && record.is_object()) {
            for (const auto& [folder, items] : record.as_object()) {
                if (!items.is_object()) continue;
                for (const auto& [item, detail] : items.as_object())
                    if (detail.is_string()) sent_[folder][item] = std::string(detail.as_string());
            }
        }
    }
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(outbox_, ec))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (name.starts_with(kBeingWritten)) {
            // A write that a crash cut short; the score it held was not yet taken.
            log_("The unfinished score file " + (outbox_ / name).string() + " is removed");
            fs::remove(outbox_ / name, ec);
            continue;
        }
        if (!endsWith(name, kPendingSuffix) || pending_.count(name)) continue;
        const auto file = console::datafolder::readSmallFile(outbox_ / name, kMaxScoreFile);
        boost::system::error_code bad;
        const json::value record = file.content ? json::parse(*file.content, bad) : json::value();
        std::optional<Score> score = file.content && !bad && record.is_object()
                                         ? fromJson(record.as_object())
                                         : std::nullopt;
        if (!score) {
            log_("The score file " + (outbox_ / name).string() +
                 " cannot be read and is left alone");
            continue;
        }
        Pending& pending = pending_[name];
        pending.score = std::move(*score);
        if (const json::value* failed = record.as_object().if_contains("failed");
            failed && failed->is_string()) {
            pending.kind = ScoreState::Kind::Failed;
            pending.detail = std::string(failed->as_string());
            continue;
        }
        pending.detail = "waiting to be sent";
        send(name);
    }
}

void Scores::post(Score score) {
    if (score.timestamp.empty()) score.timestamp = isoTime(std::chrono::system_clock::now());
    const std::string file = fileFor(score);
    Pending& pending = pending_[file];
    pending.score = std::move(score);
    pending.kind = ScoreState::Kind::Waiting;
    pending.detail = "waiting to be sent";
    pending.failures = 0;
    ++pending.generation;
    const std::string error = save(file, pending);
    // Unsaved, it is still sent while the server runs.
    if (!error.empty()) log_(describe(pending.score) + " is not kept on disk: " + error);
    if (pending.retry) pending.retry->cancel();
    pending.retry.reset();
    if (!pending.sending) send(file);
}

void Scores::send(const std::string& file) {
    Pending& pending = pending_.at(file);
    pending.sending = true;
    const unsigned generation = pending.generation;
    withToken(pending.score, guarded([this, file, generation](const TokenResult& token) {
                  sendWith(file, generation, token);
              }));
}

void Scores::sendWith(const std::string& file, unsigned generation, const TokenResult& token) {
    Pending& pending = pending_.at(file);
    if (pending.generation != generation) return send(file);
    if (token.token.empty()) {
        pending.sending = false;
        return token.retry ? retryLater(file, token.error) : fail(file, token.error);
    }
    const std::optional<std::string> url = scoresUrl(pending.score.lineItem);
    if (!url) {
        pending.sending = false;
        return fail(file, "the line item " + pending.score.lineItem + " is not a URL");
    }
    const Score& score = pending.score;
    json::object body{{"userId", score.userId},
                      {"scoreGiven", scoreNumber(score.scoreGiven)},
                      {"scoreMaximum", scoreNumber(score.scoreMaximum)},
                      {"activityProgress", score.activityProgress},
                      {"gradingProgress", score.gradingProgress},
                      {"timestamp", score.timestamp}};
    if (!score.comment.empty()) body["comment"] = score.comment;
    Request request;
    request.method = verb::post;
    request.timeout = timeout_;
    request.url = *url;
    request.headers = {{"Content-Type", "application/vnd.ims.lis.v1.score+json"},
                       {"Authorization", "Bearer " + token.token}};
    request.body = json::serialize(body);
    client_.fetch(std::move(request),
                  guarded([this, file, generation, fresh = token.fresh](const Answer& answer) {
                      answered(file, generation, fresh, answer);
                  }));
}

void Scores::answered(const std::string& file, unsigned generation, bool freshToken,
                      const Answer& answer) {
    Pending& pending = pending_.at(file);
    pending.sending = false;
    const Score& score = pending.score;
    if (answer.status == 401 && !freshToken) {
        // The platform forgot the token before it said it would: one more try with a new one.
        tokens_.erase({score.issuer, score.clientId});
        return send(file);
    }
    if (pending.generation != generation) return send(file);
    if (answer.status >= 200 && answer.status < 300) return sent(file);
    if (retryable(answer))
        return retryLater(file, answer.error.empty()
                                    ? "the platform answered " + std::to_string(answer.status)
                                    : answer.error);
    fail(file, "the platform answered " + std::to_string(answer.status) + ": " +
                   answerStart(answer.body));
}

void Scores::sent(const std::string& file) {
    const Score score = pending_.at(file).score;
    sent_[score.studentFolder][score.lineItem] =
        number(score.scoreGiven) + " of " + number(score.scoreMaximum) + ", " + score.timestamp;
    // Recorded as sent before it leaves the outbox: a crash between sends it once more.
    saveSent();
    std::error_code ec;
    fs::remove(outbox_ / file, ec);
    if (ec) log_(describe(score) + " was sent, but its file stays: " + ec.message());
    pending_.erase(file);
    log_(describe(score) + " was sent");
}

void Scores::retryLater(const std::string& file, const std::string& why) {
    Pending& pending = pending_.at(file);
    auto wait = firstWait_;
    for (int i = 0; i < pending.failures && wait < longestWait_; ++i) wait *= 2;
    wait = std::min(wait, longestWait_);
    ++pending.failures;
    pending.kind = ScoreState::Kind::Waiting;
    pending.detail = why + "; tried again in " + seconds(wait);
    log_(describe(pending.score) + " waits: " + pending.detail);
    pending.retry = std::make_unique<boost::asio::steady_timer>(io_, wait);
    pending.retry->async_wait(guarded([this, file](boost::system::error_code ec) {
        if (ec) return;
        auto found = pending_.find(file);
        if (found != pending_.end() && !found->second.sending) send(file);
    }));
}

void Scores::fail(const std::string& file, const std::string& why) {
    Pending& pending = pending_.at(file);
    pending.kind = ScoreState::Kind::Failed;
    pending.detail = why;
    log_(describe(pending.score) + " was refused: " + why);
    const std::string error = save(file, pending);
    if (!error.empty()) log_(describe(pending.score) + " is not marked failed on disk: " + error);
}

void Scores::withToken(const Score& score, TokenDone done) {
    const ClientKey key{score.issuer, score.clientId};
    if (auto cached = tokens_.find(key); cached != tokens_.end()) {
        if (Clock::now() < cached->second.expires) return done({cached->second.value, {}, false});
        tokens_.erase(cached);
    }
    TokenFetch& fetch = tokenFetches_[key];
    fetch.waiting.push_back(std::move(done));
    if (fetch.fetching) return;
    fetch.fetching = true;
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::string assertion = sign_({{"iss", score.clientId},
                                         {"sub", score.clientId},
                                         {"aud", score.tokenUrl},
                                         {"jti", randomToken()},
                                         {"iat", now},
                                         {"exp", now + kAssertionLife}});
    if (assertion.empty()) {
        Answer unsigned_;
        unsigned_.error = "the tool's key could not sign the token request";
        return tokenAnswered(key, score.tokenUrl, unsigned_);
    }
    Request request;
    request.method = verb::post;
    request.timeout = timeout_;
    request.url = score.tokenUrl;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"},
                       {"Accept", "application/json"}};
    request.body = formField("grant_type", "client_credentials") + "&" +
                   formField("client_assertion_type",
                             "urn:ietf:params:oauth:client-assertion-type:jwt-bearer") +
                   "&" + formField("client_assertion", assertion) + "&" +
                   formField("scope", ims::kScoreScope);
    client_.fetch(std::move(request),
                  guarded([this, key, url = score.tokenUrl](const Answer& answer) {
                      tokenAnswered(key, url, answer);
                  }));
}

void Scores::tokenAnswered(const ClientKey& key, const std::string& tokenUrl,
                           const Answer& answer) {
    TokenResult result;
    if (!answer.error.empty()) {
        result.error = "the token endpoint " + tokenUrl + " was not reached: " + answer.error;
        result.retry = true;
    } else if (answer.status != 200) {
        result.error = "the platform's token endpoint " + tokenUrl + " answered " +
                       std::to_string(answer.status) + ": " + answerStart(answer.body);
        result.retry = answer.status >= 500;
    } else {
        boost::system::error_code bad;
        const json::value document = json::parse(answer.body, bad);
        const json::object* object = !bad ? document.if_object() : nullptr;
        const json::value* token = object ? object->if_contains("access_token") : nullptr;
        const json::value* life = object ? object->if_contains("expires_in") : nullptr;
        if (!token || !token->is_string() || token->as_string().empty()) {
            result.error = "the platform's token endpoint " + tokenUrl +
                           " gave no access_token: " + answerStart(answer.body);
            result.retry = true;
        } else {
            result.token = std::string(token->as_string());
            result.fresh = true;
            // Without expires_in the token is kept for an hour, as is usual; never beyond a day.
            std::chrono::seconds lasts(3600);
            if (life && life->is_number())
                lasts = std::chrono::seconds(
                    static_cast<std::int64_t>(std::clamp(life->to_number<double>(), 0.0, 86400.0)));
            const auto margin = std::min<std::chrono::seconds>(kTokenMargin, lasts / 2);
            tokens_[key] = {result.token, Clock::now() + lasts - margin};
        }
    }
    std::vector<TokenDone> waiting = std::move(tokenFetches_[key].waiting);
    tokenFetches_.erase(key);
    for (auto& done : waiting) done(result);
}

ScoreState Scores::state(const std::string& studentFolder) const {
    ScoreState state;
    for (const auto& [file, pending] : pending_) {
        if (pending.score.studentFolder != studentFolder) continue;
        if (pending.kind == ScoreState::Kind::Failed) return {pending.kind, pending.detail};
        if (state.kind == ScoreState::Kind::None) state = {pending.kind, pending.detail};
    }
    if (state.kind != ScoreState::Kind::None) return state;
    if (auto found = sent_.find(studentFolder); found != sent_.end() && !found->second.empty())
        state = {ScoreState::Kind::Sent, found->second.begin()->second};
    return state;
}

}  // namespace npserver::lti
