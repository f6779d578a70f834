// The session file read back as it was written and refused when damaged, the token's hash,
// and how the server reads a program's journal: by its first line, its last and its end.
#include "kept_sessions.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace npserver {
namespace {

namespace fs = std::filesystem;

TEST(TokenHash, IsSha256InLowerCaseHex) {
    // FIPS 180-2's example.
    EXPECT_EQ(tokenHash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_NE(tokenHash("0123456789abcdef0123456789abcdef"),
              tokenHash("0123456789abcdef0123456789abcdee"));
}

SessionRecord launchedRecord() {
    SessionRecord r;
    r.tokenHash = tokenHash("0123456789abcdef0123456789abcdef");
    r.name = "Zoë \"Z\" Ng";
    r.folder = "courses/Econ-0011223344556677/students/Zoe-8899aabbccddeeff";
    r.firstProgram = "conlab";
    r.pid = 4242;
    LaunchedStudent s;
    s.course = {"https://lms.example", "dep-1", "ctx-9", "Econ 101", "Econ-0011223344556677"};
    s.subject = "sub-77";
    s.name = r.name;
    s.folder = r.folder;
    s.program = "/usr/lib/npsuite/conlab";
    s.issuer = "https://lms.example";
    s.clientId = "client-3";
    s.tokenUrl = "https://lms.example/token";
    s.lineItem = "https://lms.example/items/5";
    s.scoreMode = ScoreMode::Completion;
    s.forecastLink = true;
    r.launched = s;
    return r;
}

TEST(SessionRecord, ReadsBackWhatWasWrittenWithAndWithoutALaunch) {
    const SessionRecord launched = launchedRecord();
    const std::optional<SessionRecord> back = readSessionRecord(sessionRecordText(launched));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->tokenHash, launched.tokenHash);
    EXPECT_EQ(back->name, launched.name);
    EXPECT_EQ(back->folder, launched.folder);
    EXPECT_EQ(back->firstProgram, "conlab");
    EXPECT_EQ(back->pid, 4242);
    ASSERT_TRUE(back->launched);
    const LaunchedStudent& s = *back->launched;
    EXPECT_EQ(s.course.issuer, "https://lms.example");
    EXPECT_EQ(s.course.deploymentId, "dep-1");
    EXPECT_EQ(s.course.contextId, "ctx-9");
    EXPECT_EQ(s.course.title, "Econ 101");
    EXPECT_EQ(s.course.id, "Econ-0011223344556677");
    EXPECT_EQ(s.subject, "sub-77");
    // The program by its name: the path is the server's to make, beside its first program.
    EXPECT_EQ(s.program, "conlab");
    EXPECT_EQ(s.clientId, "client-3");
    EXPECT_EQ(s.tokenUrl, "https://lms.example/token");
    EXPECT_EQ(s.lineItem, "https://lms.example/items/5");
    EXPECT_EQ(s.scoreMode, ScoreMode::Completion);
    EXPECT_TRUE(s.forecastLink);

    SessionRecord plain = launched;
    plain.launched.reset();
    const std::optional<SessionRecord> plainBack = readSessionRecord(sessionRecordText(plain));
    ASSERT_TRUE(plainBack);
    EXPECT_FALSE(plainBack->launched);
    EXPECT_EQ(plainBack->name, launched.name);
}

TEST(SessionRecord, ADamagedFileIsNoRecord) {
    const std::string good = sessionRecordText(launchedRecord());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    const std::string hash = launchedRecord().tokenHash;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"cut", good.substr(0, good.size() / 2)},
        {"not an object", "[1,2]"},
        {"another version", replaced("\"version\":1", "\"version\":2")},
        {"a short hash", replaced(hash, hash.substr(1))},
        {"a hash in capitals", replaced(hash, std::string(64, 'A'))},
        {"a name that is a number", replaced("\"name\":\"Zo", "\"name\":7,\"x\":\"Zo")},
        {"no pid", replaced("\"pid\":4242", "\"pidx\":4242")},
        {"a launch that is a string", replaced("\"launch\":{", "\"launch\":\"x\",\"y\":{")},
        {"a score of neither kind", replaced("\"completion\"", "\"points\"")},
        {"no forecast link", replaced("\"forecast_link\":true", "\"forecast\":true")},
    };
    for (const auto& [what, text] : cases) EXPECT_FALSE(readSessionRecord(text)) << what;
}

class JournalStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("npserver-journal-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path write(const std::string& text) {
        const fs::path p = dir_ / ".npsuite-journal";
        fs::remove_all(p);
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    fs::path dir_;
};

TEST_F(JournalStateTest, TheFirstAndLastLinesSayWhetherAndWhatToRestart) {
    using K = JournalState::Kind;
    const std::string fileLine = "f NP-DATA 4096 0 0 0 " + std::string(600, 'a') + "\n";
    struct Case {
        std::string what, text;
        K kind;
        std::string program;
    };
    const std::vector<Case> cases = {
        {"empty", "", K::Unusable, ""},
        {"only its first line", "npsuite-journal 1 MENU1\n", K::Open, "MENU1"},
        {"a run going on", "npsuite-journal 1 conlab\nc 1.5\nk 2 char 41\n", K::Open, "conlab"},
        {"a long last line", "npsuite-journal 1 forecast\n" + fileLine, K::Open, "forecast"},
        {"its last line cut", "npsuite-journal 1 conlab\nk 2 char 4", K::Unusable, ""},
        {"its first line cut", "npsuite-journal 1 conl", K::Unusable, ""},
        {"ended", "npsuite-journal 1 conlab\nk 2 key enter\nclosed ended\n", K::Closed, ""},
        {"interrupted", "npsuite-journal 1 DESIGN\nclosed interrupt\n", K::Closed, ""},
        {"handed over", "npsuite-journal 1 conlab\nk 1 eof\nhandover DESIGN\n", K::Handover,
         "DESIGN"},
        {"handed over after a long line",
         "npsuite-journal 1 MENU1\n" + fileLine + "handover forecast\n", K::Handover, "forecast"},
        {"handed over to no program of the suite", "npsuite-journal 1 conlab\nhandover sh\n",
         K::Unusable, ""},
        {"no program of the suite", "npsuite-journal 1 sh\n", K::Unusable, ""},
        {"another version", "npsuite-journal 2 MENU1\n", K::Unusable, ""},
        {"not a journal", "MENU1\n", K::Unusable, ""},
    };
    for (const Case& c : cases) {
        const JournalState s = readJournalState(write(c.text));
        EXPECT_EQ(s.kind, c.kind) << c.what;
        EXPECT_EQ(s.program, c.program) << c.what;
    }
}

TEST_F(JournalStateTest, OnlyAPlainFileIsRead) {
    const fs::path real = dir_ / "elsewhere";
    std::ofstream(real, std::ios::binary) << "npsuite-journal 1 MENU1\n";
    EXPECT_EQ(readJournalState(real).kind, JournalState::Kind::Open);
    fs::create_symlink(real, dir_ / "link");
    EXPECT_EQ(readJournalState(dir_ / "link").kind, JournalState::Kind::Unusable);
    fs::create_directory(dir_ / "folder");
    EXPECT_EQ(readJournalState(dir_ / "folder").kind, JournalState::Kind::Unusable);
    EXPECT_EQ(readJournalState(dir_ / "missing").kind, JournalState::Kind::Unusable);
}

TEST_F(JournalStateTest, SessionFilesAreFoundInStudentsAndCoursesFolders) {
    for (const char* folder :
         {"Ann-1", "Bob-2", ".hidden", "courses/C-3/students/Cy-4", "courses/C-3/students/Di-5"})
        fs::create_directories(dir_ / folder);
    for (const char* folder : {"Ann-1", ".hidden", "courses/C-3/students/Cy-4"})
        std::ofstream(dir_ / folder / ".npsuite-session") << "{}";
    std::vector<std::string> found = foldersWithSessionFiles(dir_);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"Ann-1", "courses/C-3/students/Cy-4"}));
}

}  // namespace
}  // namespace npserver
