// Sessions across a restart of the server: the session file kept while a session runs, the
// programs killed and their journals left open at SIGTERM (and at the server's own death), and
// the next server taking each session up again, or ending it when it cannot be.
#include <sys/stat.h>

#include <functional>
#include <map>
#include <set>

#include "kept_sessions.h"
#include "server_fixture.h"

namespace pagetest {
namespace {

constexpr const char* kNotRestored =
    R"({"t":"notice","text":"The run you were in could not be restored after the server restarted. Your finished runs are kept. The suite starts again."})";
constexpr const char* kEnded = R"({"t":"refused","reason":"That session has ended."})";

class RestartTest : public ServerTest {
  protected:
    void SetUp() override {
        ServerTest::SetUp();
        // The stand-in as two programs of an installed suite, which a journal names.
        const fs::path bin = root_ / "bin";
        fs::create_directories(bin);
        for (const char* name : {"MENU1", "DESIGN"})
            fs::copy_file(NPSERVER_TEST_PROGRAM, bin / name);
        firstProgram_ = (bin / "MENU1").string();
    }

    fs::path sessionFile(const std::string& name) { return folderOf(name) / ".npsuite-session"; }
    fs::path journal(const std::string& name) { return folderOf(name) / ".npsuite-journal"; }

    // The pid of the program's last start in the student's folder.
    pid_t programPid(const std::string& name) {
        const std::string runs = readFile(folderOf(name) / "STANDIN");
        const size_t last = runs.rfind("pid=");
        return last == std::string::npos ? -1 : std::stoi(runs.substr(last + 4));
    }

    // The environment of the program's last start.
    std::set<std::string> lastEnvironment(const std::string& name) {
        const std::string runs = readFile(folderOf(name) / "STANDIN");
        std::set<std::string> env;
        for (size_t at = runs.find("env=", runs.rfind("pid=")); at != std::string::npos;
             at = runs.find("env=", at + 1))
            env.insert(runs.substr(at + 4, runs.find('\n', at) - at - 4));
        return env;
    }

    // A resume with this token: its first answer.
    std::string resumeWith(const std::string& token) {
        auto tab = page();
        EXPECT_EQ(tab->connect(), 101);
        tab->send("resume " + token);
        return tab->receive().value_or("(nothing)");
    }
};

TEST_F(RestartTest, ASessionComesBackAfterTheServerIsStoppedOrKilled) {
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGKILL");
        const std::string name = signal == SIGTERM ? "Ann" : "Bob";
        // Bob's program goes on after the end of its input: only its kill at the server's
        // death ends it.
        if (signal == SIGKILL) {
            fs::create_directories(folderOf(name));
            std::ofstream(folderOf(name) / "DEAF") << "";
        }
        start({"--grace", "60"});
        auto tab = page();
        const std::string token = login(*tab, name);
        type(*tab, "ab");
        ASSERT_TRUE(tab->receiveWith(R"("ab ")"));

        // The session file holds the token's hash, never the token, and only its owner reads it.
        const std::string kept = readFile(sessionFile(name));
        EXPECT_EQ(kept.find(token), std::string::npos) << kept;
        EXPECT_NE(kept.find(npserver::tokenHash(token)), std::string::npos) << kept;
        struct stat st {};
        ASSERT_EQ(::stat(sessionFile(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(
            lastEnvironment(name).count("NPSUITE_JOURNAL=" + fs::absolute(journal(name)).string()),
            1u);

        const pid_t program = programPid(name);
        ASSERT_GT(program, 0);
        const int status = stopServer(signal);
        if (signal == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_TRUE(tab->receiveWith(R"({"t":"restarting"})"));
            EXPECT_TRUE(tab->awaitClose());
            EXPECT_NE(logText().find("session kept for the restart student=\"" + name + "\""),
                      std::string::npos)
                << logText();
            EXPECT_EQ(::kill(program, 0), -1) << "the program outlived the server";
        } else {
            // The program is this process's now: it was killed when the server died.
            int programStatus = 0;
            ASSERT_EQ(::waitpid(program, &programStatus, 0), program);
            EXPECT_TRUE(WIFSIGNALED(programStatus) && WTERMSIG(programStatus) == SIGKILL)
                << programStatus;
        }
        EXPECT_EQ(readFile(journal(name)), "npsuite-journal 1 MENU1\nk 0 char 61\nk 0 char 62\n");
        EXPECT_EQ(readFile(sessionFile(name)), kept);

        start({"--grace", "60"});
        EXPECT_NE(awaitLog("session restored student=\"" + name + "\""), "");
        // Neither a made-up token nor the hash the file keeps resumes it.
        EXPECT_EQ(resumeWith("0123456789abcdef0123456789abcdef"), kEnded);
        EXPECT_EQ(resumeWith(npserver::tokenHash(token).substr(0, 32)), kEnded);

        auto back = page();
        ASSERT_EQ(back->connect(), 101);
        back->send("resume " + token);
        const std::optional<std::string> session = back->receiveWith(R"("t":"session")");
        ASSERT_TRUE(session);
        EXPECT_NE(session->find(R"("resumed":1)"), std::string::npos) << *session;
        EXPECT_NE(session->find(R"("program":"MENU1")"), std::string::npos) << *session;
        EXPECT_TRUE(back->receiveWith(
            R"("full":1,"runs":[[1,1,14,"STAND-IN"],[3,1,7,"> ab"]],"cur":[3,5,1])"));
        EXPECT_EQ(lastEnvironment(name).count("NPSUITE_REPLAY=1"), 1u);
        finishWith(*back, "c");
        EXPECT_EQ(readFile(folderOf(name) / "ANSWER"), "abc");
        // Ended for good: nothing is left for another server to restore.
        EXPECT_NE(awaitLog("session end student=\"" + name + "\""), "");
        EXPECT_FALSE(fs::exists(sessionFile(name)));
        stopServer(SIGTERM);
    }
}

// Each student's files after the stop are changed as a crash, a full disk or a long outage
// leaves them; one server start then finds them all.
TEST_F(RestartTest, OnlyTheSessionsAJournalCanBringBackAreRestored) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& journal, const fs::path& sessionFile)> damage;
        bool restored;
        std::string logged;  // what the log says of it
    };
    const auto append = [](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::app | std::ios::binary) << text;
    };
    const std::vector<Case> cases = {
        {"Ann", [](const fs::path&, const fs::path&) {}, true, " replaying"},
        {"Bob",
         [](const fs::path& j, const fs::path&) {
             fs::last_write_time(j, fs::file_time_type::clock::now() - std::chrono::seconds(120));
         },
         false, " ago, more than the grace time of 1 minute"},
        {"Cy", [&](const fs::path& j, const fs::path&) { append(j, "closed interrupt\n"); }, false,
         ": its run had ended"},
        {"Di", [&](const fs::path& j, const fs::path&) { append(j, "k 0 char 6"); }, false,
         ": its journal is missing, damaged or cut"},
        {"Ed", [](const fs::path& j, const fs::path&) { fs::remove(j); }, false,
         ": its journal is missing, damaged or cut"},
        {"Fay",
         [](const fs::path&, const fs::path& s) {
             std::ofstream(s, std::ios::binary) << "{\"v\":";
         },
         false, ": its session file cannot be read"},
        {"Gus", [&](const fs::path& j, const fs::path&) { append(j, "handover DESIGN\n"); }, true,
         " afresh after its hand-over"},
    };
    start({"--grace", "60"});
    std::map<std::string, std::string> tokens;
    std::vector<std::unique_ptr<PageClient>> tabs;
    for (const Case& c : cases) {
        tabs.push_back(page());
        tokens[c.name] = login(*tabs.back(), c.name);
        type(*tabs.back(), "q");
        ASSERT_TRUE(tabs.back()->receiveWith(R"("q ")"));
    }
    stopServer(SIGTERM);
    for (const Case& c : cases) c.damage(journal(c.name), sessionFile(c.name));

    start({"--grace", "60"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = folderOf(c.name).filename().string();
        const std::string line =
            awaitLog((c.restored ? "session restored student=\"" + c.name + "\" folder="
                                 : "session not restored folder=") +
                     folder);
        EXPECT_NE(line.find(c.logged), std::string::npos) << line;
        if (c.restored) continue;
        EXPECT_EQ(resumeWith(tokens[c.name]), kEnded);
        EXPECT_FALSE(fs::exists(sessionFile(c.name)));
        EXPECT_FALSE(fs::exists(journal(c.name)));
    }
    EXPECT_NE(awaitLog("restored 2 of 7 sessions kept by the server before"), "");

    // A hand-over's next program starts afresh, without the journal of the one before.
    auto gus = page();
    ASSERT_EQ(gus->connect(), 101);
    gus->send("resume " + tokens["Gus"]);
    EXPECT_TRUE(gus->receiveWith(R"("resumed":1,"program":"DESIGN")"));
    EXPECT_TRUE(gus->receiveWith(R"("full":1,"runs":[[1,1,14,"STAND-IN"],[3,1,7,"> "]])"));
    EXPECT_EQ(lastEnvironment("Gus").count("NPSUITE_REPLAY=1"), 0u);
    EXPECT_EQ(readFile(journal("Gus")), "npsuite-journal 1 DESIGN\n");

    // A student whose session ended starts a new one by name, in the same folder.
    auto bob = page();
    login(*bob, "Bob");
    finishWith(*bob, "n");
    EXPECT_EQ(readFile(folderOf("Bob") / "ANSWER"), "n");
}

// A program of the server before still running in a student's folder (a crash whose kill did
// not come) is killed before its journal is replayed; a process the pid names now that runs
// elsewhere is left alone.
TEST_F(RestartTest, ALeftoverProgramInTheFolderIsKilledAndNoOtherProcess) {
    start({"--grace", "60"});
    for (const char* name : {"Ann", "Bob"}) {
        auto tab = page();
        login(*tab, name);
    }
    stopServer(SIGTERM);
    // Ann's pid is a process in her folder, Bob's one in another folder; each says once it
    // has moved there.
    const auto waiter = [](const fs::path& dir) {
        int ready[2];
        if (::pipe(ready) != 0) return pid_t{-1};
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(dir.c_str()) != 0 || ::write(ready[1], "r", 1) != 1) ::_exit(1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        const bool moved = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        return moved ? pid : pid_t{-1};
    };
    const pid_t inFolder = waiter(folderOf("Ann")), elsewhere = waiter(root_);
    ASSERT_GT(inFolder, 0);
    ASSERT_GT(elsewhere, 0);
    for (const auto& [name, pid] : {std::pair{"Ann", inFolder}, {"Bob", elsewhere}}) {
        std::string kept = readFile(sessionFile(name));
        const size_t at = kept.find("\"pid\":");
        ASSERT_NE(at, std::string::npos) << kept;
        kept.replace(at, kept.find_first_not_of(kDigits, at + 6) - at,
                     "\"pid\":" + std::to_string(pid));
        std::ofstream(sessionFile(name), std::ios::binary) << kept;
    }
    start({"--grace", "60"});
    EXPECT_NE(awaitLog("killed its program pid=" + std::to_string(inFolder)), "");
    // Killed and gone before its session was restored.
    int status = 0;
    const pid_t gone = ::waitpid(inFolder, &status, WNOHANG);
    EXPECT_EQ(gone, inFolder);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    if (gone == 0) ::kill(inFolder, SIGKILL), ::waitpid(inFolder, nullptr, 0);
    EXPECT_NE(awaitLog("restored 2 of 2 sessions"), "");
    EXPECT_EQ(::kill(elsewhere, 0), 0) << "a process outside the folder was killed";
    ::kill(elsewhere, SIGKILL);
    ::waitpid(elsewhere, nullptr, 0);
}

TEST_F(RestartTest, ARunThatCannotBeReplayedStartsTheSuiteAfreshInTheSameSession) {
    start({"--grace", "60"});
    auto tab = page();
    const std::string token = login(*tab, "Ann");
    type(*tab, "ab");
    ASSERT_TRUE(tab->receiveWith(R"("ab ")"));
    stopServer(SIGTERM);
    // A line the program never wrote: its replay stops there.
    std::ofstream(journal("Ann"), std::ios::app) << "k 0 key f13\n";

    start({"--grace", "60"});
    auto back = page();
    ASSERT_EQ(back->connect(), 101);
    back->send("resume " + token);
    EXPECT_TRUE(back->receiveWith(R"("resumed":1)"));
    // The page is told why, never sees the failed program's end, and gets the first program's
    // screen with nothing typed.
    std::optional<std::string> m = back->receive();
    EXPECT_EQ(m, kNotRestored);
    m = back->receiveWith(R"("full":1)");
    ASSERT_TRUE(m);
    EXPECT_NE(m->find(R"([3,1,7,"> "])"), std::string::npos) << *m;
    const std::string afresh = awaitLog("session start student=\"Ann\"");
    EXPECT_TRUE(afresh.ends_with(" afresh")) << afresh;
    finishWith(*back, "x");
    EXPECT_EQ(readFile(folderOf("Ann") / "ANSWER"), "x");
    EXPECT_EQ(readFile(journal("Ann")),
              "npsuite-journal 1 MENU1\nk 0 char 78\nk 0 key enter\nhandover DESIGN\n");
}

}  // namespace
}  // namespace pagetest
