// The result screens, the table of tries and the perceptual map, as the student sees them.
#include <gtest/gtest.h>

#include <algorithm>

#include "harness.h"

namespace conlab {
namespace {

using namespace testing;

const std::string kGap(29, ' ');
constexpr const char* kColour = "1\r\n";
constexpr const char* kMono = "0\r\n";
constexpr const char* kContinue = "HIT ENTER TO CONTINUE.";
constexpr const char* kCommand = "ENTER=TEST ANOTHER CONCEPT";

std::vector<std::string> top(std::vector<std::string> rows, size_t n) {
    rows.resize(n);
    return rows;
}

TEST(ProfitAnalysis, ScreenOfAConceptWithItsBlanksAndMasks) {
    Session s(kColour,
              firstConcept("PAT QUINLANDER", "2", "2", "500") + std::vector<std::string>{"", "Q"});
    const std::optional<size_t> at = s.find(kContinue);
    ASSERT_TRUE(at);
    const std::vector<std::string> want = {
        "POSITION OF PAT QUINLANDER",
        "                             EASE OF USE           = 2.00",
        "                             POWER                 = 2.00",
        "                             EASE OF USE PER $000  = 4.00",
        "                             POWER PER $000        = 4.00",
        "",
        "MARKET SHARES                        LOSS OR GAIN",
        "     KYBERNATA 20.5 %" + kGap + " -3.7 %",
        "     ROCON      0.0 %" + kGap + "-31.5 %",
        "     PAT QUINL 59.0 %" + kGap + " 59.0 %",
        "     D,ODUZO   20.5 %" + kGap + "-23.7 %",
        "",
        "PRICE AND COSTS FOR PAT QUINLANDER",
        "                            PRICE     =  $500.00",
        "                            COST      =  $274.29",
        "                            MARGIN    =  $225.71",
        "                            EXTRA COST=  $0 MM",
        "",
        "",
        "                   PROFIT FOR PAT QUINLANDER IS $133.25 MM",
        "",
        "",
        "",
        "HIT ENTER TO CONTINUE.",
    };
    EXPECT_EQ(top(s.rows(*at), 24), want);
    const console::Screen& screen = s.tb.prompts[*at];
    EXPECT_EQ(screen.row, 24);
    EXPECT_EQ(screen.col, 25);  // two trailing blanks
    // Only the profit line blinks; the background stays 5 throughout.
    EXPECT_EQ(screen.at(20, 20).fg, 27);
    EXPECT_EQ(screen.at(13, 1).fg, 11);
    EXPECT_EQ(screen.at(24, 1).fg, 11);
    EXPECT_EQ(screen.at(10, 60).bg, 5);
}

TEST(ProfitAnalysis, LongNameIsCutToNineOnTheSharesLineOnly) {
    Session s(kMono, firstConcept("BARTHOLOMEW STONE", "3", "3", "1000") +
                         std::vector<std::string>{"", "Q"});
    const std::optional<size_t> at = s.find(kContinue);
    ASSERT_TRUE(at);
    const std::vector<std::string> rows = s.rows(*at);
    EXPECT_EQ(rows[0], "POSITION OF BARTHOLOMEW STONE");
    EXPECT_EQ(rows[9], "     BARTHOLOM  0.0 %" + kGap + "  0.0 %");
    EXPECT_EQ(rows[12], "PRICE AND COSTS FOR BARTHOLOMEW STONE");
    EXPECT_EQ(rows[19].substr(0, 50), "                   PROFIT FOR BARTHOLOMEW STONE IS");
    // A concept that wins nothing leaves the competitors their current shares.
    EXPECT_EQ(rows[7], "     KYBERNATA 24.2 %" + kGap + " +0.0 %");
    EXPECT_EQ(rows[8], "     ROCON     31.5 %" + kGap + " +0.0 %");
    EXPECT_EQ(rows[10], "     D,ODUZO   44.2 %" + kGap + " +0.0 %");
    // On a monochrome display the profit line blinks in 23.
    EXPECT_EQ(s.tb.prompts[*at].at(20, 20).fg, 23);
    // The map label carries the 8-character tag.
    const std::optional<size_t> map = s.find(kCommand);
    ASSERT_TRUE(map);
    EXPECT_EQ(textAt(s.tb.prompts[*map], 10, 38, 22), "BARTHOLO (3.0,3.0)    ");
}

TEST(ProfitAnalysis, ShowingItAgainGivesTheIdenticalScreenAndTune) {
    Session s(kColour,
              firstConcept("", "1.5", "4.9", "1000") + std::vector<std::string>{"", "P", "", "Q"});
    const std::vector<size_t> shown = s.findAll(kContinue);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_TRUE(sameScreen(s.tb.prompts[shown[0]], s.tb.prompts[shown[1]]));
    const std::vector<std::string> rows = s.rows(shown[1]);
    EXPECT_EQ(rows[13], "                            PRICE     = $1000.00");
    EXPECT_EQ(rows[14], "                            COST      = $1595.89");
    EXPECT_EQ(rows[15], "                            MARGIN    = -$595.89");
    EXPECT_EQ(rows[16], "                            EXTRA COST= $25 MM");
    EXPECT_EQ(rows[19], "                   PROFIT FOR CONLAB IS-$155.13 MM");
    // Each showing plays the tune once more.
    size_t notes = 0;
    for (const console::ToneRecord& t : s.tb.tones) notes += t.hz == 1760.0f;
    Session once(kColour,
                 firstConcept("", "1.5", "4.9", "1000") + std::vector<std::string>{"", "Q"});
    size_t notesOnce = 0;
    for (const console::ToneRecord& t : once.tb.tones) notesOnce += t.hz == 1760.0f;
    EXPECT_EQ(notes, notesOnce + 1);
}

TEST(BestStrategy, ScreenWhenNoTryEverBecameBest) {
    Session s(kMono, firstConcept("", "70", "70", "20000") +
                         std::vector<std::string>{"", "S", "B", "", "", "Q"});
    const std::optional<size_t> at =
        s.find("ENTER = REVIEW CURRENT PROFIT ANALYSIS,  S = REVIEW SUMMARY.");
    ASSERT_TRUE(at);
    const std::vector<std::string> want = {
        "POSITION OF CONLAB",
        "                             EASE OF USE           = 0.00",
        "                             POWER                 = 0.00",
        "                             EASE OF USE PER $000  = 0.00",
        "                             POWER PER $000        = 0.00",
        "",
        "MARKET SHARES                        LOSS OR GAIN",
        "     KYBERNATA  0.0 %" + kGap + "-24.2 %",
        "     ROCON      0.0 %" + kGap + "-31.5 %",
        "     CONLAB     0.0 %" + kGap + "  0.0 %",
        "     D,ODUZO    0.0 %" + kGap + "-44.2 %",
        "",
        "PRICE AND COSTS FOR CONLAB",
        "                            PRICE     =    $0.00",
        "                            COST      =    $0.00",
        "                            MARGIN    =    $0.00",
        "                            EXTRA COST=  $0 MM",
        "",
        "",
        "                   PROFIT FOR CONLAB IS%-$1000.00 MM",
        "",
        "",
        "",
        "ENTER = REVIEW CURRENT PROFIT ANALYSIS,  S = REVIEW SUMMARY.",
    };
    EXPECT_EQ(top(s.rows(*at), 24), want);
    EXPECT_EQ(s.tb.prompts[*at].col, 62);
    EXPECT_EQ(s.tb.prompts[*at].at(20, 20).fg, 7);  // no blinking here
    // ENTER goes back to the current concept's analysis, not the best try's.
    const std::optional<size_t> back = s.find(kContinue, *at);
    ASSERT_TRUE(back);
    EXPECT_EQ(s.rows(*back)[1], "                             EASE OF USE           = %70.00");
}

TEST(BestStrategy, ShowsTheBestTryInTheAnalysisLayout) {
    // The best is the first concept; the second earns less.
    Session s(kColour, firstConcept("ADA", "2", "2", "500") +
                           std::vector<std::string>{"", "", "3.5", "3.5", "1000", "", "S", "B", "S",
                                                    "", "", "Q"});
    const std::optional<size_t> best = s.find("ENTER = REVIEW CURRENT PROFIT ANALYSIS");
    ASSERT_TRUE(best);
    const std::vector<std::string> rows = s.rows(*best);
    EXPECT_EQ(rows[1], "                             EASE OF USE           = 2.00");
    EXPECT_EQ(rows[3], "                             EASE OF USE PER $000  = 4.00");
    EXPECT_EQ(rows[9], "     ADA       59.0 %" + kGap + " 59.0 %");
    EXPECT_EQ(rows[13], "                            PRICE     =  $500.00");
    EXPECT_EQ(rows[19], "                   PROFIT FOR ADA IS $133.25 MM");
    EXPECT_EQ(s.tb.prompts[*best].at(20, 20).fg, 11);
    // S at the best strategy shows the table again, then ENTER the current analysis.
    const std::vector<size_t> tables = s.findAll("ENTER = RETURN TO PROFIT ANALYSIS");
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_GT(tables[1], *best);
    const std::optional<size_t> back = s.find(kContinue, tables[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(s.rows(*back)[1], "                             EASE OF USE           = 3.50");
}

TEST(SummaryTable, OneRowPerTryAndSRepeatsIt) {
    Session s(kColour, firstConcept("ADA", "2", "2", "500") +
                           std::vector<std::string>{"", "", "3.5", "3.5", "1000", "", "S", "S", "",
                                                    "", "Q"});
    const std::vector<size_t> tables = s.findAll("ENTER = RETURN TO PROFIT ANALYSIS");
    ASSERT_EQ(tables.size(), 2u);
    const std::vector<std::string> want = {
        "TRY    EASE OF USE     POWER        COST       PRICE       SHARE         PROFIT",
        "",
        " 1        2.00          2.00        $274        $500      59.0 %     $133.25 MM",
        " 2        3.50          3.50        $840       $1000      25.3 %      $40.50 MM",
        "",
        "ENTER = RETURN TO PROFIT ANALYSIS, B = REVIEW ANALYSIS OF BEST STRATEGY.",
    };
    for (size_t t : tables) {
        EXPECT_EQ(top(s.rows(t), 6), want);
        EXPECT_EQ(s.tb.prompts[t].col, 74);
    }
    const std::optional<size_t> back = s.find(kContinue, tables[1]);
    ASSERT_TRUE(back);
    EXPECT_EQ(s.rows(*back)[1], "                             EASE OF USE           = 3.50");
}

TEST(PerceptualMap, CompetitorsAloneInTheFirstPass) {
    Session s(kColour, firstPass());
    const std::optional<size_t> at = s.find("HIT ENTER WHEN READY.");
    ASSERT_TRUE(at);
    ASSERT_EQ(*at, 3u);
    const console::Screen& m = s.tb.prompts[*at];
    EXPECT_EQ(textAt(m, 1, 1, 14), "POWERFUL/$000 ");
    EXPECT_EQ(textAt(m, 2, 13, 19), "KYBERNATA (1.0,5.0)");
    EXPECT_EQ(textAt(m, 4, 26, 15), "ROCON (2.0,4.6)");
    EXPECT_EQ(textAt(m, 18, 63, 17), "D,ODUZO (5.0,1.0)");
    for (int row = 2; row <= 21; ++row) {
        EXPECT_EQ(m.at(row, 1).ch, 179) << row;
        EXPECT_EQ(m.at(row, 1).fg, 15) << row;
    }
    EXPECT_EQ(textAt(m, 22, 1, 2), "\xC0\xC4");
    EXPECT_EQ(textAt(m, 22, 62, 17),
              "\xC4"
              "EASE OF USE/$000");
    EXPECT_EQ(m.at(2, 13).fg, 10);
    EXPECT_EQ(m.row, 24);
    EXPECT_EQ(m.col, 22);  // no trailing blank
    EXPECT_EQ(m.at(24, 1).fg, 11);
}

// The tones a session started after those of a shorter one it continues.
std::vector<console::ToneRecord> tonesAfter(const Session& longer, const Session& shorter) {
    EXPECT_LE(shorter.tb.tones.size(), longer.tb.tones.size());
    const size_t from = std::min(shorter.tb.tones.size(), longer.tb.tones.size());
    return {longer.tb.tones.begin() + static_cast<std::ptrdiff_t>(from), longer.tb.tones.end()};
}

// The map plays its tune only while no concept has been tested: one quarter note A, begun once
// every earlier note has finished (the title's, 0.5 s with its silent last eighth), and its
// prompt comes up as the note begins.
TEST(PerceptualMap, TuneOnlyBeforeTheFirstConcept) {
    using Strings = std::vector<std::string>;
    struct Case {
        const char* what;
        Strings toMap;                          // the last answer leads to the map
        const char* prompt;                     // the map's last row, trailing blanks removed
        int promptCol;                          // where the answer starts
        std::vector<console::ToneRecord> tune;  // at, hz, seconds
    };
    const std::string command =
        "ENTER=TEST ANOTHER CONCEPT, Q=QUIT, H=HELP, P=PROFIT ANALYSIS, S=SUMMARY.";
    const Strings cycle = firstConcept("", "3", "3", "1000");
    const Case cases[] = {
        {"first pass", {"", "", ""}, "HIT ENTER WHEN READY.", 22, {{0.5, 1760.0f, 0.4375}}},
        {"reviewed before the name",
         firstPass("R") + Strings{"2"},
         "HIT ENTER WHEN READY.",
         22,
         {{1.0, 1760.0f, 0.4375}}},
        {"concept cycle", cycle + Strings{""}, command.c_str(), 75, {}},
        {"reviewed from the command prompt",
         cycle + Strings{"", "H", "2"},
         "HIT ENTER WHEN READY.",
         24,
         {}},
    };
    for (const Case& c : cases) {
        Session previous(kColour, Strings(c.toMap.begin(), c.toMap.end() - 1));
        Session s(kColour, c.toMap);
        ASSERT_EQ(s.promptCount(), c.toMap.size() + 1) << c.what;
        const console::Screen& map = s.tb.prompts.back();
        EXPECT_EQ(textAt(map, 1, 1, 13), "POWERFUL/$000") << c.what;
        EXPECT_EQ(map.row, 24) << c.what;
        EXPECT_EQ(s.prompt(c.toMap.size()), c.prompt) << c.what;
        EXPECT_EQ(map.col, c.promptCol) << c.what;
        const std::vector<console::ToneRecord> tune = tonesAfter(s, previous);
        ASSERT_EQ(tune.size(), c.tune.size()) << c.what;
        for (size_t i = 0; i < tune.size(); ++i) {
            EXPECT_DOUBLE_EQ(tune[i].at, c.tune[i].at) << c.what;
            EXPECT_EQ(tune[i].hz, c.tune[i].hz) << c.what;
            EXPECT_DOUBLE_EQ(tune[i].seconds, c.tune[i].seconds) << c.what;
            // Nothing waits for the note to end before the prompt.
            EXPECT_DOUBLE_EQ(s.tb.clock, c.tune[i].at) << c.what;
        }
    }

    // The map's note holds its silent last eighth: the name's tune begins 0.5 s after it.
    Session named(kColour, firstPass());
    ASSERT_EQ(named.tb.tones.size(), 3u);
    EXPECT_DOUBLE_EQ(named.tb.tones[2].at, 1.0);
    EXPECT_EQ(named.tb.waits, (std::vector<double>{0.5, 1.0}));
}

TEST(PerceptualMap, PositionsOfConcepts) {
    struct Case {
        const char* ease;
        const char* power;
        const char* price;
        int row, col;
        const char* label;
    };
    const Case cases[] = {
        {"3", "3", "1000", 10, 38, "CONLAB (3.0,3.0)"},
        {"2", "999", "1000", 22, 26, "CONLAB (2.0,0.0)"},  // over the horizontal axis
        {"999", "2", "1000", 14, 1, "CONLAB (0.0,2.0)"},   // over the vertical axis
        {"6", "1", "1000", 18, 63, "CONLAB (5.0,1.0)"},    // limited to 4.99999, covers D,ODUZO
        {"5", "2", "1000", 14, 63, "CONLAB (5.0,2.0)"},    // worked with as 4.999
    };
    for (const Case& c : cases) {
        Session s(kColour,
                  firstConcept("", c.ease, c.power, c.price) + std::vector<std::string>{"", "Q"});
        const std::optional<size_t> at = s.find(kCommand);
        ASSERT_TRUE(at) << c.ease << "," << c.power;
        const console::Screen& m = s.tb.prompts[*at];
        const int len = static_cast<int>(std::string(c.label).size());
        EXPECT_EQ(textAt(m, c.row, c.col, len), c.label) << c.ease << "," << c.power;
        EXPECT_EQ(m.at(c.row, c.col).fg, 10);
        EXPECT_EQ(m.row, 24);
        EXPECT_EQ(m.col, 75);
    }
}

TEST(PerceptualMap, LaterLabelsCoverEarlierOnes) {
    // At ROCON's own position the concept's label lies under ROCON's.
    Session s(kColour,
              firstConcept("LONGNAMED", "2", "4.6", "1000") + std::vector<std::string>{"", "Q"});
    const std::optional<size_t> at = s.find(kCommand);
    ASSERT_TRUE(at);
    const console::Screen& m = s.tb.prompts[*at];
    EXPECT_EQ(textAt(m, 4, 26, 18), "ROCON (2.0,4.6).6)");
}

}  // namespace
}  // namespace conlab
