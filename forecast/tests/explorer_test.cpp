// The parameter explorer: its menu and rounding, the percent limits, the hint, reset,
// compounding changes, M held above 0, and changes repeated far beyond the number range.
#include <gtest/gtest.h>

#include "forecast/chart.h"
#include "harness.h"

namespace forecast {
namespace {

using testing::Play;

constexpr size_t kMenu = 12;  // prompt index of the first menu "? " in the example mode

const char* kRowM = "          1.  Market potential, M                            (M =";
const char* kRowP = "          2.  Innovator's rate, P                            (P =";
const char* kRowQ = "          3.  Imitator effect, Q                             (Q =";

std::string menuRowM(const char* shown) { return std::string(kRowM) + shown + " )"; }
std::string menuRowP(const char* shown) { return std::string(kRowP) + shown + " )"; }
std::string menuRowQ(const char* shown) { return std::string(kRowQ) + shown + " )"; }

// Plays the example mode to the explorer menu, then the given answers.
Play& explore(Play& play, std::initializer_list<std::string_view> answers) {
    play.answer(testing::untilExplorer()).answer(answers);
    play.run();
    return play;
}

TEST(ChangedBy, PercentChangesAndTheirLimit) {
    struct Case {
        float X, percent, want;
    };
    const float big = console::kNumberMax;
    const Case cases[] = {{100, 50, 150},        {150, 50, 225},     {102.2f, 100, 204.4f},
                          {204.4f, -50, 102.2f}, {5, -100, 0},       {0, 100, 0},
                          {big, 100, big},       {1e38f, 100, big},  {big, 0, big},
                          {1e37f, 100, 2e37f},   {big, -50, big / 2}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(changedBy(c.X, c.percent), c.want) << c.X << " " << c.percent;
}

TEST(MenuChoice, RoundedHalvesAwayFromZeroThenChecked) {
    struct Case {
        float answer;
        int want;
    };
    const Case cases[] = {{0.5f, 1},
                          {0.4f, 0},
                          {4.5f, 5},
                          {2.5f, 3},
                          {6.4f, 6},
                          {6.5f, 0},
                          {-0.5f, 0},
                          {0, 0},
                          {1e30f, 0},
                          {-1e30f, 0},
                          {console::kNumberMax, 0}};
    for (const Case& c : cases) EXPECT_EQ(console::menuChoice(c.answer, 1, 6), c.want) << c.answer;
    EXPECT_EQ(console::menuChoice(8.4f, 1, 8), 8);
    EXPECT_EQ(console::menuChoice(8.5f, 1, 8), 0);
}

TEST(Explorer, MenuShowsTheCurrentValues) {
    Play play("1");
    explore(play, {});
    std::vector<std::string> rows = play.rows(kMenu);
    EXPECT_EQ(rows[3], "");
    EXPECT_EQ(rows[4], menuRowM(" 102.2MM"));
    EXPECT_EQ(rows[5], menuRowP("   0.022"));
    EXPECT_EQ(rows[6], menuRowQ("   0.498"));
    EXPECT_EQ(rows[7], "          4.  Return M, P, and Q to initial values.");
    EXPECT_EQ(rows[8], "          5.  Plot sales for current values of M, P, and Q.");
    EXPECT_EQ(rows[9], "          6.  Quit");
    EXPECT_EQ(rows[10], "");
    EXPECT_EQ(rows[11], "?");
    EXPECT_EQ(play.at(kMenu).row, 12);
}

TEST(Explorer, MenuAnswersAreRoundedBeforeTheRangeTest) {
    struct Case {
        const char* answer;
        const char* nextRow1;  // start of row 1 at the next prompt; null: refused
    };
    const Case cases[] = {{"4.5", "SALES(MM units)"},
                          {"5.49", "SALES(MM units)"},
                          {"6.4", "     You have completed"},
                          {"0.5", nullptr},
                          {"6.5", nullptr},
                          {"0.4", nullptr},
                          {"", nullptr},
                          {"1E+30", nullptr}};
    for (const Case& c : cases) {
        Play play("1");
        explore(play, {c.answer});
        if (c.nextRow1 != nullptr) {
            EXPECT_TRUE(play.row(kMenu + 1, 1).starts_with(c.nextRow1)) << c.answer;
            continue;
        }
        const console::Screen& s = play.at(kMenu + 1);
        if (std::string_view(c.answer) == "0.5") {  // rounds to 1
            EXPECT_EQ(console::rowText(s, 16), "Enter the percent by which you wish to change M.");
            continue;
        }
        EXPECT_EQ(console::rowText(s, 13), "") << c.answer;
        EXPECT_EQ(console::rowText(s, 14), "Please enter 1, 2, 3, 4, 5, or 6.   ?") << c.answer;
        EXPECT_EQ(s.row, 14);
        EXPECT_EQ(s.col, 39);
    }
}

TEST(Explorer, HintComesWithTheFirstChangeOnly) {
    Play play("1");
    explore(play, {"1", "10", "4", "2", "0", "3"});
    const console::Screen& first = play.at(kMenu + 1);
    EXPECT_EQ(console::rowText(first, 12), "? 1");
    EXPECT_EQ(console::rowText(first, 13), "");
    EXPECT_EQ(console::rowText(first, 14),
              "Enter percentage changes as a number between -100 and +100.");
    EXPECT_EQ(console::rowText(first, 15), "");
    EXPECT_EQ(console::rowText(first, 16), "Enter the percent by which you wish to change M.");
    EXPECT_EQ(play.row(kMenu + 2, 5), menuRowM(" 112.4MM"));
    // After a reset the hint stays away.
    EXPECT_EQ(play.row(kMenu + 3, 5), menuRowM(" 102.2MM"));
    EXPECT_EQ(play.row(kMenu + 4, 13), "");
    EXPECT_EQ(play.row(kMenu + 4, 14), "Enter the percent by which you wish to change P.");
    EXPECT_EQ(play.row(kMenu + 6, 14), "Enter the percent by which you wish to change Q.");
}

TEST(Explorer, PercentOutsideTheLimitsIsAskedAgain) {
    Play play("1");
    explore(play, {"1", "100.5", "-100.5", "1E+30", "-100"});
    const console::Screen& s = play.at(kMenu + 2);
    EXPECT_EQ(console::rowText(s, 16), "Enter the percent by which you wish to change M. 100.5");
    EXPECT_EQ(console::rowText(s, 17), "");
    EXPECT_EQ(console::rowText(s, 18), "Please enter a percent between -100 and 100.");
    EXPECT_EQ(console::rowText(s, 19), "Enter the percent by which you wish to change M.");
    EXPECT_EQ(play.row(kMenu + 3, 19), "Enter the percent by which you wish to change M. -100.5");
    // -100 is accepted: M falls to 0 and the menu raises it to 0.0001.
    EXPECT_EQ(play.row(kMenu + 5, 5), menuRowM("   0.0MM"));
}

TEST(Explorer, HundredPercentIsAcceptedAndChangesCompound) {
    Play play("1");
    explore(play, {"1", "100", "1", "100", "1", "-50", "3", "100", "3", "-50"});
    EXPECT_EQ(play.row(kMenu + 2, 5), menuRowM(" 204.4MM"));
    EXPECT_EQ(play.row(kMenu + 4, 5), menuRowM(" 408.8MM"));
    EXPECT_EQ(play.row(kMenu + 6, 5), menuRowM(" 204.4MM"));
    EXPECT_EQ(play.row(kMenu + 8, 7), menuRowQ("   0.996"));
    EXPECT_EQ(play.row(kMenu + 10, 7), menuRowQ("   0.498"));
    EXPECT_EQ(play.row(kMenu + 10, 5), menuRowM(" 204.4MM"));
}

// Marks on row 22 in every year cell, as the second series draws them (176, or split).
void expectSecondSeriesOnBaseline(const console::Screen& s) {
    for (int i = 0; i < 14; ++i) {
        int c = 11 + 5 * i;
        EXPECT_EQ(s.at(22, c + 1).ch, 176) << 1982 + i;
    }
}

TEST(Explorer, MarketOfZeroIsRaisedAndPlotsNearZero) {
    Play play("1");
    explore(play, {"1", "-100", "5", ""});
    size_t chart = kMenu + 3;
    EXPECT_EQ(play.row(chart, 1).substr(0, 15), "SALES(MM units)");
    expectSecondSeriesOnBaseline(play.at(chart));
    EXPECT_EQ(play.cols(chart, 4, 63), "M =   0.0MM");
    EXPECT_EQ(play.cols(chart, 2, 1, 3), " 25");  // the actual sales alone set the scale
}

TEST(Explorer, NoInnovatorsMeansNoSalesWhateverQIs) {
    Play play("1");
    explore(play, {"2", "-100", "3", "100", "5", ""});
    size_t chart = kMenu + 5;
    expectSecondSeriesOnBaseline(play.at(chart));
    EXPECT_EQ(play.cols(chart, 5, 63), "P =   0.000");
    EXPECT_EQ(play.cols(chart, 6, 63), "Q =   0.996");
}

TEST(Explorer, ResetRestoresTheScenarioExactly) {
    Play play("1");
    explore(play, {"1", "37", "2", "-12.5", "3", "99", "1", "-3", "4", "5", ""});
    size_t menu = kMenu + 9;
    EXPECT_EQ(play.row(menu, 5), menuRowM(" 102.2MM"));
    EXPECT_EQ(play.row(menu, 6), menuRowP("   0.022"));
    EXPECT_EQ(play.row(menu, 7), menuRowQ("   0.498"));
    // Equal parameters give equal paths: every year cell of the plot is split.
    const console::Screen& s = play.at(menu + 1);
    for (int i = 0; i < 14; ++i) {
        int c = 11 + 5 * i;
        int r = 0;
        for (int row = 1; row <= 22; ++row)
            if (s.at(row, c).ch == 219) r = row;
        ASSERT_NE(r, 0);
        EXPECT_EQ(s.at(r, c + 1).ch, 176) << 1982 + i;
    }
}

// Doubling M, P and Q again and again takes them to the largest number and keeps them
// there; the menu, the model, the chart scale and the plot go on working.
TEST(Explorer, ChangesFarBeyondTheNumberRangeKeepWorking) {
    Play play("1");
    play.answer(testing::untilExplorer());
    for (char which : {'1', '2', '3'})
        for (int i = 0; i < 140; ++i) play.answer({std::string(1, which), "100"});
    play.answer({"5", "", "6", ""});
    play.run();
    EXPECT_TRUE(play.handedOver()) << play.outcome.message;
    size_t menu = play.prompts() - 4;
    // Each value now takes the exponent form, 13 characters: its line is 80 characters long,
    // so the line end after it leaves an empty row and the menu grows by three rows.
    EXPECT_TRUE(play.row(menu, 5).starts_with(std::string(kRowM) + "%")) << play.row(menu, 5);
    EXPECT_TRUE(play.row(menu, 7).starts_with(std::string(kRowP) + "%")) << play.row(menu, 7);
    EXPECT_TRUE(play.row(menu, 9).starts_with(std::string(kRowQ) + "%")) << play.row(menu, 9);
    for (int r : {6, 8, 10, 14}) EXPECT_EQ(play.row(menu, r), "") << r;
    EXPECT_EQ(play.row(menu, 13), "          6.  Quit");
    EXPECT_EQ(play.row(menu, 15), "?");
    EXPECT_EQ(play.row(menu + 1, 1).substr(0, 15), "SALES(MM units)");
}

// A market grown far beyond Y*Y's range still plots as a rise and fall, not a runaway.
TEST(Explorer, HugeMarketStillPlotsItsCurve) {
    Play play("1");
    play.answer(testing::untilExplorer());
    for (int i = 0; i < 100; ++i) play.answer({"1", "100"});
    play.answer({"5", ""});
    play.run();
    const console::Screen& s = play.at(play.prompts() - 2);
    ASSERT_EQ(console::rowText(s, 1).substr(0, 15), "SALES(MM units)");
    int rows[14] = {};
    for (int i = 0; i < 14; ++i) {
        int c = 11 + 5 * i;
        for (int r = 1; r <= 22; ++r)
            if (s.at(r, c + 1).ch == 176) rows[i] = r;
        EXPECT_NE(rows[i], 0) << 1982 + i;
        EXPECT_EQ(s.at(22, c).ch, 219) << "actual sales are tiny beside it";
    }
    // The same curve as the example market: highest in 1989, lower at both ends.
    int top = 0;
    for (int i = 1; i < 14; ++i)
        if (rows[i] < rows[top]) top = i;
    EXPECT_EQ(1982 + top, 1989);
    EXPECT_GT(rows[0], rows[top] + 10);
    EXPECT_GT(rows[13], rows[top] + 5);
}

}  // namespace
}  // namespace forecast
