// The instructor's side of the server, driven over HTTP as a browser does: the secret made at
// the first start, signing in and its limits, the cookie, the form token on every action,
// ending a student's session, the class's page, its CSV and each run's files, and every way
// a request might reach a file it must not.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "server_fixture.h"

namespace pagetest {
namespace {

constexpr const char* kHex = "0123456789abcdef";
constexpr const char* kFormType = "application/x-www-form-urlencoded";

using Fields = std::vector<std::pair<std::string, std::string>>;

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string fixture(const std::string& name, const std::string& file) {
    return readFile(fs::path(NPSERVER_FIXTURES) / name / file);
}

// The attributes of a Set-Cookie value, its first pair included.
std::set<std::string> cookieParts(const std::string& setCookie) {
    std::set<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t semi = setCookie.find("; ", from);
        parts.insert(setCookie.substr(from, semi - from));
        if (semi == std::string::npos) return parts;
        from = semi + 2;
    }
}

// The page as a browser reads it: its text, its tables' cells, its links and its forms. The
// server's pages are generated, well-formed HTML, so a small reader of tags serves.

// HTML's character references for the characters the server escapes, undone.
std::string decodeHtml(std::string_view text) {
    static const std::pair<std::string_view, char> kRefs[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        for (const auto& [ref, c] : kRefs)
            if (text.substr(i, ref.size()) == ref) {
                out += c;
                i += ref.size();
                done = true;
                break;
            }
        if (!done) out += text[i++];
    }
    return out;
}

// One tag of a page: its name ("/a" for a closing one), attributes and place.
struct Tag {
    std::string name;
    std::map<std::string, std::string> attributes;  // values decoded
    size_t begin = 0, end = 0;                      // from "<" to just after ">"
};

std::vector<Tag> tagsOf(std::string_view html) {
    std::vector<Tag> tags;
    for (size_t at = html.find('<'); at != std::string_view::npos; at = html.find('<', at)) {
        Tag t;
        t.begin = at;
        t.end = html.find('>', at);
        if (t.end == std::string_view::npos) break;
        const std::string_view inside = html.substr(at + 1, t.end - at - 1);
        ++t.end;
        size_t i = inside.find_first_of(" \n/", 1);
        t.name = std::string(inside.substr(0, i));
        while (i != std::string_view::npos && i < inside.size()) {
            const size_t nameAt = inside.find_first_not_of(" \n/", i);
            if (nameAt == std::string_view::npos) break;
            const size_t eq = inside.find_first_of("= \n", nameAt);
            const std::string name(inside.substr(nameAt, eq - nameAt));
            if (eq == std::string_view::npos || inside[eq] != '=') {
                t.attributes[name] = "";
                i = eq;
                continue;
            }
            const size_t close = inside.find('"', eq + 2);
            t.attributes[name] = decodeHtml(inside.substr(eq + 2, close - eq - 2));
            i = close + 1;
        }
        tags.push_back(std::move(t));
        at = t.end;
    }
    return tags;
}

// The text a reader sees: tags dropped (a block or a cell apart from the next, inline tags
// within the text), references decoded, runs of white space one blank.
std::string visibleText(std::string_view html) {
    static const std::set<std::string_view> kInline = {
        "a", "/a", "span", "/span", "b", "/b", "label", "/label", "button", "/button"};
    std::string raw;
    size_t from = 0;
    for (const Tag& t : tagsOf(html)) {
        raw += html.substr(from, t.begin - from);
        if (!kInline.count(t.name)) raw += ' ';
        from = t.end;
    }
    raw += html.substr(std::min(from, html.size()));
    std::string text;
    for (char c : decodeHtml(raw)) {
        const bool blank = c == ' ' || c == '\n' || c == '\t';
        if (blank && (text.empty() || text.back() == ' ')) continue;
        text += blank ? ' ' : c;
    }
    if (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The markup of the element with the id (empty when there is none).
std::string elementById(const std::string& html, std::string_view id) {
    const std::vector<Tag> tags = tagsOf(html);
    for (size_t i = 0; i < tags.size(); ++i) {
        const auto found = tags[i].attributes.find("id");
        if (found == tags[i].attributes.end() || found->second != id) continue;
        int depth = 0;
        for (size_t j = i; j < tags.size(); ++j) {
            if (tags[j].name == tags[i].name) ++depth;
            if (tags[j].name == "/" + tags[i].name && --depth == 0)
                return html.substr(tags[i].begin, tags[j].end - tags[i].begin);
        }
    }
    return {};
}

// The parts of a page between each opening of a tag and its closing.
std::vector<std::string> elements(const std::string& html, std::string_view name) {
    std::vector<std::string> out;
    std::string closing(1, '/');
    closing += name;
    const std::vector<Tag> tags = tagsOf(html);
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].name != name) continue;
        for (size_t j = i + 1; j < tags.size(); ++j)
            if (tags[j].name == closing) {
                out.push_back(html.substr(tags[i].end, tags[j].begin - tags[i].end));
                break;
            }
    }
    return out;
}

using Rows = std::vector<std::vector<std::string>>;

// The rows of the table with the id as the text of their cells, its header row first.
Rows tableRows(const std::string& html, std::string_view id) {
    Rows rows;
    for (const std::string& tr : elements(elementById(html, id), "tr")) {
        std::vector<std::string> cells;
        size_t from = 0;
        for (const Tag& t : tagsOf(tr)) {
            if (t.name == "td" || t.name == "th") from = t.end;
            if (t.name == "/td" || t.name == "/th")
                cells.push_back(visibleText(std::string_view(tr).substr(from, t.begin - from)));
        }
        rows.push_back(cells);
    }
    return rows;
}

struct Link {
    std::string target, text;
};

std::vector<Link> linksOf(const std::string& html) {
    std::vector<Link> links;
    const std::vector<Tag> tags = tagsOf(html);
    for (size_t i = 0; i < tags.size(); ++i) {
        if (tags[i].name != "a" || !tags[i].attributes.count("href")) continue;
        for (size_t j = i + 1; j < tags.size(); ++j)
            if (tags[j].name == "/a") {
                links.push_back({tags[i].attributes.at("href"),
                                 visibleText(std::string_view(html).substr(
                                     tags[i].end, tags[j].begin - tags[i].end))});
                break;
            }
    }
    return links;
}

// A form as the browser posts it: where to, and the named fields with their values.
struct Form {
    std::string action;
    std::map<std::string, std::string> fields;
    std::string field(const std::string& name) const {
        const auto f = fields.find(name);
        return f == fields.end() ? "" : f->second;
    }
};

std::vector<Form> formsOf(const std::string& html) {
    std::vector<Form> forms;
    bool inForm = false;
    for (const Tag& t : tagsOf(html)) {
        if (t.name == "form") {
            forms.push_back({t.attributes.count("action") ? t.attributes.at("action") : "", {}});
            inForm = true;
        } else if (t.name == "/form") {
            inForm = false;
        } else if (inForm && t.name == "input" && t.attributes.count("name")) {
            forms.back().fields[t.attributes.at("name")] =
                t.attributes.count("value") ? t.attributes.at("value") : "";
        }
    }
    return forms;
}

// The form that posts to the action; nullopt when the page has none.
std::optional<Form> formTo(const std::string& html, std::string_view action) {
    for (const Form& f : formsOf(html))
        if (f.action == action) return f;
    return std::nullopt;
}

// The sign-in page: a form posting a secret to the sign-in, and nothing of the class.
bool isSignInPage(const std::string& html) {
    const std::vector<Form> forms = formsOf(html);
    return forms.size() == 1 && forms[0].action == "/instructor/signin" &&
           forms[0].fields.count("secret") == 1 && elements(html, "table").empty();
}

// The texts of a chart's points and parts, as a pointer over them shows them.
std::vector<std::string> titlesOf(const std::string& svg) {
    std::vector<std::string> titles;
    for (const std::string& t : elements(svg, "title")) titles.push_back(visibleText(t));
    return titles;
}

// The fields of a link's query, their values percent-decoded ("+" a blank).
std::map<std::string, std::string> queryOf(const std::string& target) {
    std::map<std::string, std::string> fields;
    const auto decode = [](std::string_view v) {
        std::string out;
        for (size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '%' && i + 2 < v.size()) {
                out += static_cast<char>(std::stoi(std::string(v.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += v[i] == '+' ? ' ' : v[i];
            }
        }
        return out;
    };
    std::string_view rest = std::string_view(target).substr(target.find('?') + 1);
    while (!rest.empty()) {
        const std::string_view pair = rest.substr(0, rest.find('&'));
        const size_t eq = pair.find('=');
        fields[decode(pair.substr(0, eq))] =
            eq == std::string_view::npos ? "" : decode(pair.substr(eq + 1));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
    }
    return fields;
}

class InstructorTest : public ServerTest {
  protected:
    HttpAnswer request(http::verb verb, const std::string& target, const std::string& body = {},
                       const Fields& fields = {}) {
        http::request<http::string_body> req(verb, target, 11);
        if (verb == http::verb::post) req.set(http::field::content_type, kFormType);
        for (const auto& [name, value] : fields) req.set(name, value);
        req.body() = body;
        return httpExchange(io_, port_, std::move(req));
    }
    HttpAnswer get(const std::string& target, const std::string& cookie = {}) {
        return request(http::verb::get, target, {},
                       cookie.empty() ? Fields{} : Fields{{"Cookie", withName(cookie)}});
    }
    HttpAnswer post(const std::string& target, const std::string& body,
                    const std::string& cookie = {}, Fields fields = {}) {
        if (!cookie.empty()) fields.emplace_back("Cookie", withName(cookie));
        return request(http::verb::post, target, body, fields);
    }
    static std::string withName(const std::string& cookie) {
        return "npsuite_instructor=" + cookie;
    }

    // Signs in; the cookie's value, empty when the sign-in was not taken.
    std::string signIn(const std::string& secret, Fields fields = {}) {
        const HttpAnswer a = post("/instructor/signin", "secret=" + secret, {}, std::move(fields));
        if (a.status != 303) return {};
        EXPECT_EQ(a.field("Location"), "/instructor");
        return valueAfter(a.field("Set-Cookie"), "npsuite_instructor=", kHex);
    }

    // The signed-in page, and the form token its forms carry.
    std::string classPage(const std::string& cookie) {
        const HttpAnswer a = get("/instructor", cookie);
        EXPECT_EQ(a.status, 200);
        EXPECT_TRUE(formTo(a.body, "/instructor/signout")) << "not signed in";
        return a.body;
    }
    static std::string formToken(const std::string& page) {
        const std::optional<Form> signOut = formTo(page, "/instructor/signout");
        return signOut ? signOut->field("csrf") : "";
    }

    // A completed run as the programs keep it: the report and record of one of conlab's
    // fixtures in a history entry of the student's folder.
    fs::path addRun(const std::string& student, const std::string& entry, const std::string& from) {
        EXPECT_EQ(npserver::prepareFolder(data_, student), "");
        const fs::path dir = folderOf(student) / "history" / entry;
        fs::create_directories(dir);
        std::ofstream(dir / "NP-SUM", std::ios::binary) << fixture(from, "NP-SUM");
        std::ofstream(dir / "NP-DATA", std::ios::binary) << fixture(from, "NP-DATA");
        return dir;
    }
    std::string folderName(const std::string& student) {
        return folderOf(student).filename().string();
    }

    // Runs the server as a command that ends by itself; its status and standard output.
    std::pair<int, std::string> runCommand(std::vector<std::string> args) {
        args.insert(args.begin(), NPSERVER_PATH);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return {-1, ""};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::string path = "PATH=/usr/bin:/bin";
        char* envp[] = {path.data(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::execve(argv[0], argv.data(), envp);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        char buffer[512];
        ssize_t n;
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        int status = -1;
        ::waitpid(pid, &status, 0);
        return {status, text};
    }
};

TEST_F(InstructorTest, TheSecretIsShownOnceAtTheFirstStartAndOnlyItsHashIsKept) {
    start();
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u) << stdout_;
    EXPECT_EQ(occurrences(stdout_, kSecretShown), 1u);
    const fs::path hashFile = data_ / ".instructor-hash";
    struct stat st {};
    ASSERT_EQ(::lstat(hashFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string hash = readFile(hashFile);
    EXPECT_EQ(hash.rfind("$y$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(secret), std::string::npos);
    EXPECT_FALSE(signIn(secret).empty());
    stopServer(SIGTERM);
    EXPECT_EQ(logText().find(secret), std::string::npos);

    // The next start shows nothing, and the secret still signs in.
    start();
    EXPECT_FALSE(signIn(secret).empty());
    stopServer(SIGTERM);
    EXPECT_EQ(stdout_.find(kSecretShown), std::string::npos) << stdout_;
    EXPECT_EQ(readFile(hashFile), hash);

    // A new secret made by hand replaces the old one.
    const auto [status, shown] = runCommand({"--data", data_.string(), "--new-instructor-secret"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string fresh = valueAfter(shown, kSecretShown, kHex);
    ASSERT_EQ(fresh.size(), 32u) << shown;
    EXPECT_NE(fresh, secret);
    ASSERT_EQ(::lstat(hashFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    start();
    EXPECT_EQ(signIn(secret), "");
    EXPECT_FALSE(signIn(fresh).empty());
}

TEST_F(InstructorTest, TheHashFileCanBeKeptElsewhere) {
    const fs::path elsewhere = root_ / "etc" / "hash";
    fs::create_directories(elsewhere.parent_path());
    start({"--instructor-hash", elsewhere.string()});
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(readFile(elsewhere).rfind("$y$", 0), 0u);
    EXPECT_FALSE(fs::exists(data_ / ".instructor-hash"));
    EXPECT_FALSE(signIn(secret).empty());
}

TEST_F(InstructorTest, SignInRefusesAMissingOrWrongSecret) {
    // Each case from an address of its own (behind the proxy, the last of X-Forwarded-For):
    // an empty or malformed post is a wrong try like a wrong secret, and five lock one out.
    start({"--behind-tls", "--server-name", "np.school.example"});
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u);
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string body;
        int status;
    };
    // Four wrong secrets at most: the fifth would lock the address out.
    const std::vector<Case> cases = {
        {"", 400},
        {"secret=", 400},
        {"password=" + secret, 400},
        {"secret=" + secret + "&secret=" + secret, 400},
        {"secret=%zz" + secret, 400},
        {"secret=wrong", 403},
        {"secret=" + secret.substr(0, 31), 403},
        {"secret=" + secret + "%00", 403},
        {"secret=" + (upper == secret ? secret + "0" : upper), 403},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const HttpAnswer a = post("/instructor/signin", c.body, {},
                                  {{"X-Forwarded-For", "10.8.0." + std::to_string(i + 1)}});
        EXPECT_EQ(a.status, c.status) << c.body;
        EXPECT_EQ(a.field("Set-Cookie"), "") << c.body;
        EXPECT_TRUE(isSignInPage(a.body)) << c.body;
    }
    EXPECT_NE(awaitLog("instructor sign-in failed from 10.8.0.1: no secret (1 of 5)"), "");
    EXPECT_NE(awaitLog("instructor sign-in failed from 10.8.0.6: wrong secret (1 of 5)"), "");
    // The sign-in is a POST of a form and nothing else.
    EXPECT_EQ(get("/instructor/signin?secret=" + secret).status, 405);
    EXPECT_EQ(request(http::verb::post, "/instructor/signin", "secret=" + secret,
                      {{"Content-Type", "text/plain"}})
                  .status,
              415);
    EXPECT_EQ(
        post("/instructor/signin", "secret=" + secret, {}, {{"Origin", "http://evil.example"}})
            .status,
        403);
    // An opaque origin (a sandboxed frame, a data: page) is another site too.
    EXPECT_EQ(post("/instructor/signin", "secret=" + secret, {}, {{"Origin", "null"}}).status, 403);
    // A body over the forms' limit is not read.
    EXPECT_EQ(post("/instructor/signin", "secret=" + std::string(5000, 'a')).status, 413);
    // Without a cookie the page is the sign-in form and nothing of the class.
    const HttpAnswer form = get("/instructor");
    EXPECT_EQ(form.status, 200);
    EXPECT_EQ(form.contentType, "text/html; charset=utf-8");
    // The browser must send the form's own origin with its post: under "no-referrer" it
    // would send "Origin: null", which the check above refuses.
    EXPECT_EQ(form.field("Referrer-Policy"), "same-origin");
    EXPECT_TRUE(isSignInPage(form.body)) << form.body;
    // The right one, with blanks around it as a paste may bring.
    EXPECT_FALSE(signIn("+" + secret + "+").empty());
    EXPECT_NE(awaitLog("instructor signed in from 127.0.0.1"), "");
}

TEST_F(InstructorTest, FiveWrongSecretsLockTheAddressOutEvenForTheRightOne) {
    start({"--lockout", "1"});
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u);
    // Without a TLS proxy in front, X-Forwarded-For is anyone's to write and is not used.
    for (int i = 1; i <= 5; ++i) {
        const HttpAnswer a = post("/instructor/signin", "secret=guess" + std::to_string(i), {},
                                  {{"X-Forwarded-For", "10.9.0." + std::to_string(i)}});
        EXPECT_EQ(a.status, i < 5 ? 403 : 429) << i;
    }
    const HttpAnswer locked = post("/instructor/signin", "secret=" + secret);
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.field("Set-Cookie"), "");
    EXPECT_NE(visibleText(locked.body).find("Too many wrong secrets"), std::string::npos)
        << locked.body;
    EXPECT_NE(awaitLog("instructor sign-in from 127.0.0.1 locked out for 1 second after 5 wrong "
                       "secrets"),
              "");
    EXPECT_NE(awaitLog("instructor sign-in refused from 127.0.0.1: locked out"), "");
    EXPECT_EQ(logText().find(secret), std::string::npos);
    // Once the lockout time is over, the right secret is taken.
    bool over = false;
    net::steady_timer t(io_, 1100ms);
    t.async_wait([&](beast::error_code) { over = true; });
    runUntil(io_, [&] { return over; });
    EXPECT_FALSE(signIn(secret).empty());
}

TEST_F(InstructorTest, BehindAProxyEachClientCountsAloneAndAllShareOneBudget) {
    start({"--behind-tls", "--server-name", "np.school.example"});
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u);
    // Ten wrong secrets from ten clients lock none of them out...
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(post("/instructor/signin", "secret=guess", {},
                       {{"X-Forwarded-For", "192.0.2.1, 10.9.0." + std::to_string(i)}})
                      .status,
                  403)
            << i;
    EXPECT_NE(awaitLog("instructor sign-in failed from 10.9.0.7: wrong secret (1 of 5)"), "");
    // ...but the whole server's tries are spent for the moment, even for the right secret.
    const HttpAnswer busy =
        post("/instructor/signin", "secret=" + secret, {}, {{"X-Forwarded-For", "10.9.1.1"}});
    EXPECT_EQ(busy.status, 429);
    EXPECT_NE(visibleText(busy.body).find("Too many sign-ins"), std::string::npos) << busy.body;
    EXPECT_NE(awaitLog("instructor sign-in refused from 10.9.1.1: too many tries at once"), "");
}

TEST_F(InstructorTest, TheCookieIsHttpOnlyStrictAndSecureOnlyBehindTls) {
    struct Case {
        std::vector<std::string> args;
        bool secure;
    };
    std::string secret;
    for (const Case& c :
         {Case{{}, false}, Case{{"--behind-tls", "--server-name", "np.school.example"}, true}}) {
        start(c.args);
        if (secret.empty()) secret = shownSecret();
        const HttpAnswer a = post("/instructor/signin", "secret=" + secret);
        ASSERT_EQ(a.status, 303);
        const std::set<std::string> parts = cookieParts(a.field("Set-Cookie"));
        const std::string value = valueAfter(a.field("Set-Cookie"), "npsuite_instructor=", kHex);
        EXPECT_EQ(value.size(), 32u);
        EXPECT_NE(value, secret);
        std::set<std::string> expected = {"npsuite_instructor=" + value, "Path=/instructor",
                                          "Max-Age=28800", "HttpOnly", "SameSite=Strict"};
        if (c.secure) expected.insert("Secure");
        EXPECT_EQ(parts, expected);
        EXPECT_EQ(a.field("Cache-Control"), "no-store");
        classPage(value);
        // Another value of the cookie is no sign-in.
        std::string other = value;
        other[0] = other[0] == 'a' ? 'b' : 'a';
        EXPECT_TRUE(isSignInPage(get("/instructor", other).body));
        stopServer(SIGTERM);
    }
}

TEST_F(InstructorTest, SigningOutOrTheExpiryEndsTheSignIn) {
    start({"--instructor-expiry", "0.5"});
    const std::string secret = shownSecret();
    const std::string cookie = signIn(secret);
    const std::string token = formToken(classPage(cookie));
    ASSERT_EQ(token.size(), 32u);
    const HttpAnswer out = post("/instructor/signout", std::string("csrf=") + token, cookie);
    EXPECT_EQ(out.status, 303);
    EXPECT_NE(cookieParts(out.field("Set-Cookie")).count("Max-Age=0"), 0u)
        << out.field("Set-Cookie");
    EXPECT_TRUE(isSignInPage(get("/instructor", cookie).body));
    EXPECT_EQ(get("/instructor/results.csv", cookie).status, 403);
    EXPECT_NE(awaitLog("instructor signed out"), "");

    const std::string again = signIn(secret);
    classPage(again);
    bool later = false;
    net::steady_timer t(io_, 700ms);
    t.async_wait([&](beast::error_code) { later = true; });
    runUntil(io_, [&] { return later; });
    EXPECT_TRUE(isSignInPage(get("/instructor", again).body));
}

TEST_F(InstructorTest, EveryActionNeedsItsSignInsFormTokenAndDoesNothingWithout) {
    start();
    const std::string secret = shownSecret();
    const std::string cookie = signIn(secret), otherCookie = signIn(secret);
    auto ann = page();
    login(*ann, "Ann");
    const std::string page = classPage(cookie);
    const std::string token = formToken(page), otherToken = formToken(classPage(otherCookie));
    ASSERT_EQ(token.size(), 32u);
    ASSERT_NE(token, otherToken);
    const std::optional<Form> endForm = formTo(page, "/instructor/end");
    const std::string session = endForm ? endForm->field("session") : "";
    ASSERT_FALSE(session.empty()) << page;
    const std::string wrong(32, '0');

    struct Case {
        std::string what, target, body, cookie;
        Fields fields;
        int status;
    };
    std::vector<Case> cases;
    for (const auto& [target, rest] :
         {std::pair<std::string, std::string>{"/instructor/signout", ""},
          {"/instructor/end", "&session=" + session}}) {
        const std::vector<Case> forThis = {
            {"no token", target, rest.empty() ? "" : rest.substr(1), cookie, {}, 403},
            {"empty token", target, "csrf=" + rest, cookie, {}, 403},
            {"wrong token", target, "csrf=" + wrong + rest, cookie, {}, 403},
            {"token cut short", target, "csrf=" + token.substr(0, 31) + rest, cookie, {}, 403},
            {"another sign-in's token", target, "csrf=" + otherToken + rest, cookie, {}, 403},
            {"token in the link",
             target + "?csrf=" + token,
             rest.empty() ? "" : rest.substr(1),
             cookie,
             {},
             403},
            {"no cookie", target, "csrf=" + token + rest, "", {}, 403},
            {"an unknown cookie", target, "csrf=" + token + rest, wrong, {}, 403},
            {"foreign origin",
             target,
             "csrf=" + token + rest,
             cookie,
             {{"Origin", "http://evil.example"}},
             403},
            {"not a form",
             target,
             "csrf=" + token + rest,
             cookie,
             {{"Content-Type", "text/plain"}},
             415},
            {"a GET", target + "?csrf=" + token + rest, "", cookie, {}, 405},
        };
        cases.insert(cases.end(), forThis.begin(), forThis.end());
    }
    for (const Case& c : cases) {
        Fields fields = c.fields;
        if (!c.cookie.empty()) fields.emplace_back("Cookie", withName(c.cookie));
        const http::verb verb = c.what == "a GET" ? http::verb::get : http::verb::post;
        const HttpAnswer a = request(verb, c.target, c.body, fields);
        EXPECT_EQ(a.status, c.status) << c.target << ": " << c.what;
    }
    // Nothing happened: Ann's program still runs and takes keys, and both sign-ins hold.
    type(*ann, "q");
    EXPECT_TRUE(ann->receiveWith(R"("q ")"));
    EXPECT_FALSE(ann->isClosed());
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"), "char 71\n");
    classPage(cookie);
    classPage(otherCookie);

    // With the token, the session ends as the interrupt key ends it.
    const HttpAnswer end = post("/instructor/end", "csrf=" + token + "&session=" + session, cookie,
                                {{"Origin", ann->ownOrigin()}});
    EXPECT_EQ(end.status, 303);
    EXPECT_EQ(end.field("Location"), "/instructor");
    EXPECT_TRUE(
        ann->receiveWith(R"({"t":"end","how":"interrupt","message":"*Break* in STANDIN"})"));
    EXPECT_TRUE(ann->receiveWith(R"({"t":"ended","reason":"ended by the instructor"})"));
    EXPECT_TRUE(ann->awaitClose());
    EXPECT_EQ(readFile(folderOf("Ann") / "INTERRUPTED"), "q");
    EXPECT_NE(awaitLog("instructor ended the session of student=\"Ann\""), "");
    EXPECT_NE(awaitLog("reason=\"ended by the instructor\""), "");
    const std::string ended = classPage(cookie);
    EXPECT_FALSE(formTo(ended, "/instructor/end"));
    EXPECT_NE(visibleText(ended).find("No student is in a session now."), std::string::npos);
}

TEST_F(InstructorTest, ThePageShowsTheClassAndTheSessionsRunningNow) {
    const std::string zoe = "Zoë <b>&\"x\"</b>";
    addRun("Pat", "2024-03-01_10-00-00_1", "one-concept");
    addRun("Pat", "2024-03-01_11-00-00_1", "fifty-concepts");
    addRun("Lab Seven", "2024-03-01_10-30-00_1", "fifty-concepts");
    addRun(zoe, "2024-03-02_08-00-00_1", "no-best");
    start();
    const std::string cookie = signIn(shownSecret());
    auto ann = page();
    login(*ann, "Ann");
    const HttpAnswer a = get("/instructor", cookie);
    ASSERT_EQ(a.status, 200);
    const std::string& body = a.body;
    EXPECT_EQ(a.contentType, "text/html; charset=utf-8");
    EXPECT_EQ(a.field("Cache-Control"), "no-store");
    // No script, and forms that post only to the server itself.
    EXPECT_NE(a.csp.find("form-action 'self'"), std::string::npos) << a.csp;
    EXPECT_NE(a.csp.find("script-src 'self'"), std::string::npos) << a.csp;
    EXPECT_EQ(a.csp.find("unsafe"), std::string::npos) << a.csp;
    for (const Tag& t : tagsOf(body)) EXPECT_NE(t.name, "script");

    // One row per student with a history (Ann has none yet): the name as the student gave it,
    // the runs, the best profit and the bonus tier it reaches. Pat's best is $133.25 MM, a
    // bonus of confidence; $40.50 MM and -$1000 MM are below $100 MM.
    using Row = std::vector<std::string>;
    const auto students = [](const std::string& page) {
        std::multiset<Row> rows;
        const Rows table = tableRows(page, "results");
        for (size_t i = 1; i < table.size(); ++i)
            rows.insert(Row(table[i].begin(),
                            table[i].begin() + std::min<ptrdiff_t>(4, std::ssize(table[i]))));
        return rows;
    };
    const std::multiset<Row> classRows = {
        {"Pat", "2", "$133.25 MM", "confidence"},
        {"Lab Seven", "1", "$40.50 MM", "below $100 MM"},
        {zoe, "1", "-$1000.00 MM", "below $100 MM"},
    };
    EXPECT_EQ(students(body), classRows);
    // Each run by its entry and profit, the best one marked.
    const std::string text = visibleText(body);
    EXPECT_NE(text.find("2024-03-01_10-00-00_1 $133.25 MM (best)"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-03-01_11-00-00_1 $40.50 MM"), std::string::npos) << text;
    EXPECT_EQ(text.find("2024-03-01_11-00-00_1 $40.50 MM (best)"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-03-01_10-30-00_1 $40.50 MM (best)"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-03-02_08-00-00_1 -$1000.00 MM (best)"), std::string::npos) << text;
    // How many students reach each tier.
    const std::string tiers = visibleText(elementById(body, "tiers"));
    for (const char* count : {"incentive: 0", "confidence: 1", "below $100 MM: 2"})
        EXPECT_NE(tiers.find(count), std::string::npos) << count << " in " << tiers;
    // The charts: each student's best profit, and each student's best position on the map.
    const std::vector<std::string> profits = titlesOf(elementById(body, "profit-chart"));
    for (const std::string& point : {std::string("Pat: $133.25 MM"),
                                     std::string("Lab Seven: $40.50 MM"), zoe + ": -$1000.00 MM"})
        EXPECT_EQ(std::count(profits.begin(), profits.end(), point), 1) << point;
    const std::vector<std::string> positions = titlesOf(elementById(body, "map"));
    for (const std::string& name : {std::string("Pat"), std::string("Lab Seven"), zoe})
        EXPECT_EQ(std::count_if(positions.begin(), positions.end(),
                                [&](const std::string& t) { return t.starts_with(name + " ("); }),
                  1)
            << name;
    const std::vector<Link> links = linksOf(body);
    EXPECT_TRUE(std::any_of(links.begin(), links.end(),
                            [](const Link& l) { return l.target == "/instructor/results.csv"; }));

    // Every run's report and record, to read and to save, each link giving that very file.
    struct Expected {
        std::string folder, entry, fixture;
    };
    const std::vector<Expected> runs = {
        {folderName("Pat"), "2024-03-01_10-00-00_1", "one-concept"},
        {folderName("Pat"), "2024-03-01_11-00-00_1", "fifty-concepts"},
        {folderName("Lab Seven"), "2024-03-01_10-30-00_1", "fifty-concepts"},
        {folderName(zoe), "2024-03-02_08-00-00_1", "no-best"},
    };
    using File = std::tuple<std::string, std::string, std::string, bool>;  // and saved
    std::set<File> wanted, linked;
    for (const Expected& r : runs)
        for (const char* file : {"NP-SUM", "NP-DATA"})
            for (const bool download : {false, true})
                wanted.insert({r.folder, r.entry, file, download});
    for (const Link& l : links) {
        if (!l.target.starts_with("/instructor/report?")) continue;
        std::map<std::string, std::string> query = queryOf(l.target);
        const bool download = query["download"] == "1";
        linked.insert({query["folder"], query["entry"], query["file"], download});
        EXPECT_EQ(l.text, download ? "download" : "read") << l.target;
        const HttpAnswer file = get(l.target, cookie);
        EXPECT_EQ(file.status, 200) << l.target;
        for (const Expected& r : runs) {
            if (query["folder"] == r.folder && query["entry"] == r.entry) {
                EXPECT_EQ(file.body, fixture(r.fixture, query["file"])) << l.target;
            }
        }
    }
    EXPECT_EQ(linked, wanted);

    // The session running now: who, in which program, whether a tab shows it, and a button
    // that ends it.
    const auto session = [](const std::string& page) {
        const Rows table = tableRows(page, "sessions");
        return table.size() == 2 ? table[1] : Row{};
    };
    const Row now = session(body);
    ASSERT_EQ(now.size(), 5u) << tableRows(body, "sessions").size() << " rows";
    EXPECT_EQ(now[0], "Ann");
    EXPECT_EQ(now[1], "npserver_standin");
    EXPECT_EQ(now[3], "connected");
    EXPECT_EQ(now[4], "End session");
    EXPECT_TRUE(formTo(body, "/instructor/end"));
    ann->drop();
    const Row dropped = session(classPage(cookie));
    ASSERT_EQ(dropped.size(), 5u);
    EXPECT_EQ(dropped[3], "not connected");

    // A run added while the server runs shows at the next request.
    addRun("Ann", "2024-03-03_09-00-00_1", "one-concept");
    std::multiset<Row> withAnn = classRows;
    withAnn.insert({"Ann", "1", "$133.25 MM", "confidence"});
    EXPECT_EQ(students(classPage(cookie)), withAnn);
}

// A run kept pending (its entry could not be made at its hand-over) is listed, a line for
// its student, until the student's next session starts, which files it: then it is one of the
// student's runs like any other.
TEST_F(InstructorTest, APendingRunIsListedUntilTheNextSessionFilesIt) {
    addRun("Lab Seven", "2024-03-01_10-30-00_1", "fifty-concepts");
    ASSERT_EQ(npserver::prepareFolder(data_, "Pat"), "");
    for (const char* file : {"NP-DATA", "NP-SUM"})
        std::ofstream(
            folderOf("Pat") / (std::string(".npsuite-pending-2024-03-01_10-00-00_1-") + file),
            std::ios::binary)
            << fixture("one-concept", file);
    start();
    const std::string cookie = signIn(shownSecret());
    const std::string before = classPage(cookie);
    const std::string listed = visibleText(elementById(before, "pending"));
    EXPECT_NE(listed.find("Pat: 1 run saved, not yet filed (2024-03-01 10:00:00)"),
              std::string::npos)
        << listed;
    EXPECT_EQ(listed.find("Lab Seven"), std::string::npos) << listed;
    EXPECT_EQ(tableRows(before, "results").size(), 2u) << "Pat has no filed run yet";

    auto pat = page();
    login(*pat, "Pat");
    EXPECT_NE(
        awaitLog("filed the pending run " + folderName("Pat") + "/history/2024-03-01_10-00-00_1"),
        "");
    const std::string after = classPage(cookie);
    EXPECT_EQ(elementById(after, "pending"), "");
    const std::string text = visibleText(after);
    EXPECT_EQ(text.find("not yet filed"), std::string::npos) << text;
    EXPECT_NE(text.find("2024-03-01_10-00-00_1 $133.25 MM (best)"), std::string::npos) << text;
    EXPECT_EQ(readFile(folderOf("Pat") / "history" / "2024-03-01_10-00-00_1" / "NP-SUM"),
              fixture("one-concept", "NP-SUM"));
    finishWith(*pat, "");
}

TEST_F(InstructorTest, TheResultsDownloadAsCsv) {
    addRun("Pat", "2024-03-01_10-00-00_1", "one-concept");
    addRun("Lab Seven", "2024-03-01_10-30-00_1", "fifty-concepts");
    start();
    EXPECT_EQ(get("/instructor/results.csv").status, 403);
    const std::string cookie = signIn(shownSecret());
    const HttpAnswer a = get("/instructor/results.csv", cookie);
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(a.field("Content-Disposition").rfind("attachment", 0), 0u)
        << a.field("Content-Disposition");
    // A header row, then one row per student.
    EXPECT_EQ(occurrences(a.body, "\n"), 3u) << a.body;
    EXPECT_NE(a.body.find("Pat"), std::string::npos);
    EXPECT_NE(a.body.find("Lab Seven"), std::string::npos);
    EXPECT_LT(a.body.find("Lab Seven"), a.body.find("Pat"));
}

TEST_F(InstructorTest, AReportIsReadOrDownloadedByItsListedNames) {
    const fs::path run = addRun("Pat", "2024-03-01_10-00-00_1", "one-concept");
    start();
    const std::string cookie = signIn(shownSecret());
    const std::string base =
        "/instructor/report?folder=" + folderName("Pat") + "&entry=2024-03-01_10-00-00_1";
    const HttpAnswer report = get(base + "&file=NP-SUM", cookie);
    EXPECT_EQ(report.status, 200);
    EXPECT_EQ(report.contentType, "text/plain; charset=utf-8");
    EXPECT_EQ(report.body, fixture("one-concept", "NP-SUM"));
    EXPECT_EQ(report.field("Content-Disposition"), "");
    const HttpAnswer saved = get(base + "&file=NP-DATA&download=1", cookie);
    EXPECT_EQ(saved.status, 200);
    EXPECT_EQ(saved.body, fixture("one-concept", "NP-DATA"));
    EXPECT_EQ(saved.field("Content-Disposition"), "attachment; filename=\"" + folderName("Pat") +
                                                      "_2024-03-01_10-00-00_1_NP-DATA.txt\"");
    // The query's fields in another order, and the names percent-encoded, are the same.
    EXPECT_EQ(get("/instructor/report?file=NP-SUM&entry=2024%2D03%2D01_10-00-00_1&folder=" +
                      folderName("Pat"),
                  cookie)
                  .body,
              fixture("one-concept", "NP-SUM"));
    EXPECT_EQ(get(base + "&file=NP-SUM").status, 403);
}

TEST_F(InstructorTest, NoRequestReachesAnotherStudentsFileOrAnythingOutside) {
    addRun("Ann", "2024-03-01_10-00-00_1", "one-concept");
    const fs::path bobRun = addRun("Bob", "2024-03-02_09-00-00_1", "fifty-concepts");
    const std::string a = folderName("Ann"), b = folderName("Bob");
    const std::string bobEntry = "2024-03-02_09-00-00_1";
    // Links placed in Ann's folder: a report that is /etc/passwd, a record outside the data
    // folder, and a whole entry that is Bob's.
    std::ofstream(root_ / "outside", std::ios::binary) << "OUTSIDE-THE-DATA-FOLDER\n";
    const fs::path linked = folderOf("Ann") / "history" / "2024-03-01_11-00-00_1";
    fs::create_directories(linked);
    fs::create_symlink("/etc/passwd", linked / "NP-SUM");
    fs::create_symlink(root_ / "outside", linked / "NP-DATA");
    fs::create_directory_symlink(bobRun, folderOf("Ann") / "history" / "2024-03-01_12-00-00_1");
    // A student folder that is a link to Bob's, and one whose history is Bob's.
    fs::create_directory_symlink(folderOf("Bob"), data_ / "Eve-0123456789abcdef");
    ASSERT_EQ(npserver::prepareFolder(data_, "Carl"), "");
    fs::create_directory_symlink(folderOf("Bob") / "history", folderOf("Carl") / "history");
    start();
    const std::string cookie = signIn(shownSecret());
    const std::string bobsReport = fixture("fifty-concepts", "NP-SUM");

    // Bob's own report, by its own names, is the one thing here that is served.
    const std::string bobs =
        "/instructor/report?folder=" + b + "&entry=" + bobEntry + "&file=NP-SUM";
    ASSERT_EQ(get(bobs, cookie).body, bobsReport);

    const std::string r = "/instructor/report?";
    const std::string fromAnn = r + "folder=" + a + "&entry=";
    const std::vector<std::string> targets = {
        fromAnn + "../../" + b + "/history/" + bobEntry + "&file=NP-SUM",
        fromAnn + "..%2f..%2f" + b + "%2fhistory%2f" + bobEntry + "&file=NP-SUM",
        fromAnn + "%2e%2e%2f%2e%2e%2f" + b + "%2fhistory%2f" + bobEntry + "&file=NP-SUM",
        fromAnn + "%252e%252e%252f%252e%252e%252f" + b + "%252fhistory%252f" + bobEntry +
            "&file=NP-SUM",
        fromAnn + "..%5c..%5c" + b + "%5chistory%5c" + bobEntry + "&file=NP-SUM",
        fromAnn + "..\\..\\" + b + "\\history\\" + bobEntry + "&file=NP-SUM",
        fromAnn + "2024-03-01_10-00-00_1%00/../../../" + b + "/history/" + bobEntry +
            "&file=NP-SUM",
        fromAnn + "2024-03-01_10-00-00_1&file=..%2f..%2f..%2f" + b + "%2fhistory%2f" + bobEntry +
            "%2fNP-SUM",
        fromAnn + "2024-03-01_10-00-00_1&file=%2fetc%2fpasswd",
        fromAnn + "2024-03-01_10-00-00_1&file=/etc/passwd",
        fromAnn + "2024-03-01_10-00-00_1&file=..%2f..%2f..%2f.instructor-hash",
        fromAnn + "2024-03-01_10-00-00_1&file=NP-SUM%00",
        fromAnn + "%2e%2e&file=.instructor-hash",
        fromAnn + "%2e%2e%2f%2e%2e&file=.instructor-hash",
        fromAnn + "2024-03-01_11-00-00_1&file=NP-SUM",
        fromAnn + "2024-03-01_11-00-00_1&file=NP-DATA",
        fromAnn + "2024-03-01_12-00-00_1&file=NP-SUM",
        fromAnn + data_.string() + "/" + b + "/history/" + bobEntry + "&file=NP-SUM",
        fromAnn + "2024-03-01_10-00-00_1&file=NP-SUM&entry=" + bobEntry,
        r + "folder=..&entry=" + b + "&file=NP-SUM",
        r + "folder=%2e%2e&entry=data&file=NP-SUM",
        r + "folder=" + a + "%2f..%2f" + b + "&entry=" + bobEntry + "&file=NP-SUM",
        r + "folder=" + a + "%00%2f..%2f" + b + "&entry=" + bobEntry + "&file=NP-SUM",
        r + "folder=" + (data_ / b).string() + "&entry=" + bobEntry + "&file=NP-SUM",
        r + "folder=%2fetc&entry=.&file=passwd",
        r + "folder=Eve-0123456789abcdef&entry=" + bobEntry + "&file=NP-SUM",
        r + "folder=" + folderName("Carl") + "&entry=" + bobEntry + "&file=NP-SUM",
        r + "folder=.&entry=.&file=.instructor-hash",
        "/instructor/report/../../.instructor-hash",
        "/instructor/../.instructor-hash",
        "/instructor/%2e%2e/%2e%2e/etc/passwd",
        "/instructor/results.csv/../../data/.instructor-hash",
        "/.instructor-hash",
        "/%2einstructor-hash",
        "/data/.instructor-hash",
        "/..%2fdata%2f.instructor-hash",
        "/%2e%2e/%2e%2e/etc/passwd",
        "/" + a + "/history/2024-03-01_10-00-00_1/NP-SUM",
        "/NP-SUM",
        "/instructor%2freport?folder=" + b + "&entry=" + bobEntry + "&file=NP-SUM",
        "/instructor%2Freport?folder=" + b + "&entry=" + bobEntry + "&file=NP-SUM",
        "/INSTRUCTOR/report?folder=" + b + "&entry=" + bobEntry + "&file=NP-SUM",
    };
    const std::string hash = readFile(data_ / ".instructor-hash");
    ASSERT_FALSE(hash.empty());
    for (const bool withCookie : {false, true}) {
        for (const std::string& target : targets) {
            for (const http::verb verb : {http::verb::get, http::verb::post}) {
                Fields fields;
                if (withCookie) fields.emplace_back("Cookie", withName(cookie));
                const HttpAnswer answer = request(verb, target, "csrf=x", fields);
                const std::string what = target + (withCookie ? " (signed in, " : " (") +
                                         std::string(http::to_string(verb)) + ")";
                EXPECT_GE(answer.status, 400) << what;
                EXPECT_EQ(answer.body.find("root:"), std::string::npos) << what;
                EXPECT_EQ(answer.body.find("OUTSIDE-THE-DATA-FOLDER"), std::string::npos) << what;
                EXPECT_EQ(answer.body.find("LAB 7"), std::string::npos) << what;
                EXPECT_EQ(answer.body.find("$y$"), std::string::npos) << what;
            }
        }
    }
    const std::string body = classPage(cookie);
    // The signed-in page links none of the links' targets: only the two runs that are really there,
    // Ann's and Bob's.
    std::set<std::pair<std::string, std::string>> listed;
    for (const Link& l : linksOf(body)) {
        if (!l.target.starts_with("/instructor/report?")) continue;
        std::map<std::string, std::string> query = queryOf(l.target);
        listed.insert({query["folder"], query["entry"]});
    }
    const std::set<std::pair<std::string, std::string>> real = {{a, "2024-03-01_10-00-00_1"},
                                                                {b, bobEntry}};
    EXPECT_EQ(listed, real);
    EXPECT_EQ(body.find("root:"), std::string::npos);
    // Only the bytes the targets hold are checked above; nothing was changed either.
    EXPECT_EQ(readFile(data_ / ".instructor-hash"), hash);
}

TEST_F(InstructorTest, AStudentsSessionReachesNothingOfTheInstructors) {
    addRun("Bob", "2024-03-02_09-00-00_1", "fifty-concepts");
    start();
    const std::string secret = shownSecret();
    auto ann = page();
    const std::string token = login(*ann, "Ann");
    ASSERT_EQ(token.size(), 32u);
    // The student's token is no instructor's cookie.
    const std::string report = "/instructor/report?folder=" + folderName("Bob") +
                               "&entry=2024-03-02_09-00-00_1&file=NP-SUM";
    const HttpAnswer asCookie = get("/instructor", token);
    EXPECT_TRUE(isSignInPage(asCookie.body));
    EXPECT_EQ(get("/instructor/results.csv", token).status, 403);
    EXPECT_EQ(get(report, token).status, 403);
    EXPECT_EQ(post("/instructor/end", "csrf=" + token + "&session=1", token).status, 403);
    // No WebSocket but the students' own.
    for (const char* path : {"/instructor", "/instructor/report", "/socket/../instructor"}) {
        auto other = page();
        EXPECT_EQ(other->connect(other->ownOrigin(), path), 404) << path;
    }
    // Nor is an instructor's cookie a student's token.
    const std::string cookie = signIn(secret);
    ASSERT_EQ(cookie.size(), 32u);
    auto stranger = page();
    ASSERT_EQ(stranger->connect(), 101);
    stranger->send("resume " + cookie);
    EXPECT_TRUE(stranger->receiveWith(R"({"t":"refused","reason":"That session has ended."})"));
    // The session's own socket takes keys only.
    ann->send("GET " + report);
    ann->send("resume " + cookie);
    type(*ann, "k");
    EXPECT_TRUE(ann->receiveWith(R"("k ")"));
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"), "char 6b\n");
}

}  // namespace
}  // namespace pagetest
