// Forecast entry: the history screen, the sales pattern table, the change menu and its
// rounding, and the actual-sales column written beside the table.
#include <gtest/gtest.h>

#include "harness.h"

namespace forecast {
namespace {

using testing::Play;

const std::vector<std::string> kSix{"1", "2", "3", "4", "5", "6"};

TEST(ForecastEntry, HistoryScreenOfTheExampleMarket) {
    Play play("1");
    play.answer(testing::untilForecasts(true, kSix));
    play.run();
    const std::vector<std::string> want = {
        "THE SALES IN THE FIRST FOUR YEARS WERE:",
        "",
        "          YEAR                  SALES",
        "",
        "          1982                 2.2MM",
        "          1983                 3.3MM",
        "          1984                 4.7MM",
        "          1985                 6.6MM",
        "",
        "Now enter your forecasts for 1986 through 1991.  Enter your forecasts in",
        "millions of units.  For example,   6.6 .",
        "",
        "Enter your forecast for 1986.",
    };
    std::vector<std::string> rows = play.rows(2);
    for (size_t r = 0; r < want.size(); ++r) EXPECT_EQ(rows[r], want[r]) << "row " << r + 1;
    EXPECT_EQ(play.row(7, 17), "Enter your forecast for 1990. 5");
    EXPECT_EQ(play.row(7, 18), "Enter your forecast for 1991.");
}

TEST(ForecastEntry, SalesPatternTableShowsHistoryAndForecasts) {
    Play play("1");
    play.answer(testing::untilForecasts(true, {"0", "-5.25", "12345.6", "9999.95", ".04", ""}));
    play.run();
    size_t at = 8;
    EXPECT_EQ(play.row(at, 1), "YOUR FORECASTS IMPLY THE FOLLOWING SALES PATTERN:");
    EXPECT_EQ(play.row(at, 3), "          YEAR                  SALES");
    EXPECT_EQ(play.row(at, 8), "          1985                 6.6MM");
    EXPECT_EQ(play.row(at, 9), "          1986                 0.0MM");
    EXPECT_EQ(play.row(at, 10), "          1987                -5.3MM");
    EXPECT_EQ(play.row(at, 11), "          1988              %12345.6MM");
    EXPECT_EQ(play.row(at, 12), "          1989              %10000.0MM");
    EXPECT_EQ(play.row(at, 13), "          1990                 0.0MM");
    EXPECT_EQ(play.row(at, 14), "          1991                 0.0MM");
    EXPECT_EQ(play.row(at, 15), "");
    EXPECT_EQ(play.row(at, 16), "Do you want to change any of your forecasts? (Y=yes, N=no)");
    EXPECT_EQ(play.at(at).row, 16);
    EXPECT_EQ(play.at(at).col, 60);
}

// The menu choice is rounded, halves away from zero, before its range is tested.
TEST(ChangeMenu, ChoicesAreRoundedThenChecked) {
    struct Case {
        const char* choice;
        int changedRow;  // 0: refused
    };
    const Case cases[] = {{"6.4", 14}, {"0.5", 9}, {"1.49", 9}, {"5.5", 14},  {"3", 11}, {"8.5", 0},
                          {"0.4", 0},  {"", 0},    {"-1", 0},   {"1E+30", 0}, {"9", 0}};
    for (const Case& c : cases) {
        Play play("1");
        play.answer(testing::untilForecasts(true, kSix)).answer({"y", c.choice});
        if (c.changedRow != 0) play.answer({"77"});
        play.run();
        ASSERT_TRUE(play.brokeOff()) << c.choice;
        size_t after = 10;  // the prompt after the choice
        EXPECT_EQ(play.row(9, 17),
                  "Enter the number corresponding to the year you wish to change:");
        EXPECT_EQ(play.row(9, 21),
                  "     7. All forecasts         8. Reprint sales/forecast history");
        EXPECT_EQ(play.row(9, 22), "?");
        if (c.changedRow == 0) {
            EXPECT_EQ(play.row(after, 23), "Enter 1, 2, 3, 4, 5, 6, 7, or 8.") << c.choice;
            EXPECT_EQ(play.row(after, 24), "?") << c.choice;
            continue;
        }
        int year = 1977 + c.changedRow;
        EXPECT_EQ(play.row(after, 23), "") << c.choice;
        EXPECT_EQ(play.row(after, 24), "Enter forecast for " + std::to_string(year) + " :")
            << c.choice;
        EXPECT_EQ(play.at(after).col, 27);
        EXPECT_EQ(play.row(after + 1, c.changedRow),
                  "          " + std::to_string(year) + "                77.0MM")
            << c.choice;
        EXPECT_EQ(play.row(after + 1, 16),
                  "Do you want to change any of your forecasts? (Y=yes, N=no)");
    }
}

TEST(ChangeMenu, RefusalsRepeatWithoutTheMenu) {
    Play play("1");
    play.answer(testing::untilForecasts(true, kSix)).answer({"y", "", "12", "2", "-7", "n"});
    play.run();
    // The message and the next "? " follow one another down the screen, which scrolls.
    EXPECT_EQ(play.row(11, 20), "?");
    EXPECT_EQ(play.row(11, 21), "Enter 1, 2, 3, 4, 5, 6, 7, or 8.");
    EXPECT_EQ(play.row(11, 22), "? 12");
    EXPECT_EQ(play.row(11, 23), "Enter 1, 2, 3, 4, 5, 6, 7, or 8.");
    EXPECT_EQ(play.row(11, 24), "?");
    EXPECT_EQ(play.row(12, 24), "Enter forecast for 1987 :");
    EXPECT_EQ(play.row(13, 10), "          1987                -7.0MM");
    // "n" is no: the comparison follows.
    EXPECT_EQ(play.row(14, 18), "Hit enter to compare actual sales to your forecasts.");
}

TEST(ChangeMenu, AllForecastsAsksTheWholeScreenAgain) {
    Play play("1");
    play.answer(testing::untilForecasts(true, kSix))
        .answer({"y", "7", "11", "12", "13", "14", "15", "16", "N"});
    play.run();
    EXPECT_EQ(play.row(10, 1), "THE SALES IN THE FIRST FOUR YEARS WERE:");
    EXPECT_EQ(play.row(10, 5), "          1982                 2.2MM");
    EXPECT_EQ(play.row(10, 13), "Enter your forecast for 1986.");
    EXPECT_EQ(play.row(15, 18), "Enter your forecast for 1991.");
    EXPECT_EQ(play.row(16, 9), "          1986                11.0MM");
    EXPECT_EQ(play.row(16, 14), "          1991                16.0MM");
}

TEST(ChangeMenu, ReprintShowsTheSameTableAndTheQuestion) {
    Play play("1");
    play.answer(testing::untilForecasts(true, kSix)).answer({"y", "8", "yes", ""});
    play.run();
    EXPECT_EQ(play.rows(10), play.rows(8));
    // The word yes is not "Y": the comparison follows.
    EXPECT_EQ(play.row(11, 16), "Do you want to change any of your forecasts? (Y=yes, N=no) yes");
    EXPECT_EQ(play.row(11, 17), "");
    EXPECT_EQ(play.row(11, 18), "Hit enter to compare actual sales to your forecasts.");
}

TEST(ComparisonColumn, ActualSalesBesideTheForecasts) {
    for (const char* type : {"1", "0"}) {
        Play play(type);
        play.answer(testing::untilForecasts(true, kSix)).answer({"N", ""});
        play.run();
        const console::Screen& s = play.at(10);
        bool colour = type[0] == '1';
        EXPECT_EQ(play.cols(10, 3, 1, 54), "          YEAR                  SALES");
        EXPECT_EQ(play.cols(10, 3, 55), "ACTUAL SALES");
        const char* actual[] = {"   2.2MM", "   3.3MM", "   4.7MM", "   6.6MM", "   8.9MM",
                                "  11.3MM", "  13.2MM", "  13.9MM", "  12.7MM", "  10.0MM"};
        for (int t = 1; t <= 10; ++t) {
            EXPECT_EQ(play.cols(10, 4 + t, 55), actual[t - 1]) << 1981 + t;
        }
        EXPECT_EQ(play.cols(10, 5, 1, 54), "          1982                 2.2MM");
        EXPECT_EQ(play.cols(10, 9, 1, 54), "          1986                 1.0MM");
        EXPECT_EQ(play.cols(10, 15, 55), "");
        EXPECT_EQ(play.row(10, 24), "Hit enter to plot your forecasts compared to actual sales.");
        EXPECT_EQ(s.at(3, 55).fg, colour ? 9 : 7);
        EXPECT_EQ(s.at(14, 62).fg, colour ? 9 : 7);
        EXPECT_EQ(s.at(14, 32).fg, colour ? 13 : 7);
        EXPECT_EQ(s.at(24, 1).fg, colour ? 29 : 23);
    }
}

}  // namespace
}  // namespace forecast
