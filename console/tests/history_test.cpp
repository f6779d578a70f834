// The history of completed runs: each kept run is one whole entry, named by its date, and
// no entry is ever replaced or left half made.
#include "console/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "console/datafolder.h"
#include "console/posixfiles.h"
#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using console::Console;
using testsupport::readFile;
using testsupport::ScratchDir;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// 2026-03-04 05:06:07 in the local time zone of the test, which is fixed to UTC.
std::time_t aMoment() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    return 1772600767;
}

const std::vector<Console::PlacedFile> kRun = {{"NP-DATA", "1,2,3,.5,.4,10,\"ANN\",1\r\n"},
                                               {"NP-SUM", "DATE = 03-04-2026 ...\r\n"}};

TEST(History, AnEntryHoldsTheRunsFilesWholeUnderItsDate) {
    ScratchDir dir("npsuite-history");
    std::string error;
    const fs::path entry = console::keepInHistory(dir / "history", kRun, aMoment(), error);
    ASSERT_FALSE(entry.empty()) << error;
    EXPECT_EQ(entry.filename(), "2026-03-04_05-06-07_1");
    EXPECT_EQ(namesIn(entry), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
    EXPECT_EQ(readFile(entry / "NP-DATA"), kRun[0].content);
    EXPECT_EQ(readFile(entry / "NP-SUM"), kRun[1].content);
    // Nothing hidden is left behind.
    EXPECT_EQ(namesIn(dir / "history"), (std::vector<std::string>{"2026-03-04_05-06-07_1"}));
}

TEST(History, RunsInTheSameSecondGetEntriesOfTheirOwnAndNoneIsReplaced) {
    ScratchDir dir("npsuite-history");
    const fs::path history = dir / "history";
    fs::create_directories(history / "2026-03-04_05-06-07_1");
    testsupport::writeFile(history / "2026-03-04_05-06-07_1" / "NP-SUM", "earlier");
    std::string error;
    const fs::path second = console::keepInHistory(history, kRun, aMoment(), error);
    const fs::path third = console::keepInHistory(history, kRun, aMoment(), error);
    EXPECT_EQ(second.filename(), "2026-03-04_05-06-07_2") << error;
    EXPECT_EQ(third.filename(), "2026-03-04_05-06-07_3") << error;
    EXPECT_EQ(readFile(history / "2026-03-04_05-06-07_1" / "NP-SUM"), "earlier");
}

TEST(History, AFailureLeavesNoEntryAndSaysWhy) {
    ScratchDir dir("npsuite-history");
    std::string error;
    // A plain file where the history folder should be.
    dir.write("history", "not a folder");
    EXPECT_TRUE(console::keepInHistory(dir / "history", kRun, aMoment(), error).empty());
    EXPECT_NE(error.find("history"), std::string::npos) << error;
    // A name that is not a plain file name: the half-made entry is removed again.
    error.clear();
    fs::create_directories(dir / "h2");
    EXPECT_TRUE(
        console::keepInHistory(dir / "h2", {{"NP-SUM", "x"}, {"../x", "y"}}, aMoment(), error)
            .empty());
    EXPECT_NE(error.find("../x"), std::string::npos) << error;
    EXPECT_TRUE(namesIn(dir / "h2").empty());
    EXPECT_FALSE(fs::exists(dir / "x"));
}

// The hand-over keeps a run only where the history is asked for, and only a run that put its
// report in place.
TEST(History, OnlyARunWithItsReportIsKeptAndOnlyWhenAsked) {
    ScratchDir dir("npsuite-history");
    const fs::path history = dir / "kept";
    ::unsetenv(console::datafolder::kHistoryVariable);
    console::keepCompletedRun(kRun);
    EXPECT_FALSE(fs::exists(history));

    ::setenv(console::datafolder::kHistoryVariable, history.c_str(), 1);
    console::keepCompletedRun({{"NP-DATA", "1\r\n"}});  // the menu keeps only the display type
    EXPECT_FALSE(fs::exists(history));
    console::keepCompletedRun(kRun);
    ::unsetenv(console::datafolder::kHistoryVariable);
    ASSERT_TRUE(fs::exists(history));
    const std::vector<std::string> entries = namesIn(history);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(readFile(history / entries[0] / "NP-SUM"), kRun[1].content);
}

// The hand-over's fallback, in the working folder where the run put its files: the history
// variable names a folder whose entry cannot be made.
class PendingRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(getcwd(back_, sizeof back_));
        ASSERT_EQ(::chdir(dir_.path().c_str()), 0);
        for (const Console::PlacedFile& f : kRun) dir_.write(f.name, f.content);
        aMoment();
    }
    void TearDown() override {
        ::unsetenv(console::datafolder::kHistoryVariable);
        EXPECT_EQ(::chdir(back_), 0);
    }
    void historyAt(const fs::path& p) {
        ::setenv(console::datafolder::kHistoryVariable, p.c_str(), 1);
    }
    static ino_t inode(const fs::path& p) {
        struct stat st {};
        return ::lstat(p.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    testsupport::ScratchDir dir_{"npsuite-pending"};
    char back_[4096] = {};
};

TEST_F(PendingRun, AnEntryThatCannotBeMadeLeavesTheRunsFilesLinkedUnderPendingNames) {
    // A plain file where the history folder should be: no entry can be made under it.
    dir_.write("history", "not a folder");
    historyAt(dir_ / "history");
    EXPECT_EQ(console::keepCompletedRun(kRun), console::KeptRun::Pending);
    const std::vector<console::datafolder::PendingRun> pending =
        console::datafolder::pendingRuns(dir_.path());
    ASSERT_EQ(pending.size(), 1u);
    const std::string entry = pending[0].entry;
    // The entry's would-be name: the hand-over's second, the first number.
    EXPECT_TRUE(entry.ends_with("_1")) << entry;
    EXPECT_TRUE(console::datafolder::entryStamp(entry).has_value()) << entry;
    EXPECT_EQ(pending[0].files, (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
    for (const Console::PlacedFile& f : kRun) {
        const fs::path link = dir_ / console::datafolder::pendingName(entry, f.name);
        // The same file by another name: no space taken.
        EXPECT_EQ(inode(link), inode(dir_ / f.name)) << f.name;
        EXPECT_EQ(readFile(link), f.content);
    }
    EXPECT_EQ(readFile(dir_ / "history"), "not a folder");

    // The next run empties its files as it starts: the pending run stays whole.
    const console::SuiteFiles files = console::posixSuiteFiles(".");
    for (const Console::PlacedFile& f : kRun) EXPECT_FALSE(files.replace(f.name, ""));
    for (const Console::PlacedFile& f : kRun) {
        EXPECT_EQ(readFile(dir_ / f.name), "");
        EXPECT_EQ(readFile(dir_ / console::datafolder::pendingName(entry, f.name)), f.content);
    }
}

TEST_F(PendingRun, APendingRunTakesANameNeitherTheHistoryNorAnotherPendingRunHas) {
    const fs::path history = dir_.makeDir("history");
    fs::create_directories(history / "2026-03-04_05-06-07_1");
    dir_.write(console::datafolder::pendingName("2026-03-04_05-06-07_2", "NP-SUM"), "earlier");
    EXPECT_EQ(console::keepPending(dir_.path(), history, kRun, aMoment()), "2026-03-04_05-06-07_3");
    EXPECT_EQ(dir_.read(console::datafolder::pendingName("2026-03-04_05-06-07_2", "NP-SUM")),
              "earlier");
    EXPECT_EQ(dir_.read(console::datafolder::pendingName("2026-03-04_05-06-07_3", "NP-SUM")),
              kRun[1].content);
}

TEST_F(PendingRun, WhenTheLinksCannotBeMadeEitherNoneIsLeft) {
    dir_.write("history", "not a folder");
    historyAt(dir_ / "history");
    // The report is not where the run said it put it: NP-DATA is linked first, then taken
    // back when the report cannot be.
    fs::remove(dir_ / "NP-SUM");
    EXPECT_EQ(console::keepCompletedRun(kRun), console::KeptRun::Lost);
    std::vector<std::string> left = namesIn(dir_.path());
    EXPECT_EQ(left, (std::vector<std::string>{"NP-DATA", "history"}));
}

TEST_F(PendingRun, AnEntryThatCanBeMadeLeavesNothingPending) {
    historyAt(dir_ / "history");
    EXPECT_EQ(console::keepCompletedRun(kRun), console::KeptRun::Filed);
    EXPECT_TRUE(console::datafolder::pendingRuns(dir_.path()).empty());
    EXPECT_EQ(namesIn(dir_ / "history").size(), 1u);
}

}  // namespace
