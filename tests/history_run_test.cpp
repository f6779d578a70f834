// A completed run stays in the class's results: conlab empties its report and record when it
// starts again, but the hand-over of a finished run has kept them in the student's history,
// and an interrupted run adds nothing and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "results/results.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#if !defined(CONLAB_PATH) || !defined(DESIGN_PATH) || !defined(CONLAB_FIXTURES)
#error CONLAB_PATH, DESIGN_PATH and CONLAB_FIXTURES must be defined
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

std::vector<std::string> entriesOf(const fs::path& history) {
    std::vector<std::string> names;
    if (!fs::exists(history)) return names;
    for (const auto& e : fs::directory_iterator(history)) names.push_back(e.path().filename());
    return names;
}

// Runs conlab headless in the student's folder with these answer lines, on the virtual clock;
// the input ends after them, which interrupts a run that wants more.
void runConlab(const fs::path& bin, const fs::path& folder,
               const std::vector<std::string>& answers) {
    std::string input;
    for (const std::string& a : answers) input += a + "\n";
    testsupport::ProcessLaunch l;
    l.program = (bin / "conlab").string();
    l.argv0 = "conlab";
    l.workDir = folder.string();
    l.env = {{"TERM", std::nullopt},
             {"NPSUITE_FRONTEND", std::nullopt},
             {"NPSUITE_HISTORY", (folder / "history").string()}};
    l.virtualClock = true;
    testsupport::runProcess(l, input, 120);
}

TEST(HistoryRun, AFinishedRunOutlivesTheNextRunBeingInterrupted) {
    testsupport::ScratchDir dir("npsuite-history-run");
    const fs::path bin = dir.makeDir("bin");
    dir.copyIn(CONLAB_PATH, bin / "conlab");
    dir.copyIn(DESIGN_PATH, bin / "DESIGN");
    const fs::path folder = dir.makeDir("students/pat-0123456789abcdef");
    testsupport::writeFile(folder / ".npsuite-student", "PAT QUINLANDER\n");
    testsupport::writeFile(folder / "NP-DATA", "1\r\n");
    const fs::path fixture = fs::path(CONLAB_FIXTURES) / "one-concept";
    const std::vector<std::string> answers = testsupport::readLines(fixture / "answers");

    runConlab(bin, folder, answers);
    const std::string report = readFile(folder / "NP-SUM");
    const std::string record = readFile(folder / "NP-DATA");
    ASSERT_NE(report.find("FOR PAT QUINLANDER\r\n"), std::string::npos) << report;
    std::vector<std::string> entries = entriesOf(folder / "history");
    ASSERT_EQ(entries.size(), 1u);
    const fs::path entry = folder / "history" / entries[0];
    EXPECT_EQ(readFile(entry / "NP-SUM"), report);
    EXPECT_EQ(readFile(entry / "NP-DATA"), record);

    // The menu puts the display type back; the next run is interrupted at its title screen.
    testsupport::writeFile(folder / "NP-DATA", "1\r\n");
    runConlab(bin, folder, {});
    EXPECT_EQ(readFile(folder / "NP-SUM"), "");
    EXPECT_EQ(readFile(folder / "NP-DATA"), "");
    EXPECT_EQ(entriesOf(folder / "history"), entries);
    EXPECT_EQ(readFile(entry / "NP-SUM"), report);

    // The class results still show the finished run, with the figures of its record.
    const results::ClassResults got = results::gather({dir / "students"});
    EXPECT_TRUE(got.skipped.empty()) << got.skipped.front().text();
    ASSERT_EQ(got.students.size(), 1u);
    const results::Student& pat = got.students[0];
    EXPECT_EQ(pat.name, "PAT QUINLANDER");
    ASSERT_EQ(pat.runs.size(), 1u);
    EXPECT_EQ(pat.runs[0].report.tries.size(), 1u);
    EXPECT_DOUBLE_EQ(pat.runs[0].report.best.profit, 133.25);  // as the report prints it
    EXPECT_EQ(pat.tier, results::Tier::Confidence);
    ASSERT_TRUE(pat.runs[0].record.has_value());
    EXPECT_FLOAT_EQ(pat.runs[0].record->profit, 133.2469f);
    EXPECT_FLOAT_EQ(static_cast<float>(pat.bestProfit), 133.2469f);  // the record's, in full
}

}  // namespace
