// Forecast entry: the history screen, the sales pattern table, the change menu and its
// rounding, and the actual-sales column written beside the table, also after the screen
// scrolled under it.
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

// The example market's sales for 1982 to 1991 (2.2484, 3.2940, ... 10.0399) in the table's
// mask: six characters with one decimal, then MM.
const char* const kExampleSales[] = {"   2.2MM", "   3.3MM", "   4.7MM", "   6.6MM", "   8.9MM",
                                     "  11.3MM", "  13.2MM", "  13.9MM", "  12.7MM", "  10.0MM"};
// The forecasts kSix in the same mask.
const char* const kSixShown[] = {"   1.0MM", "   2.0MM", "   3.0MM",
                                 "   4.0MM", "   5.0MM", "   6.0MM"};

// Text up to column 54, then the actual-sales column from column 55.
std::string besideColumn(std::string left, std::string_view column) {
    left.resize(54, ' ');
    return left + std::string(column);
}

// Rows 1 to 16 of the sales pattern table of the example market with the forecasts kSix,
// and the actual sales of each year beside it.
std::vector<std::string> tableWithActualSales() {
    std::vector<std::string> rows = {
        "YOUR FORECASTS IMPLY THE FOLLOWING SALES PATTERN:", "",
        besideColumn("          YEAR                  SALES", "ACTUAL SALES"), ""};
    for (int t = 1; t <= 10; ++t) {
        std::string year = "          " + std::to_string(1981 + t) + "              ";
        const char* sales = t <= 4 ? kExampleSales[t - 1] : kSixShown[t - 5];
        rows.push_back(besideColumn(year + sales, kExampleSales[t - 1]));
    }
    rows.push_back("");
    rows.push_back("Do you want to change any of your forecasts? (Y=yes, N=no)");
    return rows;
}

// Answers to "Hit enter to compare ..." that are refused, each followed by "?Redo from start"
// and the prompt again: text after a closing quote, and a comma in an unquoted answer.
// Enough of them scroll the screen under the table; the column must still stand beside
// the years, with the table drawn afresh where it had moved.
TEST(ComparisonColumn, EveryFigureBesideItsYearAfterRefusedAnswers) {
    const std::string longRefused = "\"" + std::string(200, 'x') + "\"" + std::string(50, 'y');
    struct Case {
        const char* name;
        std::vector<std::string> refused;
        bool tableScrolled;
    };
    const Case cases[] = {
        {"no refusal", {}, false},
        {"two refusals, nothing scrolls", {"\"x\"y", "a,b"}, false},
        {"three refusals, the last answer scrolls", {"\"x\"y", "a,b", "\"ok\" !"}, true},
        {"twelve refusals, the table scrolled away", std::vector<std::string>(12, "a,b"), true},
        {"two long refusals wrapping over rows", {longRefused, longRefused}, true},
    };
    for (const Case& c : cases) {
        for (const char* type : {"1", "0"}) {
            Play play(type);
            play.answer(testing::untilForecasts(true, kSix)).answer({"N"});
            play.answer(c.refused).answer({""});
            play.run();
            ASSERT_TRUE(play.brokeOff()) << c.name;
            size_t compare = play.find(18, "Hit enter to compare actual sales to your forecasts.");
            for (size_t i = 1; i <= c.refused.size(); ++i) {
                const console::Screen& again = play.at(compare + i);
                EXPECT_EQ(console::rowText(again, again.row - 1), "?Redo from start") << c.name;
                EXPECT_EQ(console::rowText(again, again.row),
                          "Hit enter to compare actual sales to your forecasts.")
                    << c.name;
            }
            size_t plot =
                play.find(24, "Hit enter to plot your forecasts compared to actual sales.");
            ASSERT_EQ(plot, compare + c.refused.size() + 1) << c.name;
            // The question keeps the student's "N" only where the table was never drawn again.
            std::vector<std::string> want = tableWithActualSales();
            if (!c.tableScrolled) want[15] += " N";
            for (int r = 1; r <= 16; ++r)
                EXPECT_EQ(play.row(plot, r), want[console::fromOne(r)]) << c.name << ", row " << r;
            const console::Screen& s = play.at(plot);
            int columnColour = type[0] == '1' ? 9 : 7;
            for (int r = 3; r <= 14; r += r == 3 ? 2 : 1)
                EXPECT_EQ(s.at(r, 62).fg, columnColour) << c.name << ", row " << r;
            EXPECT_EQ(s.at(14, 32).fg, type[0] == '1' ? 13 : 7) << c.name;
            if (c.tableScrolled) {
                // Drawn afresh: nothing of the refused answers is left below the table.
                for (int r = 17; r <= 23; ++r)
                    EXPECT_EQ(play.row(plot, r), "") << c.name << ", row " << r;
            } else {
                // The table never moved: the screen below it stays as the answers left it.
                for (int r = 17; r <= 23; ++r)
                    EXPECT_EQ(play.row(plot, r), play.row(plot - 1, r)) << c.name << ", row " << r;
            }
        }
    }
}

}  // namespace
}  // namespace forecast
