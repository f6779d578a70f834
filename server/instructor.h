// The instructor's side of the server: signing in with the secret, the class's page, its CSV,
// each run's files, and ending a student's session. Every route is under /instructor; all but
// the sign-in need the sign-in's cookie, and every form that changes something its token.
#pragma once

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <chrono>
#include <map>
#include <string>
#include <string_view>

#include "class_codes.h"
#include "courses.h"
#include "instructor_page.h"
#include "results/results.h"
#include "server.h"
#include "signin_guard.h"

namespace npserver {

namespace http = beast::http;

// The cookie that carries an instructor's sign-in.
inline constexpr const char* kInstructorCookie = "npsuite_instructor";

class Instructor {
  public:
    using Request = http::request<http::string_body>;
    using Response = http::response<http::string_body>;

    explicit Instructor(Server& server);
    // Whether the request's path is one of the instructor's.
    static bool owns(std::string_view target);
    // The answer to one request for an instructor's path; address is the client's.
    Response handle(const Request& req, const std::string& address);
    // A platform launched a member of a course's staff: a sign-in to that course's class page
    // alone, in a frame of the platform's origins, with no secret.
    Response courseSignIn(const Request& req, const Course& course,
                          std::vector<std::string> frameOrigins);

  private:
    using Clock = std::chrono::steady_clock;
    Response route(const Request& req, const std::string& address);
    struct SignIn {
        std::string formToken;
        Clock::time_point expires;
        // The codes just made, for their CSV, until freshUntil; never written anywhere.
        std::vector<NewCode> freshCodes;
        Clock::time_point freshUntil{};
        // A course's sign-in from its platform; the class without a platform otherwise.
        std::optional<Course> course;
        std::vector<std::string> frameOrigins;
    };
    // One student's results as last gathered, with the print of the history they came from.
    struct StudentResults {
        std::string print;
        results::ClassResults results;
    };
    struct Gathered {
        bool valid = false;
        std::string section;  // the page's results section
        std::string csv;
    };
    // One class's results as last gathered: the class without a platform, or a course.
    struct ClassCache {
        std::map<std::string, StudentResults> byFolder;
        Gathered gathered;
    };

    SignIn* signedIn(const Request& req);
    // The folder of the students' folders of the sign-in's class.
    std::filesystem::path studentsOf(const SignIn& signIn) const;
    // Whether a session (by its folder, relative to the data folder) is of the sign-in's class.
    bool ownsSession(const SignIn& signIn, const std::string& folder) const;
    const Gathered& gathered(const SignIn* signIn);
    std::string newSignIn(SignIn signIn);
    std::vector<GradebookRow> gradebookRows(const SignIn& signIn);
    Response signIn(const Request& req, const std::string& address);
    Response signOut(const Request& req);
    Response endSession(const Request& req);
    Response page(const Request& req);
    Response csv(const Request& req);
    Response report(const Request& req, std::string_view query);
    Response makeCodes(const Request& req);
    Response revokeCode(const Request& req);
    Response codesCsv(const Request& req);
    std::string signInPart(std::string_view formToken);
    // The form of a POST that passed the origin, cookie and token checks, or the refusal.
    std::optional<std::map<std::string, std::string>> action(const Request& req, Response& refusal);
    std::string cookie(std::string_view value, std::chrono::seconds maxAge) const;
    bool fromOwnSite(const Request& req) const;

    Server& server_;
    SignInGuard guard_;
    std::map<std::string, SignIn> signIns_;      // by cookie value
    std::map<std::string, ClassCache> classes_;  // by course id; "" the class without a platform
};

}  // namespace npserver
