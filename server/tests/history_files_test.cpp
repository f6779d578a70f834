// The students' histories as the instructor's pages reach them: only listed folders and
// entries, never through a link, and a print per student that changes when a run is added.
#include "history_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "students.h"

namespace npserver {
namespace {

namespace fs = std::filesystem;

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = fs::temp_directory_path() / ("npserver-history-" + std::to_string(::getpid()));
        fs::remove_all(data_);
        fs::create_directories(data_);
    }
    void TearDown() override { fs::remove_all(data_); }

    // A student folder as a login leaves it, and one history entry with both files.
    fs::path student(const std::string& name) {
        EXPECT_EQ(prepareFolder(data_, name), "");
        return data_ / folderNameFor(name);
    }
    fs::path entry(const fs::path& folder, const std::string& name, const std::string& report) {
        const fs::path e = folder / "history" / name;
        fs::create_directories(e);
        std::ofstream(e / "NP-SUM", std::ios::binary) << report;
        std::ofstream(e / "NP-DATA", std::ios::binary) << "record of " << name << "\r\n";
        return e;
    }
    fs::path data_;
};

// Only student folders and real entries are reached: a folder without its owner file, a link
// to a student's folder, an entry still being made (hidden), a link to an entry and a loose
// file in the history are neither.
TEST_F(History, ReachesOnlyStudentFoldersAndRealEntries) {
    const fs::path ann = student("Ann"), bob = student("Bob");
    const std::string a = ann.filename().string();
    entry(ann, "2024-01-02_03-04-05_1", "Ann's first");
    entry(ann, "2024-01-02_04-00-00_1", "Ann's second");
    entry(ann, ".2024-01-02_05-00-00_1", "still being made");
    entry(bob, "x", "Bob's");
    fs::create_directory_symlink(bob / "history" / "x", ann / "history" / "2024-01-03_00-00-00_1");
    std::ofstream(ann / "history" / "loose-file") << "x";
    fs::create_directories(data_ / "not-a-student" / "history" / "run1");
    std::ofstream(data_ / "not-a-student" / "history" / "run1" / "NP-SUM") << "no one's";
    fs::create_directory_symlink(bob, data_ / "Bob-link");
    std::ofstream(data_ / ".instructor-hash") << "$y$\n";

    std::vector<std::string> students;
    for (const auto& [folder, print] : historyPrints(data_)) students.push_back(folder);
    EXPECT_EQ(students, (std::vector<std::string>{a, bob.filename().string()}));
    EXPECT_EQ(readHistoryFile(data_, a, "2024-01-02_03-04-05_1", "NP-SUM").text, "Ann's first");
    EXPECT_EQ(readHistoryFile(data_, a, "2024-01-02_04-00-00_1", "NP-SUM").text, "Ann's second");
    for (const auto& [folder, entry] :
         std::vector<std::pair<std::string, std::string>>{{a, ".2024-01-02_05-00-00_1"},
                                                          {a, "2024-01-03_00-00-00_1"},
                                                          {a, "loose-file"},
                                                          {"not-a-student", "run1"},
                                                          {"Bob-link", "x"}}) {
        const HistoryFile f = readHistoryFile(data_, folder, entry, "NP-SUM");
        EXPECT_FALSE(f.text) << folder << " | " << entry;
        EXPECT_FALSE(f.refusal.empty()) << folder << " | " << entry;
    }
}

TEST_F(History, GivesAListedRunsFilesAndRefusesEverythingElse) {
    const fs::path ann = student("Ann"), bob = student("Bob");
    const std::string a = ann.filename().string(), b = bob.filename().string();
    entry(ann, "run1", "Ann's report\r\n");
    entry(bob, "run1", "Bob's report\r\n");
    std::ofstream(data_ / "outside", std::ios::binary) << "outside";
    fs::create_directories(ann / "history" / "linked");
    fs::create_symlink(data_ / "outside", ann / "history" / "linked" / "NP-SUM");
    fs::create_directory_symlink(bob / "history" / "run1", ann / "history" / "bobs");
    fs::create_directories(ann / "history" / "odd" / "NP-SUM");
    fs::create_directories(ann / "history" / "big");
    std::ofstream(ann / "history" / "big" / "NP-SUM") << std::string(kMaxHistoryFileBytes + 1, 'x');

    EXPECT_EQ(readHistoryFile(data_, a, "run1", "NP-SUM").text, "Ann's report\r\n");
    EXPECT_EQ(readHistoryFile(data_, a, "run1", "NP-DATA").text, "record of run1\r\n");
    EXPECT_EQ(readHistoryFile(data_, b, "run1", "NP-SUM").text, "Bob's report\r\n");
    struct Case {
        std::string folder, entry, file;
    };
    const std::vector<Case> refused = {
        {a, "run1", "STANDIN"},
        {a, "run1", std::string("../../").append(b).append("/history/run1/NP-SUM")},
        {a, "run1", ".npsuite-student"},
        {a, std::string("../../").append(b).append("/history/run1"), "NP-SUM"},
        {a, std::string("run1/../../../").append(b).append("/history/run1"), "NP-SUM"},
        {std::string("../").append(b), "run1", "NP-SUM"},
        {std::string(a).append("/history/run1"), "", "NP-SUM"},
        {(data_ / b).string(), "run1", "NP-SUM"},
        {a, (bob / "history" / "run1").string(), "NP-SUM"},
        {a, "run1" + std::string(1, '\0') + "x", "NP-SUM"},
        {a + std::string(1, '\0'), "run1", "NP-SUM"},
        {a, "linked", "NP-SUM"},
        {a, "bobs", "NP-SUM"},
        {a, "odd", "NP-SUM"},
        {a, "big", "NP-SUM"},
        {a, ".", "NP-SUM"},
        {a, "..", "NP-SUM"},
        {".", "history", "NP-SUM"},
        {"..", "run1", "NP-SUM"},
        {"", "run1", "NP-SUM"},
    };
    for (const Case& c : refused) {
        const HistoryFile f = readHistoryFile(data_, c.folder, c.entry, c.file);
        EXPECT_FALSE(f.text) << c.folder << " | " << c.entry << " | " << c.file;
        EXPECT_FALSE(f.refusal.empty());
    }
}

TEST_F(History, EachStudentsPrintChangesWhenARunIsAddedAndOnlyThen) {
    const fs::path ann = student("Ann"), bob = student("Bob");
    const std::string a = ann.filename().string(), b = bob.filename().string();
    const auto before = historyPrints(data_);
    EXPECT_EQ(before.size(), 2u);
    EXPECT_EQ(before.count(a), 1u);
    EXPECT_EQ(historyPrints(data_), before);
    // The files a session writes in the folder itself leave it as it was.
    std::ofstream(ann / "NP-SUM") << "a run in progress";
    std::ofstream(ann / "NP-DATA") << "1\r\n";
    EXPECT_EQ(historyPrints(data_), before);
    // A run put in place as the programs do it: made under a hidden name, then renamed.
    const fs::path made = entry(ann, ".2024-01-02_03-04-05_1", "report");
    const auto during = historyPrints(data_);
    fs::rename(made, ann / "history" / "2024-01-02_03-04-05_1");
    const auto after = historyPrints(data_);
    for (const auto& print : {before, during}) {
        EXPECT_NE(after.at(a), print.at(a));
        EXPECT_EQ(after.at(b), print.at(b));
    }
    // A new student comes with a print of its own; a folder that is no student's has none.
    student("Carl");
    fs::create_directories(data_ / "not-a-student" / "history");
    fs::create_directory_symlink(ann, data_ / "Ann-link");
    const auto more = historyPrints(data_);
    EXPECT_EQ(more.size(), 3u);
    EXPECT_EQ(more.count(folderNameFor("Carl")), 1u);
    EXPECT_EQ(more.at(a), after.at(a));
}

}  // namespace
}  // namespace npserver
