// The instructor's routes. A sign-in is a random cookie the server keeps with its expiry and a
// form token of its own; the cookie is HttpOnly, SameSite=Strict and limited to /instructor,
// and every form that changes something must carry the token, so neither a script nor a page
// of another site can act as the instructor. The results are gathered again only when a
// student's history has changed.
#include "instructor.h"

#include <algorithm>
#include <charconv>

#include "duration_text.h"
#include "form.h"
#include "history_files.h"
#include "instructor_page.h"
#include "lti_side.h"
#include "secret.h"
#include "session.h"
#include "students.h"

namespace npserver {

namespace {

// Sign-ins kept at once; a new one beyond this pushes out the one that ends soonest.
constexpr size_t kMaxSignIns = 32;
constexpr size_t kTokenLength = 32;
// How long the codes just made can be had as CSV from the sheet.
constexpr auto kFreshCodes = std::chrono::minutes(10);

// The pages are the server's own HTML, their charts inline SVG: no script at all, and forms
// that go nowhere but to this server.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "frame-ancestors 'none'; base-uri 'none'; form-action 'self'";

using Request = Instructor::Request;
using Response = Instructor::Response;

// The policy of the pages of a course's sign-in from its platform: as kPolicy, but the
// platform's pages may frame them.
std::string framedPolicy(const std::vector<std::string>& origins) {
    std::string list;
    for (const std::string& o : origins) list += " " + o;
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
           "frame-ancestors" +
           list + "; base-uri 'none'; form-action 'self'";
}

Response answer(const Request& req, http::status status, std::string_view type, std::string body) {
    Response res(status, req.version());
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("Content-Security-Policy", kPolicy);
    // A browser that may send no referrer sends "Origin: null" with a form's post, which the
    // origin check refuses; under "same-origin" it names the page's origin, and the referrer
    // goes to this server alone, never to another site.
    res.set("Referrer-Policy", "same-origin");
    res.body() = std::move(body);
    return res;
}

Response plain(const Request& req, http::status status, std::string text) {
    return answer(req, status, "text/plain; charset=utf-8", std::move(text) + "\n");
}

Response html(const Request& req, http::status status, std::string body) {
    return answer(req, status, "text/html; charset=utf-8", std::move(body));
}

Response seeOther(const Request& req, std::string_view location) {
    Response res = answer(req, http::status::see_other, "text/plain; charset=utf-8", "");
    res.set(http::field::location, location);
    return res;
}

bool isGet(const Request& req) {
    return req.method() == http::verb::get || req.method() == http::verb::head;
}

bool isForm(const Request& req) {
    const std::string_view type = req[http::field::content_type];
    const std::string_view kForm = "application/x-www-form-urlencoded";
    return type.substr(0, kForm.size()) == kForm &&
           (type.size() == kForm.size() || type[kForm.size()] == ';');
}

// A name for a saved file: the folder's and entry's letters, digits, '-', '_' and '.'.
std::string fileNamePart(std::string_view s) {
    std::string out;
    for (char c : s)
        out += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.'
                   ? c
                   : '_';
    return out;
}

}  // namespace

Instructor::Instructor(Server& server) : server_(server), guard_(server.settings().lockout) {
    // The class is read once before the first connection, so that the first page comes as
    // fast as the rest; later pages read again only the students whose history changed.
    gathered(nullptr);
}

bool Instructor::owns(std::string_view target) {
    const std::string_view path = target.substr(0, target.find('?'));
    return path == "/instructor" || path.starts_with("/instructor/");
}

Response Instructor::handle(const Request& req, const std::string& address) {
    Response res = route(req, address);
    if (const SignIn* s = signedIn(req); s && !s->frameOrigins.empty())
        res.set("Content-Security-Policy", framedPolicy(s->frameOrigins));
    return res;
}

Response Instructor::route(const Request& req, const std::string& address) {
    const std::string_view target = req.target();
    const size_t mark = target.find('?');
    const std::string_view path = target.substr(0, mark);
    const std::string_view query =
        mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
    const bool get = isGet(req), post = req.method() == http::verb::post;
    if (path == "/instructor") {
        if (!get) return plain(req, http::status::method_not_allowed, "Method not allowed");
        if (signedIn(req)) return page(req);
        return html(req, http::status::ok, signInPage({}));
    }
    struct Route {
        std::string_view path;
        bool wantsPost;
    };
    static constexpr Route kRoutes[] = {
        {"/instructor/signin", true},       {"/instructor/signout", true},
        {"/instructor/end", true},          {"/instructor/codes", true},
        {"/instructor/revoke", true},       {"/instructor/codes.csv", false},
        {"/instructor/results.csv", false}, {"/instructor/report", false}};
    for (const Route& r : kRoutes) {
        if (path != r.path) continue;
        if (r.wantsPost ? !post : !get)
            return plain(req, http::status::method_not_allowed, "Method not allowed");
        if (path == "/instructor/signin") return signIn(req, address);
        if (path == "/instructor/signout") return signOut(req);
        if (path == "/instructor/end") return endSession(req);
        const bool codes = path == "/instructor/codes" || path == "/instructor/revoke" ||
                           path == "/instructor/codes.csv";
        if (const SignIn* s = signedIn(req); codes && s && s->course)
            return plain(req, http::status::forbidden,
                         "Forbidden: class codes are for the class without a platform");
        if (path == "/instructor/codes") return makeCodes(req);
        if (path == "/instructor/revoke") return revokeCode(req);
        if (path == "/instructor/codes.csv") return codesCsv(req);
        if (path == "/instructor/results.csv") return csv(req);
        return report(req, query);
    }
    return plain(req, http::status::not_found, "Not found");
}

Instructor::SignIn* Instructor::signedIn(const Request& req) {
    const auto now = Clock::now();
    std::erase_if(signIns_, [&](const auto& s) { return s.second.expires <= now; });
    const std::string value = cookieValue(req[http::field::cookie], kInstructorCookie);
    if (value.size() != kTokenLength) return nullptr;
    // Every one is compared in full, so the time taken tells nothing of the cookies kept.
    SignIn* found = nullptr;
    for (auto& [cookieValue, signIn] : signIns_)
        if (sameSecret(cookieValue, value)) found = &signIn;
    return found;
}

// A browser names the page a form was sent from; one that names none (an older client, a
// tool) is let through to the checks that follow, the form's token among them.
bool Instructor::fromOwnSite(const Request& req) const {
    const std::string_view origin = req[http::field::origin];
    return origin.empty() || server_.originAllowed(origin, req[http::field::host]);
}

std::string Instructor::cookie(std::string_view value, std::chrono::seconds maxAge) const {
    return std::string(kInstructorCookie) + "=" + std::string(value) +
           "; Path=/instructor; Max-Age=" + std::to_string(maxAge.count()) +
           "; HttpOnly; SameSite=Strict" + (server_.settings().behindTls ? "; Secure" : "");
}

Response Instructor::signIn(const Request& req, const std::string& address) {
    if (!fromOwnSite(req))
        return plain(req, http::status::forbidden, "Forbidden: a form from another site");
    const std::chrono::milliseconds lockout = server_.settings().lockout;
    if (guard_.lockedOut(address, Clock::now())) {
        server_.logOften("instructor sign-ins while locked out",
                         "instructor sign-in refused from " + address + ": locked out");
        return html(req, http::status::too_many_requests,
                    signInPage("Too many wrong secrets came from your address. Please try "
                               "again after " +
                               durationText(lockout) + "."));
    }
    // The answer to the wrong try that locks the address out; lead begins its sentence.
    const auto lockedOut = [&](std::string_view tries, std::string_view lead) {
        server_.log("instructor sign-in from " + address + " locked out for " +
                    durationText(lockout) + " after " + std::to_string(kMaxWrongSecrets) + " " +
                    std::string(tries));
        return html(req, http::status::too_many_requests,
                    signInPage(std::string(lead) +
                               " wrong secrets came from your address. Please try again after " +
                               durationText(lockout) + "."));
    };
    // An empty or malformed post is a wrong try of its address like a wrong secret, so a
    // flood of them locks that address out; having no secret to hash, it spends none of the
    // tries everyone shares.
    const auto form = isForm(req) ? decodeForm(req.body()) : std::nullopt;
    if (!form || !form->contains("secret") || form->at("secret").empty()) {
        const auto now = Clock::now();
        if (guard_.wrong(address, now)) return lockedOut("wrong tries", "Too many");
        server_.logOften("instructor sign-ins without a secret",
                         "instructor sign-in failed from " + address + ": no secret (" +
                             std::to_string(guard_.wrongCount(address, now)) + " of " +
                             std::to_string(kMaxWrongSecrets) + ")");
        if (!isForm(req)) return plain(req, http::status::unsupported_media_type, "Not a form");
        return html(req, http::status::bad_request,
                    signInPage("Please type the instructor's secret."));
    }
    switch (guard_.admit(address, Clock::now())) {
        case SignInGuard::Verdict::LockedOut:
            server_.log("instructor sign-in refused from " + address + ": locked out");
            return html(req, http::status::too_many_requests,
                        signInPage("Too many wrong secrets came from your address. Please try "
                                   "again after " +
                                   durationText(lockout) + "."));
        case SignInGuard::Verdict::Busy:
            server_.log("instructor sign-in refused from " + address + ": too many tries at once");
            return html(req, http::status::too_many_requests,
                        signInPage("Too many sign-ins are being tried just now. Please try again "
                                   "in a few seconds."));
        case SignInGuard::Verdict::Try:
            break;
    }
    const std::string hashFile = instructorHashPath(server_.settings());
    const std::optional<std::string> hash = readHash(hashFile);
    if (!hash) {
        server_.log("instructor sign-in from " + address + ": no hash can be read from " +
                    hashFile);
        return html(req, http::status::service_unavailable,
                    signInPage("The instructor's secret is not set up on this server."));
    }
    if (!secretMatches(form->at("secret"), *hash)) {
        const auto now = Clock::now();
        if (guard_.wrong(address, now))
            return lockedOut("wrong secrets", "That is not the instructor's secret, and too many");
        server_.log("instructor sign-in failed from " + address + ": wrong secret (" +
                    std::to_string(guard_.wrongCount(address, now)) + " of " +
                    std::to_string(kMaxWrongSecrets) + ")");
        return html(req, http::status::forbidden,
                    signInPage("That is not the instructor's secret."));
    }
    guard_.right(address);
    const std::string value = newSignIn(SignIn{});
    if (value.empty())
        return plain(req, http::status::service_unavailable, "No random numbers from the kernel");
    server_.log("instructor signed in from " + address);
    Response res = seeOther(req, "/instructor");
    res.set(http::field::set_cookie, cookie(value, std::chrono::ceil<std::chrono::seconds>(
                                                       server_.settings().instructorExpiry)));
    return res;
}

// Keeps a new sign-in (pushing out the one that ends soonest when there are many); its
// cookie's value, empty when the kernel gave no random numbers.
std::string Instructor::newSignIn(SignIn signIn) {
    std::string value = newToken();
    signIn.formToken = newToken();
    if (value.empty() || signIn.formToken.empty()) return {};
    if (signIns_.size() >= kMaxSignIns) {
        auto soonest = signIns_.begin();
        for (auto it = signIns_.begin(); it != signIns_.end(); ++it)
            if (it->second.expires < soonest->second.expires) soonest = it;
        signIns_.erase(soonest);
    }
    signIn.expires = Clock::now() + server_.settings().instructorExpiry;
    signIns_[value] = std::move(signIn);
    return value;
}

Response Instructor::courseSignIn(const Request& req, const Course& course,
                                  std::vector<std::string> frameOrigins) {
    SignIn signIn;
    signIn.course = course;
    signIn.frameOrigins = std::move(frameOrigins);
    const std::vector<std::string> origins = signIn.frameOrigins;
    const std::string value = newSignIn(std::move(signIn));
    if (value.empty())
        return plain(req, http::status::service_unavailable, "No random numbers from the kernel");
    Response res = seeOther(req, "/instructor");
    if (!origins.empty()) res.set("Content-Security-Policy", framedPolicy(origins));
    // The class page opens in the platform's frame, another site: the cookie goes with its
    // requests only as SameSite=None, which browsers take only when Secure, and Partitioned
    // keeps it where third-party cookies are blocked. Every form still needs its token.
    const auto age = std::chrono::ceil<std::chrono::seconds>(server_.settings().instructorExpiry);
    res.set(http::field::set_cookie,
            std::string(kInstructorCookie) + "=" + value + "; Path=/instructor; Max-Age=" +
                std::to_string(age.count()) + "; HttpOnly; Secure; SameSite=None; Partitioned");
    return res;
}

std::filesystem::path Instructor::studentsOf(const SignIn& signIn) const {
    const std::filesystem::path data = server_.settings().dataDir;
    return signIn.course ? courseStudents(data, *signIn.course) : data;
}

bool Instructor::ownsSession(const SignIn& signIn, const std::string& folder) const {
    if (!signIn.course) return folder.find('/') == std::string::npos;
    const std::string prefix = std::string(kCoursesFolder) + "/" + signIn.course->id + "/" +
                               std::string(kCourseStudents) + "/";
    return folder.starts_with(prefix) && folder.find('/', prefix.size()) == std::string::npos;
}

std::optional<std::map<std::string, std::string>> Instructor::action(const Request& req,
                                                                     Response& refusal) {
    if (!fromOwnSite(req)) {
        refusal = plain(req, http::status::forbidden, "Forbidden: a form from another site");
        return {};
    }
    SignIn* signIn = signedIn(req);
    if (!signIn) {
        refusal = plain(req, http::status::forbidden, "Forbidden: not signed in");
        return {};
    }
    if (!isForm(req)) {
        refusal = plain(req, http::status::unsupported_media_type, "Not a form");
        return {};
    }
    auto form = decodeForm(req.body());
    if (!form) {
        refusal = plain(req, http::status::bad_request, "Not a form");
        return {};
    }
    const auto token = form->find(kFormTokenField);
    if (token == form->end() || !sameSecret(token->second, signIn->formToken)) {
        server_.log("instructor action refused: the form's token is missing or wrong");
        refusal = plain(req, http::status::forbidden,
                        "Forbidden: the form's token is missing or wrong; reload the page");
        return {};
    }
    return form;
}

Response Instructor::signOut(const Request& req) {
    Response refusal;
    if (!action(req, refusal)) return refusal;
    const std::string value = cookieValue(req[http::field::cookie], kInstructorCookie);
    std::erase_if(signIns_, [&](const auto& s) { return sameSecret(s.first, value); });
    server_.log("instructor signed out");
    Response res = seeOther(req, "/instructor");
    res.set(http::field::set_cookie, cookie("", std::chrono::seconds(0)));
    return res;
}

Response Instructor::endSession(const Request& req) {
    Response refusal;
    const auto form = action(req, refusal);
    if (!form) return refusal;
    const auto field = form->find("session");
    uint64_t id = 0;
    if (field == form->end() ||
        std::from_chars(field->second.data(), field->second.data() + field->second.size(), id)
                .ptr != field->second.data() + field->second.size())
        return plain(req, http::status::bad_request, "No session named");
    const SignIn* signIn = signedIn(req);
    for (const auto& [folder, s] : server_.sessions())
        if (s->id() == id && !ownsSession(*signIn, folder))
            return plain(req, http::status::not_found, "No such session in this class");
    if (const std::optional<std::string> name = server_.endSession(id, "ended by the instructor"))
        server_.log("instructor ended the session of student=" + jsonString(*name));
    return seeOther(req, "/instructor");
}

// Reading every report of a large class takes the loop the better part of a second, so each
// student's results are kept and only a student whose history has changed is read again; the
// page's section and the CSV are made anew only when some student's results changed.
const Instructor::Gathered& Instructor::gathered(const SignIn* signIn) {
    const SignIn plainClass;
    const SignIn& of = signIn ? *signIn : plainClass;
    const std::filesystem::path data = studentsOf(of);
    ClassCache& cache = classes_[of.course ? of.course->id : std::string()];
    std::map<std::string, StudentResults>& byFolder_ = cache.byFolder;
    Gathered& gathered_ = cache.gathered;
    const std::map<std::string, std::string> prints = historyPrints(data);
    bool changed = !gathered_.valid;
    changed |=
        std::erase_if(byFolder_, [&](const auto& s) { return !prints.contains(s.first); }) > 0;
    for (const auto& [folder, print] : prints) {
        auto it = byFolder_.find(folder);
        if (it != byFolder_.end() && it->second.print == print) continue;
        byFolder_[folder] = StudentResults{print, results::gather({data / folder})};
        changed = true;
    }
    if (!changed) return gathered_;
    // The class in the order the results library gives it: by name, then by folder.
    results::ClassResults all;
    for (const auto& [folder, s] : byFolder_) {
        all.students.insert(all.students.end(), s.results.students.begin(),
                            s.results.students.end());
        all.skipped.insert(all.skipped.end(), s.results.skipped.begin(), s.results.skipped.end());
    }
    std::stable_sort(all.students.begin(), all.students.end(),
                     [](const results::Student& a, const results::Student& b) {
                         if (a.name != b.name) return a.name < b.name;
                         return a.folder < b.folder;
                     });
    gathered_.section = resultsSection(all);
    gathered_.csv = results::csv(all);
    gathered_.valid = true;
    return gathered_;
}

Response Instructor::page(const Request& req) {
    const SignIn* signIn = signedIn(req);
    const auto now = Clock::now();
    std::vector<LiveSession> sessions;
    for (const auto& [folder, s] : server_.sessions())
        if (ownsSession(*signIn, folder))
            sessions.push_back(LiveSession{
                s->id(), s->name(), s->reached(),
                std::chrono::duration_cast<std::chrono::milliseconds>(now - s->lastKey()),
                s->connected()});
    // The runs not yet filed stand above the results they are missing from.
    const std::string results =
        pendingSection(pendingStudents(studentsOf(*signIn))) + gathered(signIn).section;
    if (!signIn->course)
        return html(
            req, http::status::ok,
            instructorPage(results, sessions, signIn->formToken, signInPart(signIn->formToken)));
    return html(req, http::status::ok,
                instructorPage(results, sessions, signIn->formToken, {}, signIn->course->title,
                               gradebookSection(gradebookRows(*signIn))));
}

// Each student of the course with runs, and what the platform's gradebook has of their score.
std::vector<GradebookRow> Instructor::gradebookRows(const SignIn& signIn) {
    std::vector<GradebookRow> rows;
    const LtiSide* lti = server_.lti();
    if (!lti || !signIn.course) return rows;
    const ClassCache& cache = classes_[signIn.course->id];
    const std::string prefix = std::string(kCoursesFolder) + "/" + signIn.course->id + "/" +
                               std::string(kCourseStudents) + "/";
    for (const auto& [folder, s] : cache.byFolder)
        for (const results::Student& student : s.results.students)
            rows.push_back(GradebookRow{student.name, lti->scoreText(prefix + folder)});
    std::stable_sort(rows.begin(), rows.end(),
                     [](const GradebookRow& a, const GradebookRow& b) { return a.name < b.name; });
    return rows;
}

std::string Instructor::signInPart(std::string_view formToken) {
    ClassSignIn view;
    switch (server_.signInMode()) {
        case Server::SignInMode::Open:
            view.mode = ClassSignIn::Mode::Open;
            break;
        case Server::SignInMode::ClassList:
            view.mode = ClassSignIn::Mode::ClassList;
            break;
        case Server::SignInMode::Codes:
            view.mode = ClassSignIn::Mode::Codes;
            break;
    }
    if (!server_.settings().roster.empty()) {
        if (auto roster = readRoster(server_.settings().roster))
            view.roster = std::move(*roster);
        else
            view.rosterError = "The class list " + server_.settings().roster + " cannot be read.";
    }
    view.withCode = server_.classCodes().names();
    std::sort(view.withCode.begin(), view.withCode.end());
    for (const std::vector<StudentFolder>& group : server_.students().shared()) {
        std::vector<std::string> shown;
        shown.reserve(group.size());
        for (const StudentFolder& f : group) shown.push_back(f.name + " (" + f.folder + ")");
        view.sharedFolders.push_back(std::move(shown));
    }
    return signInSection(view, formToken);
}

// New codes for every name of the class list, the old ones revoked; the answer is the sheet,
// and the codes stay with this sign-in for its CSV a few minutes, in memory only.
Response Instructor::makeCodes(const Request& req) {
    Response refusal;
    if (!action(req, refusal)) return refusal;
    if (server_.settings().roster.empty())
        return plain(req, http::status::bad_request,
                     "This class has no class list (the roster setting); codes need one");
    const std::optional<std::vector<std::string>> roster = readRoster(server_.settings().roster);
    if (!roster)
        return plain(req, http::status::service_unavailable,
                     "The class list " + server_.settings().roster + " cannot be read");
    std::string error;
    std::optional<std::vector<NewCode>> codes = server_.classCodes().make(*roster, error);
    if (!codes) {
        server_.log("instructor's class codes not made: " + error);
        return plain(req, http::status::service_unavailable, "The codes cannot be made: " + error);
    }
    server_.log("instructor made class codes for " + std::to_string(codes->size()) + " names");
    SignIn* signIn = signedIn(req);
    signIn->freshCodes = *codes;
    signIn->freshUntil = Clock::now() + kFreshCodes;
    return html(req, http::status::ok, codeSheetPage(*codes));
}

Response Instructor::revokeCode(const Request& req) {
    Response refusal;
    const auto form = action(req, refusal);
    if (!form) return refusal;
    const auto name = form->find("name");
    if (name == form->end() || name->second.empty())
        return plain(req, http::status::bad_request, "No name given");
    if (std::string error = server_.classCodes().revoke(name->second); !error.empty()) {
        server_.log("instructor's revoke of a class code failed: " + error);
        return plain(req, http::status::service_unavailable,
                     "The code cannot be revoked: " + error);
    }
    server_.log("instructor revoked the class code of " + jsonString(name->second));
    return seeOther(req, "/instructor");
}

Response Instructor::codesCsv(const Request& req) {
    SignIn* signIn = signedIn(req);
    if (!signIn) return plain(req, http::status::forbidden, "Forbidden: not signed in");
    if (signIn->freshCodes.empty() || signIn->freshUntil <= Clock::now()) {
        signIn->freshCodes.clear();
        return plain(req, http::status::not_found,
                     "Not found: the codes are shown only right after they are made; make new "
                     "ones for a new sheet");
    }
    Response res = answer(req, http::status::ok, "text/csv; charset=utf-8",
                          npserver::codesCsv(signIn->freshCodes));
    res.set(http::field::content_disposition, "attachment; filename=\"class-codes.csv\"");
    return res;
}

Response Instructor::csv(const Request& req) {
    const SignIn* signIn = signedIn(req);
    if (!signIn) return plain(req, http::status::forbidden, "Forbidden: not signed in");
    Response res = answer(req, http::status::ok, "text/csv; charset=utf-8", gathered(signIn).csv);
    res.set(http::field::content_disposition, "attachment; filename=\"results.csv\"");
    return res;
}

Response Instructor::report(const Request& req, std::string_view query) {
    const SignIn* signIn = signedIn(req);
    if (!signIn) return plain(req, http::status::forbidden, "Forbidden: not signed in");
    const auto form = decodeForm(query);
    if (!form || !form->contains("folder") || !form->contains("entry") || !form->contains("file"))
        return plain(req, http::status::bad_request, "Name the folder, the entry and the file");
    const std::string& folder = form->at("folder");
    const std::string& entry = form->at("entry");
    const std::string& file = form->at("file");
    const HistoryFile found = readHistoryFile(studentsOf(*signIn), folder, entry, file);
    if (!found.text) {
        server_.log("instructor report refused: " + found.refusal + " (" +
                    forLog(std::string(query), 200) + ")");
        return plain(req, http::status::not_found, "Not found: " + found.refusal);
    }
    Response res = answer(req, http::status::ok, "text/plain; charset=utf-8", *found.text);
    const auto download = form->find("download");
    if (download != form->end() && download->second == "1")
        res.set(http::field::content_disposition, "attachment; filename=\"" + fileNamePart(folder) +
                                                      "_" + fileNamePart(entry) + "_" +
                                                      fileNamePart(file) + ".txt\"");
    return res;
}

}  // namespace npserver
