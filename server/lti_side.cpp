// LTI 1.3 on the class server. A launch is two requests from the student's browser: the
// platform's login initiation (answered with a redirect to the platform's authorisation
// endpoint, carrying a fresh state and nonce, the state also bound to this browser by a
// cookie) and the platform's form post of the signed id_token (checked against the platform's
// key, its claims, the state and the nonce). Only then is anything made: the course's folder,
// the student's folder and a ticket the student's page attaches with, or an instructor's
// sign-in to that course's class page. Every refusal is a page that says what is wrong in
// words the platform's administrator can act on, and leaves nothing behind.
#include "lti_side.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iomanip>
#include <sstream>

#include "form.h"
#include "instructor.h"
#include "lti/jose.h"
#include "lti/net/http_client.h"
#include "lti/net/key_sets.h"
#include "lti/net/scores.h"
#include "messages.h"
#include "results/results.h"

namespace npserver {

namespace http = beast::http;

namespace {

using Request = LtiSide::Request;
using Response = LtiSide::Response;

// The cookie that binds a login's state to the browser it was given to. Platforms launch from
// another site, usually inside a frame: the cookie must be sent on a cross-site form post
// (SameSite=None, which browsers take only when Secure) and kept in a frame when third-party
// cookies are blocked (Partitioned).
constexpr const char* kStateCookie = "npsuite_lti";
constexpr auto kStateCookieAge = std::chrono::minutes(5);
// A ticket attaches the student's page to the session within this time, once.
constexpr auto kTicketLife = std::chrono::minutes(1);
constexpr size_t kMaxTickets = 10000;
// The gradebook's scale: the incentive mark, in $ MM.
constexpr double kScoreMaximum = 150;
constexpr const char* kKeysFolder = ".lti-keys";
constexpr const char* kScoresFolder = ".lti-scores";

std::string pathOf(std::string_view target) {
    return std::string(target.substr(0, target.find('?')));
}

std::string queryOf(std::string_view target) {
    const size_t mark = target.find('?');
    return mark == std::string_view::npos ? std::string() : std::string(target.substr(mark + 1));
}

bool isLoopbackAddress(const std::string& address) {
    beast::error_code ec;
    const net::ip::address a = net::ip::make_address(address, ec);
    return !ec && a.is_loopback();
}

std::string programPath(const Settings& settings, const std::string& program) {
    if (program == "menu") return settings.firstProgram;
    const std::string& first = settings.firstProgram;
    return first.substr(0, first.find_last_of('/') + 1) + program;
}

std::string isoTime(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string money(double mm) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(2) << mm;
    return out.str();
}

}  // namespace

std::unique_ptr<LtiSide> LtiSide::open(Server& server, std::string& error) {
    const Settings& settings = server.settings();
    if (settings.ltiPlatforms.empty()) return nullptr;
    if (!settings.behindTls && !isLoopbackAddress(settings.address)) {
        error =
            "lti-platforms: LTI runs behind the TLS proxy (behind-tls) or, for tests, on a "
            "loopback address; this server listens on " +
            settings.address + " over plain HTTP";
        return nullptr;
    }
    std::optional<lti::Registrations> registrations =
        lti::readRegistrations(settings.ltiPlatforms, error);
    if (!registrations) return nullptr;
    std::optional<lti::ToolKeys> keys = lti::ToolKeys::open(keysFolder(settings), error);
    if (!keys) return nullptr;
    std::unique_ptr<LtiSide> side(new LtiSide(server, std::move(*registrations), std::move(*keys)));
    side->scores_->start();
    return side;
}

std::filesystem::path LtiSide::keysFolder(const Settings& settings) {
    return std::filesystem::path(settings.dataDir) / kKeysFolder;
}

LtiSide::LtiSide(Server& server, lti::Registrations registrations, lti::ToolKeys keys)
    : server_(server), registrations_(std::move(registrations)), keys_(std::move(keys)) {
    client_ = std::make_unique<lti::HttpClient>(server.io(), server.settings().ltiCaFile);
    keySets_ = std::make_unique<lti::KeySets>(*client_);
    scores_ = std::make_unique<lti::Scores>(
        server.io(), *client_, std::filesystem::path(server.settings().dataDir) / kScoresFolder,
        [this](const boost::json::object& claims) { return keys_.sign(claims); },
        [this](const std::string& line) { server_.log(line); });
    frameOrigins_ = registrations_.frameOrigins();
    std::sort(frameOrigins_.begin(), frameOrigins_.end());
    frameOrigins_.erase(std::unique(frameOrigins_.begin(), frameOrigins_.end()),
                        frameOrigins_.end());
}

LtiSide::~LtiSide() = default;

bool LtiSide::owns(std::string_view target) {
    const std::string path = pathOf(target);
    return path == "/lti/login" || path == "/lti/launch" || path == "/lti/jwks" ||
           path == "/lti/student";
}

std::string LtiSide::frameAncestors() const {
    if (frameOrigins_.empty()) return "'none'";
    std::string list;
    for (const std::string& o : frameOrigins_) list += (list.empty() ? "" : " ") + o;
    return list;
}

Response LtiSide::refusal(const Request& req, http::status status, const std::string& why) const {
    Response res(status, req.version());
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", "default-src 'none'; style-src 'self'; frame-ancestors " +
                                           frameAncestors() +
                                           "; base-uri 'none'; form-action 'none'");
    res.body() =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>The launch was refused</title>\n"
        "<link rel=\"stylesheet\" href=\"/page.css\">\n</head>\n<body>\n<main>\n"
        "<h1>The launch was refused</h1>\n<p id=\"lti-error\">" +
        escapeHtml(why) +
        "</p>\n<p>Nothing was started or kept. Please tell the course's administrator "
        "what this page says.</p>\n</main>\n</body>\n</html>\n";
    return res;
}

// The server's own origin as the platform and the browser see it: behind the TLS proxy its
// first public name; otherwise (a loopback address, as tests run it) the Host the request
// gave, which the front door has checked against the server's names.
std::string LtiSide::ownOrigin(const Request& req) const {
    const Settings& s = server_.settings();
    if (s.behindTls && !s.serverNames.empty()) return "https://" + s.serverNames.front();
    return "http://" + std::string(req[http::field::host]);
}

void LtiSide::handle(const Request& req, const std::string& address,
                     std::function<void(Response)> done) {
    const std::string path = pathOf(req.target());
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    const bool post = req.method() == http::verb::post;
    if (path == "/lti/jwks") {
        if (!get)
            return done(refusal(req, http::status::method_not_allowed, "Use GET for the key set."));
        Response res(http::status::ok, req.version());
        res.set(http::field::content_type, "application/json");
        res.set(http::field::cache_control, "max-age=300");
        res.body() = keys_.keySetJson();
        return done(std::move(res));
    }
    if (path == "/lti/login") {
        if (!get && !post)
            return done(
                refusal(req, http::status::method_not_allowed, "Use GET or POST to log in."));
        return done(login(req));
    }
    if (path == "/lti/student") {
        if (!get)
            return done(refusal(req, http::status::method_not_allowed, "Use GET for this page."));
        return done(studentPage(req));
    }
    if (!post)
        return done(refusal(req, http::status::method_not_allowed,
                            "The launch must be a form post (response_mode=form_post)."));
    launch(req, address, std::move(done));
}

Response LtiSide::login(const Request& req) {
    const bool post = req.method() == http::verb::post;
    lti::LoginRequest login = lti::readLoginRequest(post ? std::string_view(req.body())
                                                         : std::string_view(queryOf(req.target())));
    if (login.iss.empty() || login.loginHint.empty())
        return refusal(req, http::status::bad_request,
                       "The login initiation names no issuer (iss) or no login_hint.");
    // The redirect names the tool's own origin, which over plain HTTP is the Host given: it
    // must be one of the server's names.
    if (!server_.settings().behindTls && !server_.hostAllowed(req[http::field::host]))
        return refusal(req, http::status::bad_request,
                       "The login names a host this server does not answer to.");
    std::string error;
    const lti::Client* client = lti::clientForLogin(registrations_, login, error);
    if (!client) return refusal(req, http::status::bad_request, error);
    if (!login.deploymentId.empty() &&
        std::find(client->deploymentIds.begin(), client->deploymentIds.end(), login.deploymentId) ==
            client->deploymentIds.end())
        return refusal(req, http::status::bad_request,
                       "The deployment id \"" + login.deploymentId +
                           "\" is not registered for client \"" + client->clientId + "\" of " +
                           login.iss + " in the platforms file.");
    const lti::LoginRequest& bound = login;
    const std::string browser = lti::randomToken();
    if (browser.empty())
        return refusal(req, http::status::service_unavailable,
                       "The server has no random numbers now.");
    auto begun = states_.begin(bound, browser, Clock::now());
    if (!begun)
        return refusal(req, http::status::service_unavailable,
                       "The server has no random numbers now.");
    const auto& [state, pending] = *begun;
    Response res(http::status::found, req.version());
    res.set(http::field::location, lti::authRedirect(*client, bound, ownOrigin(req) + "/lti/launch",
                                                     state, pending.nonce));
    res.set(http::field::cache_control, "no-store");
    res.set(http::field::set_cookie,
            std::string(kStateCookie) + "=" + browser + "; Path=/lti; Max-Age=" +
                std::to_string(std::chrono::seconds(kStateCookieAge).count()) +
                "; HttpOnly; Secure; SameSite=None; Partitioned");
    return res;
}

void LtiSide::launch(const Request& req, const std::string& address,
                     std::function<void(Response)> done) {
    const auto form = decodeForm(req.body());
    if (!form || !form->contains("id_token") || !form->contains("state"))
        return done(refusal(req, http::status::bad_request,
                            "The launch holds no id_token or no state: the platform must post both "
                            "(response_mode=form_post)."));
    const std::optional<lti::LoginStates::Pending> pending =
        states_.take(form->at("state"), Clock::now());
    if (!pending)
        return done(refusal(req, http::status::bad_request,
                            "The launch's state is unknown, used already or expired: start the "
                            "launch again from the course."));
    const std::string browser = cookieValue(req[http::field::cookie], kStateCookie);
    if (browser.empty() || !sameSecret(browser, pending->browser))
        return done(
            refusal(req, http::status::bad_request,
                    "The launch did not come from the browser its login was given to (the "
                    "tool's cookie is missing or another): the browser may block the tool's "
                    "cookies; open the tool in a new window."));
    std::string error;
    const std::optional<lti::KeyNeed> need =
        lti::keyNeeded(form->at("id_token"), registrations_, error);
    if (!need) return done(refusal(req, http::status::unauthorized, error));
    const std::string token = form->at("id_token");
    keySets_->keyFor(need->client->keySetUrl, need->kid,
                     [this, req, token, pending = *pending, address, done = std::move(done)](
                         std::optional<lti::PublicKey> key, const std::string& why) {
                         if (!key) {
                             server_.log("lti launch refused from " + address + ": " + why);
                             return done(refusal(req, http::status::unauthorized, why));
                         }
                         const lti::LaunchCheck check =
                             lti::checkLaunch(token, registrations_, *key, pending, nonces_,
                                              std::chrono::system_clock::now());
                         if (!check.launch) {
                             server_.log("lti launch refused from " + address + ": " + check.error);
                             return done(refusal(req, http::status::unauthorized, check.error));
                         }
                         done(launched(req, *check.launch));
                     });
}

Response LtiSide::launched(const Request& req, const lti::Launch& launch) {
    if (launch.contextId.empty())
        return refusal(req, http::status::bad_request,
                       "The launch names no course (its context claim has no id); launch the tool "
                       "from a course.");
    if (!launch.staff && !launch.learner)
        return refusal(req, http::status::forbidden,
                       "The launch gives the user no role in the course this tool knows (Learner, "
                       "Instructor, TeachingAssistant or Administrator).");
    Course course{launch.issuer,
                  launch.deploymentId,
                  launch.contextId,
                  launch.contextTitle.empty() ? launch.contextId : launch.contextTitle,
                  {}};
    course.id = courseId(course.issuer, course.deploymentId, course.contextId, course.title);
    const std::filesystem::path data = server_.settings().dataDir;
    if (std::string e = prepareCourse(data, course); !e.empty()) {
        server_.log("lti launch: " + e);
        return refusal(
            req, http::status::internal_server_error,
            "The course's folder cannot be used on this server; please tell its administrator.");
    }
    if (launch.staff) {
        server_.log("lti launch: staff " + jsonString(launch.name) + " of course " + course.id);
        const lti::Client* client = registrations_.find(launch.issuer, launch.clientId);
        return server_.instructor().courseSignIn(
            req, course, client ? client->frameOrigins : std::vector<std::string>{});
    }
    const std::filesystem::path students = courseStudents(data, course);
    if (std::string e = prepareLtiStudent(students, launch.subject, launch.name); !e.empty()) {
        server_.log("lti launch: " + e);
        return refusal(
            req, http::status::internal_server_error,
            "Your folder cannot be used on this server; please tell the course's administrator.");
    }
    LaunchedStudent student;
    student.course = course;
    student.subject = launch.subject;
    student.name = launch.name.empty() ? "Student" : launch.name;
    student.folder = (std::filesystem::path(kCoursesFolder) / course.id / kCourseStudents /
                      ltiFolderName(launch.subject, launch.name))
                         .string();
    student.program = programPath(server_.settings(), launch.program);
    student.forecastLink = launch.program == "forecast";
    if (!launch.lineItem.empty() && launch.mayPostScores) {
        const lti::Client* client = registrations_.find(launch.issuer, launch.clientId);
        student.issuer = launch.issuer;
        student.clientId = launch.clientId;
        student.tokenUrl = client ? client->authTokenUrl : std::string();
        student.lineItem = launch.lineItem;
    }
    student.scoreMode = courseScoreMode(data, course);
    std::string ticket = lti::randomToken();
    if (ticket.empty())
        return refusal(req, http::status::service_unavailable,
                       "The server has no random numbers now.");
    const auto now = Clock::now();
    std::erase_if(tickets_, [&](const auto& t) { return t.second.expires <= now; });
    if (tickets_.size() >= kMaxTickets)
        return refusal(req, http::status::service_unavailable,
                       "Too many launches are waiting just now; please try again in a minute.");
    tickets_[ticket] = Ticket{std::move(student), now + kTicketLife};
    server_.log("lti launch: learner " + jsonString(launch.name) + " of course " + course.id);
    Response res(http::status::see_other, req.version());
    // The ticket rides in the fragment: the page reads it, and no server, log or referrer sees it.
    res.set(http::field::location, "/lti/student#ticket=" + ticket);
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", "default-src 'none'; frame-ancestors " + frameAncestors());
    return res;
}

Response LtiSide::studentPage(const Request& req) {
    std::ifstream in(std::filesystem::path(server_.settings().webDir) / "index.html",
                     std::ios::binary);
    if (!in.is_open())
        return refusal(req, http::status::not_found, "The page's files are missing.");
    std::ostringstream body;
    body << in.rdbuf();
    Response res(http::status::ok, req.version());
    res.set(http::field::content_type, "text/html; charset=utf-8");
    res.set(http::field::cache_control, "no-cache");
    res.set("Content-Security-Policy",
            "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
            "connect-src 'self'; frame-ancestors " +
                frameAncestors() + "; base-uri 'none'; form-action 'none'");
    res.body() = body.str();
    return res;
}

std::optional<LaunchedStudent> LtiSide::takeTicket(std::string_view ticket) {
    const auto now = Clock::now();
    std::erase_if(tickets_, [&](const auto& t) { return t.second.expires <= now; });
    for (auto it = tickets_.begin(); it != tickets_.end(); ++it) {
        if (!sameSecret(it->first, ticket)) continue;
        LaunchedStudent student = std::move(it->second.student);
        tickets_.erase(it);
        return student;
    }
    return {};
}

double LtiSide::bestProfit(const std::string& folder) const {
    const results::ClassResults found =
        results::gather({std::filesystem::path(server_.settings().dataDir) / folder});
    double best = 0;
    bool any = false;
    for (const results::Student& s : found.students) {
        if (s.runs.empty()) continue;
        best = any ? std::max(best, s.bestProfit) : s.bestProfit;
        any = true;
    }
    return best;
}

void LtiSide::runFinished(const LaunchedStudent& student, bool conlabRun) {
    if (student.lineItem.empty()) return;
    // A forecasting link scores its exercise; any other link the positioning game's runs.
    if (student.forecastLink == conlabRun) return;
    lti::Score score;
    score.studentFolder = student.folder;
    score.issuer = student.issuer;
    score.clientId = student.clientId;
    score.tokenUrl = student.tokenUrl;
    score.lineItem = student.lineItem;
    score.userId = student.subject;
    score.timestamp = isoTime(std::chrono::system_clock::now());
    if (student.forecastLink || student.scoreMode == ScoreMode::Completion) {
        score.scoreGiven = 1;
        score.scoreMaximum = 1;
        score.comment = student.forecastLink ? "The forecasting exercise is finished."
                                             : "A run of the positioning game is finished.";
    } else {
        const double best = bestProfit(student.folder);
        score.scoreGiven = std::clamp(best, 0.0, kScoreMaximum);
        score.scoreMaximum = kScoreMaximum;
        score.comment = "Best profit $" + money(best) + " MM: tier " +
                        std::string(results::tierName(results::tierFor(best))) + ".";
    }
    scores_->post(std::move(score));
}

std::string LtiSide::scoreText(const std::string& folder) const {
    const lti::ScoreState state = scores_->state(folder);
    switch (state.kind) {
        case lti::ScoreState::Kind::None:
            return {};
        case lti::ScoreState::Kind::Sent:
            return "sent";
        case lti::ScoreState::Kind::Waiting:
            return "waiting" + (state.detail.empty() ? std::string() : " (" + state.detail + ")");
        case lti::ScoreState::Kind::Failed:
            return "failed: " + state.detail;
    }
    return {};
}

}  // namespace npserver
