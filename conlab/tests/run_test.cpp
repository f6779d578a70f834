// Whole scripted runs whose "NP-DATA" and "NP-SUM" must match files worked out by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "harness.h"

namespace conlab {
namespace {

using namespace testing;

// A folder under fixtures/ holds the "NP-DATA" the suite leaves (display), the wall clock, the
// answers typed, and the "NP-DATA" and "NP-SUM" the run must leave.
struct Fixture {
    const char* folder;
    size_t reportLines;
    double restSeconds;  // the 3-second notices the run passes through
};

std::vector<std::string> answerLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

console::WallClock clockOf(const std::string& text) {
    console::WallClock w;
    std::istringstream in(text);
    in >> w.year >> w.month >> w.day >> w.hour >> w.minute >> w.second;
    return w;
}

size_t countLines(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2))
        ++n;
    return n;
}

TEST(WholeRun, FilesMatchTheWorkedOutFixtures) {
    const Fixture fixtures[] = {
        {"one-concept", 28, 0},
        {"no-best", 28, 0},
        {"fifty-concepts", 77, 41 * 3.0},
    };
    for (const Fixture& f : fixtures) {
        const fs::path folder = fs::path(CONLAB_FIXTURES) / f.folder;
        WorkDir dir(readFile(folder / "display"));
        console::TestBackend tb;
        tb.wall = clockOf(readFile(folder / "clock"));
        for (const std::string& a : answerLines(readFile(folder / "answers"))) tb.type(a);
        const console::RunOutcome out = runConlabIn(tb, dir.path);

        EXPECT_EQ(out.kind, console::RunOutcome::Kind::HandOver) << f.folder << ": " << out.message;
        EXPECT_EQ(out.program, "DESIGN") << f.folder;
        EXPECT_TRUE(tb.keys.empty()) << f.folder << ": answers left over";
        const std::string data = dir.read("NP-DATA");
        const std::string sum = dir.read("NP-SUM");
        EXPECT_EQ(data, readFile(folder / "NP-DATA")) << f.folder;
        EXPECT_EQ(sum, readFile(folder / "NP-SUM")) << f.folder;
        EXPECT_EQ(countLines(sum), f.reportLines) << f.folder;
        // The notices' rests pass on the virtual clock, never in real time.
        EXPECT_GE(tb.clock, f.restSeconds) << f.folder;
        EXPECT_LT(tb.clock, f.restSeconds + 60.0) << f.folder;
        // The report clears the screen, which stays empty as "DESIGN" starts.
        for (const std::string& row : screenRows(tb.last)) EXPECT_EQ(row, "") << f.folder;
    }
}

}  // namespace
}  // namespace conlab
