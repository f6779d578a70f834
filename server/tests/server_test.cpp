// The whole server, started as its own process with a stand-in first program and driven
// over WebSockets on 127.0.0.1: sessions from login to end, reconnection, take-over, the
// origin check, student folders, bad messages, limits, and a clean stop on SIGINT.
#include <set>

#include "server_fixture.h"

namespace pagetest {
namespace {

TEST_F(ServerTest, PlaysASessionToItsEndInTheStudentsOwnFolder) {
    start();
    auto tab = page();
    login(*tab, "Ann");
    type(*tab, "hi");
    EXPECT_TRUE(tab->receiveWith(R"([[3,3,7,"hi "]])"));
    finishWith(*tab, "");

    const fs::path folder = folderOf("Ann");
    EXPECT_EQ(readFile(folder / "ANSWER"), "hi");
    EXPECT_EQ(readFile(folder / "KEYS"), "char 68\nchar 69\nkey enter\n");
    EXPECT_EQ(readFile(folder / "NP-DATA"), "1\r\n");
    // The program ran in the folder with its pipes and a clean environment only.
    const std::string run = readFile(folder / "STANDIN");
    EXPECT_NE(run.find("cwd=" + fs::canonical(folder).string() + "\n"), std::string::npos) << run;
    EXPECT_NE(run.find("fds=0,1,2\n"), std::string::npos) << run;
    std::set<std::string> env;
    for (size_t at = run.find("env="); at != std::string::npos; at = run.find("env=", at + 1))
        env.insert(run.substr(at + 4, run.find('\n', at) - at - 4));
    EXPECT_EQ(env, (std::set<std::string>{
                       "NPSUITE_FRONTEND=stream", "PATH=/usr/local/bin:/usr/bin:/bin",
                       "LANG=C.UTF-8", "HOME=" + fs::absolute(folder).string(),
                       "NPSUITE_HISTORY=" + fs::absolute(folder).string() + "/history",
                       "NPSUITE_JOURNAL=" + fs::absolute(folder).string() + "/.npsuite-journal",
                       "NPSUITE_JOURNAL_LIMIT=262144"}));
    EXPECT_NE(awaitLog("session start student=\"Ann\" folder=" + folder.filename().string() +
                       " program=npserver_standin"),
              "");
    EXPECT_NE(awaitLog("session end student=\"Ann\" folder=" + folder.filename().string() +
                       " reached=DESIGN reason=\"the suite ended\""),
              "");

    // The next login is a new run in the same folder, whose files are kept.
    std::ofstream(folder / "NP-DATA", std::ios::binary) << "0\r\n";
    auto again = page();
    login(*again, "Ann");
    finishWith(*again, "2");
    EXPECT_EQ(readFile(folder / "ANSWER"), "2");
    EXPECT_EQ(readFile(folder / "NP-DATA"), "0\r\n");
    const std::string runs = readFile(folder / "STANDIN");
    EXPECT_NE(runs.find("npdata=1\r\n"), std::string::npos);
    EXPECT_NE(runs.find("npdata=0\r\n"), std::string::npos);
}

TEST_F(ServerTest, AReconnectedPageGetsTheWholeScreenAndFinishesTheAnswer) {
    start();
    struct Way {
        const char* name;
        void (PageClient::*leave)();
    };
    for (const Way& way : {Way{"Lost", &PageClient::drop}, Way{"Reloaded", &PageClient::close}}) {
        SCOPED_TRACE(way.name);
        auto tab = page();
        const std::string token = login(*tab, way.name);
        type(*tab, "ab");
        ASSERT_TRUE(tab->receiveWith(R"("ab ")"));
        ((*tab).*way.leave)();

        auto back = page();
        ASSERT_EQ(back->connect(), 101);
        back->send("resume " + token);
        EXPECT_TRUE(back->receiveWith("\"resumed\":1"));
        EXPECT_TRUE(back->receiveWith(
            R"("full":1,"runs":[[1,1,14,"STAND-IN"],[3,1,7,"> ab"]],"cur":[3,5,1])"));
        finishWith(*back, "c");
        EXPECT_EQ(readFile(folderOf(way.name) / "ANSWER"), "abc");
        EXPECT_EQ(readFile(folderOf(way.name) / "KEYS"),
                  "char 61\nchar 62\nredraw\nchar 63\nkey enter\n");
    }
}

TEST_F(ServerTest, ANameAloneNeverReachesARunningSessionItsTokenDoes) {
    start();
    auto first = page();
    const std::string token = login(*first, "Ann");
    type(*first, "x");
    ASSERT_TRUE(first->receiveWith(R"("x ")"));

    // The name, however it is spelt, is refused while the session runs, attached or not, and
    // the owner's tab goes on as it was.
    const std::string kInUse =
        R"({"t":"refused","reason":"This name is in use in another tab. Use that tab, or ask your teacher."})";
    for (const char* name : {"Ann", "ann", " ANN "}) {
        auto other = page();
        ASSERT_EQ(other->connect(), 101);
        other->send(std::string("login ") + name);
        EXPECT_EQ(other->receive(), kInUse) << name;
        EXPECT_TRUE(other->awaitClose());
    }
    type(*first, "y");
    ASSERT_TRUE(first->receiveWith(R"("xy ")"));
    EXPECT_FALSE(first->isClosed());

    // With the token a second tab takes the session over, and the first is told.
    auto second = page();
    ASSERT_EQ(second->connect(), 101);
    second->send("resume " + token);
    EXPECT_TRUE(second->receiveWith("\"resumed\":1"));
    EXPECT_TRUE(first->receiveWith(R"("t":"taken")"));
    EXPECT_TRUE(first->awaitClose());

    // Detached, it is still refused to a name alone.
    second->drop();
    auto intruder = page();
    ASSERT_EQ(intruder->connect(), 101);
    intruder->send("login Ann");
    EXPECT_EQ(intruder->receive(), kInUse);

    auto back = page();
    ASSERT_EQ(back->connect(), 101);
    back->send("resume " + token);
    EXPECT_TRUE(back->receiveWith(R"("> xy")"));
    finishWith(*back, "z");
    EXPECT_EQ(readFile(folderOf("Ann") / "ANSWER"), "xyz");
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"),
              "char 78\nchar 79\nredraw\nredraw\nchar 7a\nkey enter\n");
}

TEST_F(ServerTest, AWebSocketFromAForeignOriginGets403) {
    start({"--origin", "https://class.example.org"});
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    struct Case {
        std::string origin;
        int status;
    };
    const std::vector<Case> cases = {
        {own, 101},
        {"https://class.example.org", 101},
        {"http://evil.example", 403},
        {"", 403},
        {"null", 403},
        {"http://127.0.0.1:1", 403},
        {"https://127.0.0.1:" + std::to_string(port_), 403},
        {own + ".evil.example", 403},
        {"http://class.example.org", 403},
    };
    for (const Case& c : cases) {
        auto tab = page();
        EXPECT_EQ(tab->connect(c.origin), c.status) << "origin " << c.origin;
    }
    EXPECT_NE(awaitLog("refused a WebSocket from 127.0.0.1 with origin \"http://evil.example\""),
              "");
}

TEST_F(ServerTest, AwkwardNamesGetSafeDistinctFoldersInsideTheDataFolder) {
    start();
    const std::vector<std::string> names = {"../x", ".hidden", "a/b", std::string(300, 'n'),
                                            "Ann",  "..",      "Zoë"};
    std::set<std::string> folders;
    for (const std::string& name : names) {
        auto tab = page();
        login(*tab, name);
        finishWith(*tab, "ok");
        EXPECT_EQ(readFile(folderOf(name) / "ANSWER"), "ok") << name.substr(0, 20);
        EXPECT_EQ(readFile(folderOf(name) / ".npsuite-student"), name + "\n");
        folders.insert(folderOf(name).filename().string());
    }
    EXPECT_EQ(folders.size(), names.size());
    std::set<std::string> made;
    for (const auto& e : fs::directory_iterator(data_)) made.insert(e.path().filename().string());
    // Beside them only the hash of the instructor's secret, which no folder name can be.
    folders.insert(".instructor-hash");
    EXPECT_EQ(made, folders);
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(root_)) top.insert(e.path().filename().string());
    EXPECT_EQ(top, std::set<std::string>{"data"});
}

TEST_F(ServerTest, BadMessagesAreDroppedAndTheSessionGoesOn) {
    start({"--max-message", "1024"});
    auto tab = page();
    login(*tab, "Ann");
    type(*tab, "o");
    for (const char* bad : {"key fly", "char 0", "char 1b", "char 41 42", "<b>x</b>", "login Bob",
                            "resume 0123456789abcdef0123456789abcdef", "key enter\nkey enter"})
        tab->send(bad);
    tab->send("char 41", true);
    tab->send(std::string(1025, 'k'));
    tab->send("char " + std::string(100 * 1024, '4'));
    type(*tab, "k");
    finishWith(*tab, "");
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"), "char 6f\nchar 6b\nkey enter\n");
    // The first of a kind is logged at once; the others are counted a second later, the last
    // of them named.
    EXPECT_NE(awaitLog(R"(dropped student="Ann": not a key: key fly)"), "");
    EXPECT_NE(awaitLog(R"(7 more messages that are not a key in the last second; the last: )"
                       R"(dropped student="Ann": not a key: key enter\x0akey enter)"),
              "");
    EXPECT_NE(awaitLog("dropped from 127.0.0.1: a binary message"), "");
    EXPECT_NE(awaitLog("dropped from 127.0.0.1: a message over 1024 bytes"), "");
}

TEST_F(ServerTest, TheRosterAndTheLimitsOfSessionsAndKeysHold) {
    std::ofstream(root_ / "roster") << "Ann\nBob\n20231234\n";
    start(
        {"--max-sessions", "2", "--keys-per-second", "5", "--roster", (root_ / "roster").string()});
    auto ann = page();
    const std::string annToken = login(*ann, "Ann");

    // Not on the class list.
    auto eve = page();
    ASSERT_EQ(eve->connect(), 101);
    eve->send("login Eve");
    EXPECT_TRUE(
        eve->receiveWith(R"({"t":"refused","reason":"This name is not on the class list."})"));
    EXPECT_TRUE(eve->awaitClose());

    auto student = page();
    login(*student, " 20231234 ");
    // The class is full; a tab of a student already in is not a new session.
    auto bob = page();
    ASSERT_EQ(bob->connect(), 101);
    bob->send("login Bob");
    EXPECT_TRUE(bob->receiveWith(
        R"({"t":"refused","reason":"The class is full; please try again later."})"));
    EXPECT_NE(awaitLog(R"(refused login "Bob": the class is full (max-sessions 2))"), "");
    ann->close();
    auto annAgain = page();
    ASSERT_EQ(annAgain->connect(), 101);
    annAgain->send("resume " + annToken);
    ASSERT_TRUE(annAgain->receiveWith("\"resumed\":1"));

    // Five keys a second: a burst of twenty lets one second's worth through.
    type(*annAgain, std::string(20, 'a'));
    EXPECT_TRUE(annAgain->receiveWith(R"("aaaaa ")"));
    EXPECT_NE(awaitLog("dropped student=\"Ann\" keys over the limit"), "");
    // The bucket refills with time, which only the clock can show.
    bool refilled = false;
    net::steady_timer t(io_, 400ms);
    t.async_wait([&](beast::error_code) { refilled = true; });
    runUntil(io_, [&] { return refilled; });
    annAgain->send("key enter");
    EXPECT_TRUE(annAgain->receiveWith(R"("t":"ended")"));
    // One second's worth, and the little the bucket gained while the server read the burst
    // (more on a loaded machine), but never the twenty sent.
    const std::string answer = readFile(folderOf("Ann") / "ANSWER");
    EXPECT_GE(answer.size(), 5u);
    EXPECT_LE(answer.size(), 10u);
}

TEST_F(ServerTest, ConnectionsFromOneAddressAreLimited) {
    start({"--max-per-address", "3"});
    auto a = page(), b = page(), c = page(), d = page();
    EXPECT_EQ(a->connect(), 101);
    EXPECT_EQ(b->connect(), 101);
    EXPECT_EQ(c->connect(), 101);
    EXPECT_EQ(d->connect(), 0) << "a fourth connection got an answer";
    EXPECT_NE(awaitLog("refused a connection from 127.0.0.1: over 3 connections from one address"),
              "");
    // The open ones still work.
    a->send("login Ann");
    EXPECT_TRUE(a->receiveWith("\"t\":\"session\""));
}

TEST_F(ServerTest, AnIdleSessionEndsAsTheInterruptKeyEndsIt) {
    start({"--idle", "0.3"});
    auto tab = page();
    login(*tab, "Ann");
    type(*tab, "zz");
    EXPECT_TRUE(
        tab->receiveWith(R"({"t":"end","how":"interrupt","message":"*Break* in STANDIN"})"));
    EXPECT_TRUE(tab->receiveWith(R"({"t":"ended","reason":"no key for 300 ms"})"));
    EXPECT_TRUE(tab->awaitClose());
    EXPECT_EQ(readFile(folderOf("Ann") / "INTERRUPTED"), "zz");
    EXPECT_NE(awaitLog("session end student=\"Ann\" folder=" + folderOf("Ann").filename().string() +
                       " reached=npserver_standin reason=\"no key for 300 ms\""),
              "");
}

// The next message that is not a screen update of the program.
std::optional<std::string> nextNotScreen(PageClient& tab) {
    for (;;) {
        std::optional<std::string> m = tab.receive();
        if (!m || m->rfind(R"({"t":"screen")", 0) != 0) return m;
    }
}

// With an idle limit of 4 seconds the page is warned 2 seconds before the end; a key restarts
// the idle time, warning included; a tab that comes after the warning gets it again.
TEST_F(ServerTest, ThePageIsWarnedBeforeTheIdleLimitEndsTheSession) {
    start({"--idle", "4"});
    auto tab = page();
    const std::string token = login(*tab, "Ann");
    EXPECT_EQ(tab->receive(), R"({"t":"idle","seconds":2})");

    // A key after the warning: the next warning comes two seconds after it, past the time
    // the session would have ended without it.
    const auto keySent = std::chrono::steady_clock::now();
    type(*tab, "a");
    EXPECT_EQ(nextNotScreen(*tab), R"({"t":"idle","seconds":2})");
    EXPECT_GE(std::chrono::steady_clock::now() - keySent, 2s);

    // Attached while the warning is out: it comes again, with the whole seconds left.
    tab->drop();
    auto back = page();
    ASSERT_EQ(back->connect(), 101);
    back->send("resume " + token);
    const std::optional<std::string> session = back->receive();
    ASSERT_TRUE(session);
    EXPECT_NE(session->find("\"resumed\":1"), std::string::npos) << *session;
    EXPECT_EQ(back->receive(), R"({"t":"idle","seconds":1})");

    // Without a key the limit ends it.
    EXPECT_EQ(nextNotScreen(*back),
              R"({"t":"end","how":"interrupt","message":"*Break* in STANDIN"})");
    EXPECT_EQ(nextNotScreen(*back), R"({"t":"ended","reason":"no key for 4 seconds"})");
    EXPECT_TRUE(back->awaitClose());
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"), "char 61\nredraw\nkey interrupt\n");
}

// A run that leaves NP-DATA empty (an interrupted conlab run) or without a value: the next
// session starts with the display type the student had, as a new folder's one-value record; a
// record that holds a value is never overwritten.
TEST_F(ServerTest, TheDisplayTypeComesBackIntoAnEmptiedRecord) {
    start();
    const fs::path data = folderOf("Ann") / "NP-DATA";
    // The display type the program saw at the start of the latest session.
    auto lastSeen = [&] {
        const std::string runs = readFile(folderOf("Ann") / "STANDIN");
        const size_t at = runs.rfind("npdata=");
        return at == std::string::npos ? std::string() : runs.substr(at, runs.find('\n', at) - at);
    };
    auto first = page();
    login(*first, "Ann");
    std::ofstream(data, std::ios::binary) << "0\r\n";  // the student chose monochrome
    finishWith(*first, "");

    struct Case {
        const char* what;
        std::optional<std::string> left;  // NP-DATA between the sessions; nullopt: none
        std::string starts;               // what the next session starts with
    };
    const std::string record = "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n";
    const Case cases[] = {
        {"emptied", "", "0\r\n"},
        {"blanks", " \r\n", "0\r\n"},
        {"removed", std::nullopt, "0\r\n"},
        {"a full record", record, record},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(data);
        if (c.left) std::ofstream(data, std::ios::binary) << *c.left;
        auto tab = page();
        login(*tab, "Ann");
        EXPECT_EQ(readFile(data), c.starts);
        EXPECT_EQ(lastSeen(), "npdata=" + c.starts.substr(0, c.starts.find('\n')));
        finishWith(*tab, "");
    }

    // A run that empties NP-DATA and is interrupted, as conlab's is, ends with nothing to
    // keep: the type kept before it comes back.
    std::ofstream(data, std::ios::binary) << "0\r\n";
    auto chose = page();
    login(*chose, "Ann");
    finishWith(*chose, "");
    auto cut = page();
    login(*cut, "Ann");
    std::ofstream(data, std::ios::binary | std::ios::trunc).close();
    cut->send("key interrupt");
    EXPECT_TRUE(cut->receiveWith(R"({"t":"end","how":"interrupt")"));
    EXPECT_TRUE(cut->awaitClose());
    EXPECT_EQ(readFile(data), "");
    auto back = page();
    login(*back, "Ann");
    EXPECT_EQ(readFile(data), "0\r\n");
    finishWith(*back, "");
}

TEST_F(ServerTest, ASessionLeftBeyondTheGraceTimeEnds) {
    start({"--grace", "0.2"});
    auto tab = page();
    const std::string token = login(*tab, "Ann");
    tab->drop();
    EXPECT_NE(awaitLog("reason=\"the page was away for more than 200 ms\""), "");
    auto back = page();
    ASSERT_EQ(back->connect(), 101);
    back->send("resume " + token);
    EXPECT_TRUE(back->receiveWith(R"({"t":"refused","reason":"That session has ended."})"));
    EXPECT_EQ(readFile(folderOf("Ann") / "KEYS"), "key interrupt\n");
}

TEST_F(ServerTest, SigintEndsEverySessionAndLeavesNoChildAndNoZombie) {
    start({"--stop-wait", "0.3"});
    // Bob's program ignores the interrupt key and has to be killed.
    fs::create_directories(folderOf("Bob"));
    std::ofstream(folderOf("Bob") / "STUBBORN") << "";
    auto ann = page(), bob = page();
    login(*ann, "Ann");
    login(*bob, "Bob");
    std::vector<pid_t> programs;
    for (const char* name : {"Ann", "Bob"}) {
        const std::string pid = valueAfter(readFile(folderOf(name) / "STANDIN"), "pid=", kDigits);
        ASSERT_FALSE(pid.empty());
        programs.push_back(std::stoi(pid));
    }

    const int status = stopServer(SIGINT);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(ann->receiveWith(R"({"t":"end","how":"interrupt")"));
    EXPECT_TRUE(ann->receiveWith(R"({"t":"ended","reason":"the server stopped"})"));
    EXPECT_TRUE(bob->receiveWith(R"({"t":"ended","reason":"the server stopped"})"));
    EXPECT_EQ(readFile(folderOf("Ann") / "INTERRUPTED"), "");
    for (pid_t p : programs) EXPECT_EQ(::kill(p, 0), -1) << "program " << p << " still there";
    // Nothing reparented to this process: the server reaped every program itself.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_NE(awaitLog("session end student=\"Bob\""), "");
    EXPECT_NE(awaitLog("stopped"), "");
    // Ended for good, the interrupted one and the killed one: no session is kept to restore.
    for (const char* name : {"Ann", "Bob"})
        EXPECT_FALSE(fs::exists(folderOf(name) / ".npsuite-session")) << name;
}

TEST_F(ServerTest, ServesOnlyThePagesOwnFiles) {
    start();
    struct Case {
        http::verb verb;
        std::string target;
        int status;
        std::string type;
    };
    const std::vector<Case> cases = {
        {http::verb::get, "/", 200, "text/html; charset=utf-8"},
        {http::verb::get, "/?x=1", 200, "text/html; charset=utf-8"},
        {http::verb::get, "/page.js", 200, "text/javascript; charset=utf-8"},
        {http::verb::get, "/page.css", 200, "text/css; charset=utf-8"},
        {http::verb::head, "/", 200, "text/html; charset=utf-8"},
        {http::verb::get, "/../../../etc/passwd", 404, ""},
        {http::verb::get, "/%2e%2e/server.cpp", 404, ""},
        {http::verb::get, "/.hidden.js", 404, ""},
        {http::verb::get, "/web/index.html", 404, ""},
        {http::verb::get, "/index.html.bak", 404, ""},
        {http::verb::get, "/nosuch.js", 404, ""},
        {http::verb::get, "/socket", 404, ""},
        {http::verb::post, "/", 405, ""},
    };
    for (const Case& c : cases) {
        const HttpAnswer a = httpRequest(io_, port_, c.verb, c.target);
        EXPECT_EQ(a.status, c.status) << c.target;
        if (c.status != 200) continue;
        EXPECT_EQ(a.contentType, c.type) << c.target;
        EXPECT_NE(a.csp.find("default-src 'none'"), std::string::npos);
        EXPECT_EQ(a.body.empty(), c.verb == http::verb::head) << c.target;
    }
}

}  // namespace
}  // namespace pagetest
