// How students and the instructor sign in, driven over the real server: class codes from the
// instructor's sheet to a student's session, a name alone refused for a running session, and
// the abuse paths: a flood of empty sign-in posts, a burst of new names, a class behind the
// school's TLS proxy, and a login on a full disk.
#include <map>

#include "server_fixture.h"

namespace pagetest {
namespace {

constexpr const char* kHost = "np.school.example";

class SignInTest : public ServerTest {
  protected:
    void startBehindProxy(std::vector<std::string> extra = {}) {
        extra.insert(extra.end(), {"--behind-tls", "--server-name", kHost});
        start(extra);
    }

    // A tab of the client at this address, as the proxy passes it on.
    std::unique_ptr<PageClient> tabFrom(const std::string& address) {
        auto tab = page();
        tab->behindProxy(kHost, "203.0.113.9, " + address);
        return tab;
    }
    int connectFrom(PageClient& tab) { return tab.connect(std::string("https://") + kHost); }

    // The first message the server answers a sign-in line with.
    std::string answer(PageClient& tab, const std::string& line) {
        tab.send(line);
        return tab.receive().value_or("(none)");
    }

    HttpAnswer post(const std::string& target, const std::string& body, const std::string& cookie,
                    const std::string& from) {
        http::request<http::string_body> req(http::verb::post, target, 11);
        req.set(http::field::content_type, "application/x-www-form-urlencoded");
        if (!cookie.empty()) req.set(http::field::cookie, "npsuite_instructor=" + cookie);
        if (!from.empty()) req.set("X-Forwarded-For", from);
        req.body() = body;
        return httpExchange(io_, port_, std::move(req));
    }
    HttpAnswer get(const std::string& target, const std::string& cookie) {
        http::request<http::string_body> req(http::verb::get, target, 11);
        req.set(http::field::cookie, "npsuite_instructor=" + cookie);
        return httpExchange(io_, port_, std::move(req));
    }
    std::string signIn(const std::string& secret, const std::string& from = {}) {
        const HttpAnswer a = post("/instructor/signin", "secret=" + secret, {}, from);
        EXPECT_EQ(a.status, 303) << a.body;
        return valueAfter(a.field("Set-Cookie"), "npsuite_instructor=", "0123456789abcdef");
    }
    static std::string csrf(const std::string& page) {
        return valueAfter(page, "name=\"csrf\" value=\"", "0123456789abcdef");
    }
};

std::string refused(const std::string& reason) {
    return R"({"t":"refused","reason":")" + reason + R"("})";
}

// The codes of a sheet of slips, by name.
std::map<std::string, std::string> slips(const std::string& sheet) {
    std::map<std::string, std::string> codes;
    const std::string kName = "<span class=\"name\">", kCode = "<span class=\"code\">";
    for (size_t at = sheet.find(kName); at != std::string::npos; at = sheet.find(kName, at + 1)) {
        const size_t from = at + kName.size();
        const std::string name = sheet.substr(from, sheet.find('<', from) - from);
        codes[name] = valueAfter(sheet.substr(at), kCode, "ABCDEFGHJKMNPQRSTUVWXYZ-");
    }
    return codes;
}

const std::string kInUse = "This name is in use in another tab. Use that tab, or ask your teacher.";
const std::string kWrongCode =
    "This code is not right, or it was replaced; please check your slip or ask your teacher.";

TEST_F(SignInTest, ClassCodesFromTheSheetSignStudentsInAndRevokedOnesNoLonger) {
    std::ofstream(root_ / "roster") << "Ann\nBob Lee\nZo\u00EB\n";
    startBehindProxy({"--roster", (root_ / "roster").string(), "--code-tries-per-minute", "3"});
    const std::string cookie = signIn(shownSecret());
    ASSERT_EQ(cookie.size(), 32u);
    std::string page = get("/instructor", cookie).body;
    EXPECT_NE(page.find("This class has a class list"), std::string::npos) << page;

    // Making the codes answers the sheet, once; its CSV is the same codes.
    const HttpAnswer sheet = post("/instructor/codes", "csrf=" + csrf(page), cookie, {});
    ASSERT_EQ(sheet.status, 200) << sheet.body;
    EXPECT_NE(sheet.body.find("codes.css"), std::string::npos);
    std::map<std::string, std::string> codes = slips(sheet.body);
    ASSERT_EQ(codes.size(), 3u) << sheet.body;
    for (const auto& [name, code] : codes) EXPECT_EQ(code.size(), 12u) << name;
    const HttpAnswer csv = get("/instructor/codes.csv", cookie);
    EXPECT_EQ(csv.status, 200);
    EXPECT_EQ(csv.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(csv.body, "\xEF\xBB\xBFname,code\r\nAnn," + codes["Ann"] + "\r\nBob Lee," +
                            codes["Bob Lee"] + "\r\nZo\u00EB," + codes["Zo\u00EB"] + "\r\n");
    // Nowhere on disk in the clear.
    for (const auto& [name, code] : codes)
        EXPECT_EQ(readFile(data_ / ".class-codes").find(code.substr(0, 4)), std::string::npos);
    page = get("/instructor", cookie).body;
    EXPECT_NE(page.find("This class signs in with class codes: 3 of the 3 names"),
              std::string::npos)
        << page;

    // A name alone no longer signs in; the code does, as typed on a phone.
    auto byName = tabFrom("10.5.0.1");
    ASSERT_EQ(connectFrom(*byName), 101);
    EXPECT_EQ(answer(*byName, "login Ann"),
              refused("This class signs in with class codes; please type the code on your slip."));
    std::string typed = codes["Ann"];
    for (char& c : typed) c = c == '-' ? ' ' : static_cast<char>(std::tolower(c));
    auto ann = tabFrom("10.5.0.1");
    ASSERT_EQ(connectFrom(*ann), 101);
    ann->send("code " + typed);
    const std::optional<std::string> session = ann->receiveWith("\"t\":\"session\"");
    ASSERT_TRUE(session);
    EXPECT_NE(session->find("\"name\":\"Ann\""), std::string::npos) << *session;

    // Typed where the page asks for a name, a code is a code.
    auto zoeByName = tabFrom("10.5.0.1");
    ASSERT_EQ(connectFrom(*zoeByName), 101);
    zoeByName->send("login  " + codes["Zo\u00EB"] + " ");
    EXPECT_TRUE(zoeByName->receiveWith("\"name\":\"Zo\u00EB\""));
    zoeByName->close();

    // The student's own code reaches the running session from another tab.
    auto annAgain = tabFrom("10.5.0.2");
    ASSERT_EQ(connectFrom(*annAgain), 101);
    annAgain->send("code " + codes["Ann"]);
    EXPECT_TRUE(annAgain->receiveWith("\"resumed\":1"));
    EXPECT_TRUE(ann->receiveWith(R"("t":"taken")"));

    // Bob's code revoked: refused; the others stay.
    ASSERT_EQ(post("/instructor/revoke", "csrf=" + csrf(page) + "&name=Bob+Lee", cookie, {}).status,
              303);
    auto bob = tabFrom("10.5.0.3");
    ASSERT_EQ(connectFrom(*bob), 101);
    EXPECT_EQ(answer(*bob, "code " + codes["Bob Lee"]), refused(kWrongCode));
    auto zoe = tabFrom("10.5.0.3");
    ASSERT_EQ(connectFrom(*zoe), 101);
    zoe->send("code " + codes["Zo\u00EB"]);
    EXPECT_TRUE(zoe->receiveWith("\"t\":\"session\""));

    // New codes end every old one, and the CSV of the old sheet is gone with it.
    const HttpAnswer again = post("/instructor/codes", "csrf=" + csrf(page), cookie, {});
    ASSERT_EQ(again.status, 200);
    const std::map<std::string, std::string> fresh = slips(again.body);
    auto old = tabFrom("10.5.0.4");
    ASSERT_EQ(connectFrom(*old), 101);
    EXPECT_EQ(answer(*old, "code " + codes["Zo\u00EB"]), refused(kWrongCode));
    auto bobNew = tabFrom("10.5.0.4");
    ASSERT_EQ(connectFrom(*bobNew), 101);
    bobNew->send("code " + fresh.at("Bob Lee"));
    EXPECT_TRUE(bobNew->receiveWith("\"name\":\"Bob Lee\""));

    // Wrong codes are limited per address: after three in a minute even the right one waits,
    // while another address behind the same proxy signs in.
    for (int i = 0; i < 3; ++i) {
        auto guess = tabFrom("10.5.0.9");
        ASSERT_EQ(connectFrom(*guess), 101);
        EXPECT_EQ(answer(*guess, "code AAAA-AAAA-A" + std::string(1, "ABC"[i])),
                  refused(kWrongCode));
    }
    auto waits = tabFrom("10.5.0.9");
    ASSERT_EQ(connectFrom(*waits), 101);
    EXPECT_EQ(answer(*waits, "code " + fresh.at("Ann")),
              refused("Too many wrong codes came from your address; please wait a minute and try "
                      "again."));
    auto other = tabFrom("10.5.0.10");
    ASSERT_EQ(connectFrom(*other), 101);
    other->send("code " + fresh.at("Ann"));
    EXPECT_TRUE(other->receiveWith("\"name\":\"Ann\""));
    EXPECT_NE(awaitLog("refused a class code from 10.5.0.9: over 3 wrong codes in a minute"), "");

    // A launch's ticket this server does not know.
    auto launched = tabFrom("10.5.0.11");
    ASSERT_EQ(connectFrom(*launched), 101);
    EXPECT_EQ(answer(*launched, "ticket " + std::string(43, 'A')),
              refused("This sign-in link has expired; please open the exercise again from your "
                      "course."));
}

TEST_F(SignInTest, AnOpenClassRefusesLookalikeAndInvisibleNamesAndSaysItIsOpen) {
    start();
    auto bill = page();
    login(*bill, "Bill Lee");
    struct Case {
        std::string name, answer;
    };
    const std::vector<Case> cases = {
        {"BiII Lee", refused("This name looks too much like a name already in the class; please "
                             "add your student number.")},
        {"Bill\u200B Lee", refused("This name holds an invisible or direction-changing "
                                   "character; please type it plainly.")},
        {"\u202EeeL lliB", refused("This name holds an invisible or direction-changing "
                                   "character; please type it plainly.")},
        {"bill  lee", refused(kInUse)},
    };
    for (const Case& c : cases) {
        auto tab = page();
        ASSERT_EQ(tab->connect(), 101);
        EXPECT_EQ(answer(*tab, "login " + c.name), c.answer) << c.name;
    }
    for (const char* name : {"Zo\u00EB \u00C5ngstr\u00F6m-\u0141ukasz", "Jos\u00E9 M\u00FCller",
                             "\u674E\u5C0F\u9F99", "\u041D\u0430\u0442\u0430\u043B\u044C\u044F"}) {
        auto tab = page();
        login(*tab, name);
    }
    // Typed again another way, a name is the same student in the same folder.
    EXPECT_FALSE(bill->isClosed());
    const std::string cookie = signIn(shownSecret());
    const std::string classPage = get("/instructor", cookie).body;
    EXPECT_NE(classPage.find("This class is open: anyone who opens the page types a name"),
              std::string::npos);
}

TEST_F(SignInTest, FoldersOfOneStudentMadeBeforeAreKeptAndShownSideBySide) {
    // Folders as the server made them when the exact name was the key.
    const auto make = [&](const std::string& folder, const std::string& owner,
                          fs::file_time_type when) {
        fs::create_directories(data_ / folder);
        std::ofstream(data_ / folder / ".npsuite-student", std::ios::binary) << owner << "\n";
        fs::last_write_time(data_ / folder / ".npsuite-student", when);
    };
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(24);
    make("Eve-Tabs-1111111111111111", "Eve Tabs", t0);
    make("eve-tabs-2222222222222222", "eve tabs", t0 + std::chrono::hours(1));
    start();
    auto tab = page();
    ASSERT_EQ(tab->connect(), 101);
    tab->send("login EVE  TABS");
    const std::optional<std::string> session = tab->receiveWith("\"t\":\"session\"");
    ASSERT_TRUE(session);
    EXPECT_NE(session->find("\"name\":\"Eve Tabs\""), std::string::npos) << *session;
    EXPECT_NE(awaitLog("session start student=\"Eve Tabs\" folder=Eve-Tabs-1111111111111111"), "");
    const std::string cookie = signIn(shownSecret());
    const std::string classPage = get("/instructor", cookie).body;
    EXPECT_NE(classPage.find("These folders are one student's: Eve Tabs "
                             "(Eve-Tabs-1111111111111111), eve tabs (eve-tabs-2222222222222222)"),
              std::string::npos)
        << classPage;
}

TEST_F(SignInTest, AFloodOfEmptySignInPostsLocksOnlyItsOwnAddressOut) {
    startBehindProxy({"--max-per-address", "1000"});
    const std::string secret = shownSecret();
    ASSERT_EQ(secret.size(), 32u);
    // 295 empty posts from one address, as fast as they go (well within 15 s).
    const auto began = std::chrono::steady_clock::now();
    std::map<int, int> statuses;
    for (int i = 0; i < 295; ++i) {
        const HttpAnswer a = post("/instructor/signin", i % 2 ? "" : "secret=", {}, "10.4.4.4");
        ++statuses[a.status];
        EXPECT_EQ(a.status, i < 4 ? 400 : 429) << i;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, 15s);
    EXPECT_EQ(statuses[429], 291);
    // That address is locked out, the right secret too; the instructor elsewhere gets in.
    EXPECT_EQ(post("/instructor/signin", "secret=" + secret, {}, "10.4.4.4").status, 429);
    EXPECT_EQ(signIn(secret, "10.4.4.5").size(), 32u);
    EXPECT_NE(awaitLog("instructor sign-in from 10.4.4.4 locked out"), "");
}

TEST_F(SignInTest, ABurstOfNewNamesFromOneAddressCannotFillTheClass) {
    // The measured burst: 89 new names from one address, each socket closed at once, in a class
    // of 70; one address may start 60 sessions a minute by default.
    startBehindProxy({"--max-sessions", "70"});
    int started = 0, limited = 0;
    for (int i = 0; i < 89; ++i) {
        auto tab = tabFrom("10.3.3.3");
        ASSERT_EQ(connectFrom(*tab), 101);
        const std::string got = answer(*tab, "login Burst " + std::to_string(i));
        if (got.find("\"t\":\"session\"") != std::string::npos) ++started;
        if (got == refused("Too many sessions were started from your address just now; please "
                           "try again in a minute."))
            ++limited;
        tab->close();
    }
    EXPECT_EQ(started, 60);
    EXPECT_EQ(limited, 29);
    // The class has room for the rest of the students.
    auto late = tabFrom("10.3.3.4");
    ASSERT_EQ(connectFrom(*late), 101);
    late->send("login Late Student");
    EXPECT_TRUE(late->receiveWith("\"t\":\"session\""));
    EXPECT_NE(awaitLog("from 10.3.3.3: over 60 new sessions in a minute"), "");
}

TEST_F(SignInTest, BehindTheProxyEachStudentCountsAsTheirOwnAddress) {
    startBehindProxy();
    // 40 students behind the proxy, all in at once: every connection is the proxy's.
    std::vector<std::unique_ptr<PageClient>> tabs;
    for (int i = 0; i < 40; ++i) {
        tabs.push_back(tabFrom("10.2.0." + std::to_string(i + 1)));
        ASSERT_EQ(connectFrom(*tabs.back()), 101) << i;
        tabs.back()->send("login Student " + std::to_string(i));
        EXPECT_TRUE(tabs.back()->receiveWith("\"t\":\"session\"")) << i;
    }
    // One client is still held to max-per-address (32).
    std::vector<std::unique_ptr<PageClient>> one;
    for (int i = 0; i < 32; ++i) {
        one.push_back(tabFrom("10.2.1.1"));
        ASSERT_EQ(connectFrom(*one.back()), 101) << i;
    }
    auto over = tabFrom("10.2.1.1");
    EXPECT_EQ(connectFrom(*over), 503);
    EXPECT_NE(awaitLog("refused a request from 10.2.1.1: over 32 connections from one address"),
              "");
}

TEST_F(SignInTest, ALoginOnAFullDiskLeavesNoHalfMadeFolder) {
    // The first start writes the instructor's hash; the second finds the disk full.
    start();
    stopServer(SIGTERM);
    fileSizeLimit_ = 0;
    start();
    auto tab = page();
    ASSERT_EQ(tab->connect(), 101);
    EXPECT_EQ(answer(*tab, "login Ann"),
              refused("Your folder cannot be used; please tell the teacher."));
    EXPECT_FALSE(fs::exists(folderOf("Ann"))) << "a half-made folder is left";
    stopServer(SIGTERM);

    // What an earlier server left on a full disk: an empty owner file. The next login
    // finishes the folder.
    fs::create_directories(folderOf("Ann"));
    std::ofstream(folderOf("Ann") / ".npsuite-student", std::ios::binary) << "";
    fileSizeLimit_.reset();
    start();
    auto again = page();
    login(*again, "Ann");
    EXPECT_EQ(readFile(folderOf("Ann") / ".npsuite-student"), "Ann\n");
    EXPECT_EQ(readFile(folderOf("Ann") / "NP-DATA"), "1\r\n");
}

}  // namespace
}  // namespace pagetest
