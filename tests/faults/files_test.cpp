// conlab's files at its quit: a file that cannot be written gives "Disk full" and is left as
// the start-up made it, and a next program that cannot be found gives "File not found" only
// after both files are complete.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/handoff.h"
#include "harness.h"

namespace faults {
namespace {

// Only the working folder's own files, no temporary file left behind.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A disk that fills up is a limit on the size of the files the run writes: the record (some
// 40 bytes) fits, the report (some 1600) does not.
TEST(Files, ReportOnAFullDiskGivesDiskFullAndStaysEmpty) {
    Suite s;
    s.writeData("1\r\n");
    Launch how;
    how.fileSizeLimit = 512;
    how.errorsTo = s.root / "errors";
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit(), 30, how);
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "Disk full");
    EXPECT_FALSE(s.started("DESIGN"));
    // The record was complete and in place before the report was written; the report is as
    // the start-up left it, not a part of it.
    EXPECT_TRUE(console::parseHandOff(s.read("NP-DATA")).record.has_value()) << s.read("NP-DATA");
    EXPECT_EQ(s.read("NP-SUM"), "");
    EXPECT_EQ(filesIn(s.work), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
    const std::string errors = s.readRoot("errors");
    EXPECT_NE(errors.find("Disk full in conlab"), std::string::npos) << errors;
    EXPECT_NE(errors.find("NP-SUM in " + fs::canonical(s.work).string() + " could not be written"),
              std::string::npos)
        << errors;
}

TEST(Files, HandOffFileOnAFullDiskGivesDiskFull) {
    Suite s;
    s.writeData("1\r\n");
    Launch how;
    how.fileSizeLimit = 16;
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit(), 30, how);
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "Disk full");
    EXPECT_FALSE(s.started("DESIGN"));
    EXPECT_EQ(s.read("NP-DATA"), "");
    EXPECT_EQ(s.read("NP-SUM"), "") << "the report follows the record";
    EXPECT_EQ(filesIn(s.work), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
}

TEST(Files, MissingDesignGivesFileNotFoundAfterBothFilesAreComplete) {
    Suite s(false);
    s.writeData("1\r\n");
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit());
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "File not found");

    const console::HandOffReading rec = console::parseHandOff(s.read("NP-DATA"));
    ASSERT_TRUE(rec.record.has_value()) << rec.error;
    EXPECT_EQ(rec.record->displayType, 1.0f);
    EXPECT_EQ(rec.record->playerName, "PAT");

    const std::vector<std::string> report = crlfLines(s.read("NP-SUM"));
    ASSERT_EQ(report.size(), 28u) << s.read("NP-SUM");  // one try
    EXPECT_TRUE(report[0].starts_with("DATE = ") && report[0].ends_with(" FOR PAT")) << report[0];
    EXPECT_EQ(report[2], "PART 1 : POSITIONING STRATEGY");
    EXPECT_TRUE(report[6].starts_with(" 1    .   3.50")) << report[6];
    EXPECT_TRUE(report[26].starts_with(".                  PROFIT FOR PAT IS")) << report[26];
    EXPECT_EQ(report[27], "");
}

TEST(Files, MissingMenuGivesFileNotFoundAtTheEndOfForecast) {
    Suite s(false);
    s.writeData("1\r\n");
    std::string answers;
    for (const char* a : {"k", "ANN", "1", "2", "3", "4", "5", "6", "N", "", "", "", "6", ""})
        answers += std::string(a) + "\n";
    Headless r = runHeadless(s, "forecast", answers);
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "forecast"), "File not found");
    EXPECT_NE(r.out.find("HIT ENTER TO RETURN TO THE MAIN MENU."), std::string::npos);
}

}  // namespace
}  // namespace faults
