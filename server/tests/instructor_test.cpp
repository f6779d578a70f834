// The instructor's side of the server, driven over HTTP as a browser does: the secret made at
// the first start, signing in and its limits, the cookie, the form token on every action,
// ending a student's session, the class's page, its CSV and each run's files, and every way
// a request might reach a file it must not.
#include <sys/stat.h>

#include <set>

#include "server_fixture.h"

namespace pagetest {
namespace {

constexpr const char* kHex = "0123456789abcdef";
constexpr const char* kShown = "instructor secret (shown once): ";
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

// HTML's escaping of the few characters the page's links hold, undone.
std::string unescapeHref(const std::string& href) {
    std::string out;
    for (size_t i = 0; i < href.size(); ++i) {
        out += href[i];
        if (href.compare(i, 5, "&amp;") == 0) i += 4;
    }
    return out;
}

class InstructorTest : public ServerTest {
  protected:
    // The secret the server shows on its first start.
    std::string shownSecret() {
        runUntil(io_, [&] {
            const size_t at = stdout_.find(kShown);
            return stdoutDone_ ||
                   (at != std::string::npos && stdout_.find('\n', at) != std::string::npos);
        });
        return valueAfter(stdout_, kShown, kHex);
    }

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
        EXPECT_NE(a.body.find("id=\"signout\""), std::string::npos) << "not signed in";
        return a.body;
    }
    static std::string formToken(const std::string& page) {
        return valueAfter(page, "name=\"csrf\" value=\"", kHex);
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
    EXPECT_EQ(occurrences(stdout_, kShown), 1u);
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
    EXPECT_EQ(stdout_.find(kShown), std::string::npos) << stdout_;
    EXPECT_EQ(readFile(hashFile), hash);

    // A new secret made by hand replaces the old one.
    const auto [status, shown] = runCommand({"--data", data_.string(), "--new-instructor-secret"});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string fresh = valueAfter(shown, kShown, kHex);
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
    start();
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
    for (const Case& c : cases) {
        const HttpAnswer a = post("/instructor/signin", c.body);
        EXPECT_EQ(a.status, c.status) << c.body;
        EXPECT_EQ(a.field("Set-Cookie"), "") << c.body;
        EXPECT_NE(a.body.find("action=\"/instructor/signin\""), std::string::npos) << c.body;
    }
    EXPECT_NE(awaitLog("instructor sign-in failed from 127.0.0.1: wrong secret (4 of 5)"), "");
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
    EXPECT_NE(form.body.find("name=\"secret\""), std::string::npos);
    EXPECT_EQ(form.body.find("id=\"results\""), std::string::npos);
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
    EXPECT_NE(locked.body.find("Too many wrong secrets"), std::string::npos) << locked.body;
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
    EXPECT_NE(busy.body.find("Too many sign-ins"), std::string::npos) << busy.body;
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
        EXPECT_NE(get("/instructor", other).body.find("name=\"secret\""), std::string::npos);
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
    EXPECT_NE(get("/instructor", cookie).body.find("name=\"secret\""), std::string::npos);
    EXPECT_EQ(get("/instructor/results.csv", cookie).status, 403);
    EXPECT_NE(awaitLog("instructor signed out"), "");

    const std::string again = signIn(secret);
    classPage(again);
    bool later = false;
    net::steady_timer t(io_, 700ms);
    t.async_wait([&](beast::error_code) { later = true; });
    runUntil(io_, [&] { return later; });
    EXPECT_NE(get("/instructor", again).body.find("name=\"secret\""), std::string::npos);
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
    const std::string session = valueAfter(page, "name=\"session\" value=\"", kDigits);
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
    EXPECT_NE(classPage(cookie).find("id=\"no-sessions\""), std::string::npos);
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
    EXPECT_EQ(body.find("<script"), std::string::npos);

    // One row per student with a history (Ann has none yet), the names escaped.
    EXPECT_NE(body.find("<table id=\"results\">"), std::string::npos);
    EXPECT_EQ(occurrences(body, "<tr class=\"student\">"), 3u);
    for (const char* name : {">Pat<", ">Lab Seven<", ">Zoë &lt;b&gt;&amp;&quot;x&quot;&lt;/b&gt;<"})
        EXPECT_NE(body.find(name), std::string::npos) << name;
    EXPECT_EQ(body.find("<b>&"), std::string::npos);
    // Pat's best is $133.25 MM (a bonus of confidence); $40.50 MM and -$1000 MM are below.
    EXPECT_NE(body.find("<span class=\"tier-name\">confidence</span>: <span "
                        "class=\"tier-count\">1</span>"),
              std::string::npos);
    EXPECT_NE(body.find("<span class=\"tier-name\">below $100 MM</span>: <span "
                        "class=\"tier-count\">2</span>"),
              std::string::npos);
    EXPECT_NE(body.find("<span class=\"tier-name\">incentive</span>: <span "
                        "class=\"tier-count\">0</span>"),
              std::string::npos);
    EXPECT_NE(body.find("<td class=\"best-profit\">$133.25 MM</td>"), std::string::npos);
    EXPECT_NE(body.find("<svg id=\"profit-chart\""), std::string::npos);
    ASSERT_NE(body.find("<svg id=\"map\""), std::string::npos);
    // The map holds a point for each student.
    const size_t map = body.find("<svg id=\"map\"");
    const std::string mapSvg = body.substr(map, body.find("</svg>", map) - map);
    EXPECT_EQ(occurrences(mapSvg, "class=\"student-point\""), 3u);
    EXPECT_NE(body.find("<a id=\"csv\" href=\"/instructor/results.csv\""), std::string::npos);

    // Every link to a run's file gives that very file.
    struct Expected {
        std::string folder, entry, fixture;
    };
    const std::vector<Expected> runs = {
        {folderName("Pat"), "2024-03-01_10-00-00_1", "one-concept"},
        {folderName("Pat"), "2024-03-01_11-00-00_1", "fifty-concepts"},
        {folderName("Lab Seven"), "2024-03-01_10-30-00_1", "fifty-concepts"},
        {folderName(zoe), "2024-03-02_08-00-00_1", "no-best"},
    };
    size_t links = 0;
    const std::string prefix = "href=\"/instructor/report?";
    for (size_t at = body.find(prefix); at != std::string::npos; at = body.find(prefix, at + 1)) {
        const size_t from = at + 6, to = body.find('"', from);
        const std::string href = unescapeHref(body.substr(from, to - from));
        const HttpAnswer file = get(href, cookie);
        EXPECT_EQ(file.status, 200) << href;
        bool known = false;
        for (const Expected& r : runs) {
            const std::string query = "folder=" + r.folder + "&entry=" + r.entry + "&file=";
            if (href.find(query) == std::string::npos) continue;
            known = true;
            const std::string name =
                href.find("file=NP-SUM") != std::string::npos ? "NP-SUM" : "NP-DATA";
            EXPECT_EQ(file.body, fixture(r.fixture, name)) << href;
        }
        EXPECT_TRUE(known) << href;
        ++links;
    }
    // Read and download, of the report and of the record, of each of the four runs.
    EXPECT_EQ(links, 16u);

    // The session running now: who, where and whether a tab shows it.
    EXPECT_EQ(occurrences(body, "<tr class=\"session\">"), 1u);
    EXPECT_NE(body.find("<td class=\"name\">Ann</td><td class=\"program\">npserver_standin</td>"),
              std::string::npos);
    EXPECT_NE(body.find("<td class=\"connected\">connected</td>"), std::string::npos);
    EXPECT_NE(body.find("<button type=\"submit\">End session</button>"), std::string::npos);
    ann->drop();
    EXPECT_NE(classPage(cookie).find("<td class=\"connected\">not connected</td>"),
              std::string::npos);

    // A run added while the server runs shows at the next request.
    addRun("Ann", "2024-03-03_09-00-00_1", "one-concept");
    const std::string after = classPage(cookie);
    EXPECT_EQ(occurrences(after, "<tr class=\"student\">"), 4u);
    EXPECT_NE(after.find(">Ann<"), std::string::npos);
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
    // The signed-in page itself links none of the links' targets.
    const std::string body = classPage(cookie);
    EXPECT_EQ(body.find("entry=2024-03-01_11-00-00_1"), std::string::npos);
    EXPECT_EQ(body.find("entry=2024-03-01_12-00-00_1"), std::string::npos);
    EXPECT_EQ(body.find("folder=Eve-0123456789abcdef"), std::string::npos);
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
    EXPECT_NE(asCookie.body.find("name=\"secret\""), std::string::npos);
    EXPECT_EQ(asCookie.body.find("id=\"results\""), std::string::npos);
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
