// conlab's files at its quit: a report that cannot be written gives "Disk full", and a next
// program that cannot be found gives "File not found" only after both files are complete.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "harness.h"
#include "suite/handoff.h"

namespace faults {
namespace {

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

TEST(Files, ReportOnAFullDiskGivesDiskFull) {
    Suite s;
    s.writeData("1\r\n");
    fs::create_symlink("/dev/full", s.work / "NP-SUM");
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit());
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "Disk full");
    EXPECT_FALSE(s.started("DESIGN"));
    // The record was complete and closed before the report was written.
    EXPECT_TRUE(suite::parseHandOff(s.read("NP-DATA")).record.has_value()) << s.read("NP-DATA");
}

// "NP-DATA" on a full disk: reading it gives endless zero bytes, of which only the first value
// is read (not a number: display type 0), and the hand-off record cannot be written.
TEST(Files, HandOffFileOnAFullDiskGivesDiskFull) {
    Suite s;
    fs::create_symlink("/dev/full", s.work / "NP-DATA");
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit());
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "Disk full");
    EXPECT_FALSE(s.started("DESIGN"));
    EXPECT_EQ(s.read("NP-SUM"), "") << "the report follows the record";
}

TEST(Files, MissingDesignGivesFileNotFoundAfterBothFilesAreComplete) {
    Suite s(false);
    s.writeData("1\r\n");
    Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit());
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "conlab"), "File not found");

    const suite::HandOffReading rec = suite::parseHandOff(s.read("NP-DATA"));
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
    for (const char* a : {"k", "ANN", "1", "2", "3", "4", "5", "6", "N", "", "", "", "6", ""}) answers += std::string(a) + "\n";
    Headless r = runHeadless(s, "forecast", answers);
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, "forecast"), "File not found");
    EXPECT_NE(r.out.find("HIT ENTER TO RETURN TO THE MAIN MENU."), std::string::npos);
}

}  // namespace
}  // namespace faults
