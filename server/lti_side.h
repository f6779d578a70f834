// The server's side of LTI 1.3: the platforms' launches (/lti/login, /lti/launch), the tool's
// key set (/lti/jwks), the student's page a launch leads to (/lti/student), the one-use
// tickets that attach that page to the student's session, and the scores sent to the
// platforms' gradebooks when a run is finished.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "courses.h"
#include "lti/launch.h"
#include "lti/login.h"
#include "lti/registration.h"
#include "lti/tool_keys.h"
#include "server.h"

namespace npserver {

namespace lti {
class HttpClient;
class KeySets;
class Scores;
struct ScoreState;
}  // namespace lti

class LtiSide {
  public:
    using Request = beast::http::request<beast::http::string_body>;
    using Response = beast::http::response<beast::http::string_body>;
    using Clock = std::chrono::steady_clock;

    // Reads the platforms file and opens the tool's keys (made at the first start). nullptr
    // with the error when LTI is set up but cannot run; nullptr with no error when it is not
    // set up at all.
    static std::unique_ptr<LtiSide> open(Server& server, std::string& error);
    ~LtiSide();
    // The folder of the tool's key pairs in the data folder.
    static std::filesystem::path keysFolder(const Settings& settings);

    static bool owns(std::string_view target);
    // Answers one request for an LTI path; done may be called later (a key set is fetched).
    void handle(const Request& req, const std::string& address, std::function<void(Response)> done);

    // The launched student a page's ticket names, taken once.
    std::optional<LaunchedStudent> takeTicket(std::string_view ticket);
    // A run of a launched student's session ended this way: posts the score it earns.
    void runFinished(const LaunchedStudent& student, bool conlabRun);
    // What the class page shows of a student's score.
    std::string scoreText(const std::string& folder) const;
    // The origins that may frame the pages of a launch.
    const std::vector<std::string>& frameOrigins() const { return frameOrigins_; }

  private:
    LtiSide(Server& server, lti::Registrations registrations, lti::ToolKeys keys);
    Response login(const Request& req);
    void launch(const Request& req, const std::string& address, std::function<void(Response)> done);
    Response launched(const Request& req, const lti::Launch& launch);
    Response studentPage(const Request& req);
    Response refusal(const Request& req, beast::http::status status, const std::string& why) const;
    std::string ownOrigin(const Request& req) const;
    std::string frameAncestors() const;
    double bestProfit(const std::string& folder) const;

    struct Ticket {
        LaunchedStudent student;
        Clock::time_point expires;
    };

    Server& server_;
    lti::Registrations registrations_;
    lti::ToolKeys keys_;
    lti::LoginStates states_;
    lti::Nonces nonces_;
    std::unique_ptr<lti::HttpClient> client_;
    std::unique_ptr<lti::KeySets> keySets_;
    std::unique_ptr<lti::Scores> scores_;
    std::map<std::string, Ticket> tickets_;
    std::vector<std::string> frameOrigins_;
};

}  // namespace npserver
