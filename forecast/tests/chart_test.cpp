// The sales chart: scale number and step tables, the row rule, and the three charts as drawn,
// with their marks, labels, legends and colours, forecasts far beyond the scale, and the
// screen each chart leaves behind.
#include "forecast/chart.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/memfiles.h"
#include "harness.h"

namespace forecast {
namespace {

using testing::Play;

struct StepCase {
    float largest;
    const StepTable& table;
    float k;
    float step;
};

TEST(ChartScale, ScaleNumberAndStep) {
    const StepCase cases[] = {
        {25.0f, comparisonSteps(), 4, 2},  // 2.5 rounds up to 3
        {24.9f, comparisonSteps(), 3, 2},
        {14.9f, comparisonSteps(), 2, 1},
        {13.8626f, comparisonSteps(), 2, 1},  // the example market
        {6.744496f, modelSteps(), 2, 0.4f},   // the teaching model
        {0.0f, comparisonSteps(), 1, 1},
        {-50.0f, comparisonSteps(), 1, 1},  // negatives never lower the scale
        {50.0f, comparisonSteps(), 6, 4},
        {49.9f, comparisonSteps(), 6, 4},
        {44.9f, comparisonSteps(), 5, 2},
        {55.0f, comparisonSteps(), 7, 4},
        {95.0f, comparisonSteps(), 11, 6},
        {250.0f, comparisonSteps(), 26, 10},  // no row for 25
        {250.0f, explorerSteps(), 26, 12},
        {590.0f, comparisonSteps(), 60, 30},  // strictly greater
        {600.0f, comparisonSteps(), 61, 100},
        {600.0f, explorerSteps(), 61, 40},
        {800.0f, explorerSteps(), 81, 42.5f},
        {600.0f, modelSteps(), 61, 4},
        {1e9f, comparisonSteps(), 1e8f, 100},  // far beyond a whole number
    };
    for (const StepCase& c : cases) {
        float k = scaleNumber({1.0f, c.largest, 0.5f});
        EXPECT_EQ(k, c.k) << c.largest;
        EXPECT_EQ(chartStep(c.table, k), c.step) << c.largest;
    }
}

TEST(ChartScale, RowOfAValue) {
    struct Case {
        float v, step;
        std::optional<int> row;
    };
    const Case cases[] = {
        {0, 1, 22},
        {25, 1, 2},
        {50, 2, 2},
        {0.51f, 0.4f, 21},
        {2.5f, 4, 21},
        {2.4f, 4, 22},
        {-1, 1, std::nullopt},
        {-0.6f, 1, 22},
        {-0.6249f, 1, 22},
        {-0.625f, 1, std::nullopt},
        {26.2f, 1, 1},
        {26.875f, 1, std::nullopt},
        {268.74f, 10, 1},
        {268.75f, 10, std::nullopt},
        {2687.5f, 100, std::nullopt},
        {4e5f, 100, std::nullopt},
        {1e30f, 100, std::nullopt},
        {-1e30f, 100, std::nullopt},
        {console::kNumberMax, 1, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(chartRow(c.v, c.step), c.row) << c.v << " / " << c.step;
}

using Rows = std::vector<std::string>;
using Colours = std::set<int>;

// The chart's 24 rows as the student reads them, the closing prompt last.
Rows chartRows(const console::Screen& s) {
    Rows rows = console::screenRows(s);
    rows.resize(24);
    return rows;
}

// The colours of every cell of rows 1 to 24 showing one of the glyphs (UTF-8 characters).
Colours glyphColours(const console::Screen& s, std::string_view glyphSet) {
    Colours out;
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= s.width; ++c) {
            std::string g;
            console::appendUtf8(g, console::cp437ToUnicode(s.at(r, c).ch));
            if (g != " " && glyphSet.find(g) != std::string_view::npos) out.insert(s.at(r, c).fg);
        }
    return out;
}

// The colours of the visible characters of a text where it stands on row r (none when it is
// not there); a blank shows no foreground.
Colours textColours(const console::Screen& s, int r, std::string_view text) {
    const std::string row = console::rowText(s, r);
    const size_t at = row.find(text);
    Colours out;
    if (at == std::string::npos) return out;
    // Columns count characters, not bytes: the row may hold drawing characters before it.
    int col = 1;
    for (size_t i = 0; i < at; ++i) col += (static_cast<unsigned char>(row[i]) & 0xC0) != 0x80;
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (text[i] != ' ') out.insert(s.at(r, col).fg);
            ++col;
        }
    return out;
}

// The row (1 to 22) where a year's two mark cells read `mark`; 0 when no row does.
int markRow(const Play& play, size_t at, int year, std::string_view mark) {
    const int c = 5 * (year - 1981) + 6;
    for (int r = 1; r <= 22; ++r)
        if (play.cols(at, r, c, c + 1) == mark) return r;
    return 0;
}

// The frame, its labels and the year labels.
constexpr std::string_view kFrame = "│┤└─";

// The teaching model M = 51, P = .01, Q = .51, step .4: one mark a year from 1982 (its no
// sales, on the baseline) to 1995, its peak of 6.74 in 1991 and 1992 on row 9.
TEST(ModelChart, MarksLabelsAndLegend) {
    Play play("1");
    play.answer(testing::untilDrill()).answer({".76", "N", ""});
    play.run();
    size_t drill = play.find(5, "          S(1983) = .51 + .50 * Y(1982)");
    size_t at = play.find(1, "SALES(MM units)", drill);
    const Rows want = {
        "SALES(MM units)                                            ██ FORECASTS",
        " 10 ┤                                                         BASED ON MODEL",
        "    │",
        "    │",
        "    │",
        "  8 ┤",
        "    │",
        "    │",
        "    │                                                  ██   ██",
        "  6 ┤                                                            ██",
        "    │                                             ██",
        "    │                                                                 ██",
        "    │                                        ██",
        "  4 ┤",
        "    │                                   ██",
        "    │                                                                      ██",
        "    │                              ██",
        "  2 ┤",
        "    │                         ██",
        "    │               ██   ██",
        "    │          ██",
        "    └─────██──────────────────────────────────────────────────────────────────",
        "          82   83   84   85   86   87   88   89   90   91   92   93   94   95",
        "HIT ENTER WHEN READY.",
    };
    const console::Screen& s = play.at(at);
    EXPECT_EQ(chartRows(s), want);
    // The frame in light cyan, the model's marks and legend in light green, the prompt in
    // the normal colour.
    EXPECT_EQ(glyphColours(s, kFrame), Colours{11});
    EXPECT_EQ(textColours(s, 1, "SALES(MM units)"), Colours{11});
    EXPECT_EQ(textColours(s, 23, "82   83"), Colours{11});
    EXPECT_EQ(glyphColours(s, "█"), Colours{10});
    EXPECT_EQ(textColours(s, 1, "██ FORECASTS"), Colours{10});
    EXPECT_EQ(textColours(s, 2, "BASED ON MODEL"), Colours{10});
    EXPECT_EQ(textColours(s, 24, "HIT ENTER WHEN READY."), Colours{13});
}

// The example market (step 1) against forecasts for 1986-1991 of 0, 11.3, 14.9, -1, 14 and
// 10: 0 lies on the baseline, 11.3 and 10 fall on the rows of 1987's and 1991's actual sales
// and hide them, -1 would be row 23 and is not drawn, so 1989's year label stays.
TEST(ComparisonChart, ExampleMarketWithSmallForecasts) {
    Play play("1");
    play.answer(testing::untilForecasts(true, {"0", "11.3", "14.9", "-1", "14", "10"}))
        .answer({"N", "", "", ""});
    play.run();
    size_t at = play.find(1, "SALES(MM units)");
    const Rows want = {
        "SALES(MM units)                                            ██ ACTUAL SALES",
        " 25 ┤",
        "    │                                                      ░░ FORECASTS BY",
        "    │                                                         ANN",
        "    │",
        " 20 ┤",
        "    │",
        "    │",
        "    │",
        " 15 ┤                                   ░░",
        "    │                                   ██   ██   ░░",
        "    │                                             ██",
        "    │                              ░░",
        " 10 ┤                                                  ░░",
        "    │                         ██",
        "    │",
        "    │                    ██                                 ██",
        "  5 ┤               ██",
        "    │          ██                                                ██",
        "    │     ██                                                          ██",
        "    │                                                                      ██",
        "    └─────────────────────────░░──────────────────────────────────────────────",
        "          82   83   84   85   86   87   88   89   90   91   92   93   94   95",
        "HIT ENTER WHEN READY.",
    };
    const console::Screen& s = play.at(at);
    EXPECT_EQ(chartRows(s), want);
    // The frame in light cyan, actual sales and their legend in light green, the forecasts
    // and theirs in light blue.
    EXPECT_EQ(glyphColours(s, kFrame), Colours{11});
    EXPECT_EQ(textColours(s, 1, "SALES(MM units)"), Colours{11});
    EXPECT_EQ(textColours(s, 10, " 15"), Colours{11});
    EXPECT_EQ(textColours(s, 23, "82   83"), Colours{11});
    EXPECT_EQ(glyphColours(s, "█"), Colours{10});
    EXPECT_EQ(textColours(s, 1, "██ ACTUAL SALES"), Colours{10});
    EXPECT_EQ(glyphColours(s, "░"), Colours{9});
    EXPECT_EQ(textColours(s, 3, "░░ FORECASTS BY"), Colours{9});
    EXPECT_EQ(textColours(s, 4, "ANN"), Colours{9});
    EXPECT_EQ(textColours(s, 24, "HIT ENTER WHEN READY."), Colours{13});
}

TEST(ComparisonChart, MonochromeDisplayDrawsEverythingInTheNormalColour) {
    Play play("0");
    play.answer(testing::untilForecasts(true, {"5", "6", "7", "8", "9", "10"}))
        .answer({"N", "", "", ""});
    play.run();
    const console::Screen& s = play.at(play.find(1, "SALES(MM units)"));
    for (int r = 1; r <= 24; ++r)
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(s.at(r, c).fg, 7) << r << "," << c;
}

// A forecast of 650 for 1988 makes the step 100: the upper labels outgrow their mask and push
// the tick right, 650 lands on row 17 and everything else on the baseline.
TEST(ComparisonChart, FourDigitLabelsPushTheTickRight) {
    Play play("1");
    play.answer(testing::untilForecasts(true, {"5", "6", "650", "8", "9", "10"}))
        .answer({"N", "", "", ""});
    play.run();
    const Rows want = {
        "SALES(MM units)                                            ██ ACTUAL SALES",
        "%2500 ┤",
        "    │                                                      ░░ FORECASTS BY",
        "    │                                                         ANN",
        "    │",
        "%2000 ┤",
        "    │",
        "    │",
        "    │",
        "%1500 ┤",
        "    │",
        "    │",
        "    │",
        "%1000 ┤",
        "    │",
        "    │",
        "    │                                   ░░",
        "500 ┤",
        "    │",
        "    │",
        "    │",
        "    └─────██───██───██───██───░░───░░───██───░░───░░───░░───██───██───██───██─",
        "          82   83   84   85   86   87   88   89   90   91   92   93   94   95",
        "HIT ENTER WHEN READY.",
    };
    EXPECT_EQ(chartRows(play.at(play.find(1, "SALES(MM units)"))), want);
}

// A forecast of any size plots and labels; the run goes on to the hand-over.
TEST(ComparisonChart, ForecastsFarBeyondTheScaleNeverEndTheRun) {
    const char* huge[] = {"400000", "1E+30", "-1E+30", "1.7E+38", "-1.7E+38"};
    for (const char* f : huge) {
        Play play("1");
        play.answer(testing::untilForecasts(true, {"5", f, "7", "8", "9", "10"}))
            .answer({"N", "", "", "", "6", ""});
        play.run();
        EXPECT_TRUE(play.handedOver()) << f << ": " << play.outcome.message;
        size_t at = play.find(1, "SALES(MM units)");
        EXPECT_EQ(markRow(play, at, 1987, "░░"), 0) << f;  // undrawn
        EXPECT_NE(markRow(play, at, 1986, "░░"), 0) << f;  // still drawn
        EXPECT_EQ(play.cols(at, 2, 1, 5), f[0] == '-' ? " 25 ┤" : "%2500") << f;
    }
}

// Before any change the explorer's series is the actual sales, so every year's two marks fall
// on one row and split its cell: one full block and one shade.
TEST(ExplorerChart, BeforeAnyChangeEveryCellIsSplit) {
    const Rows want = {
        "SALES(MM units)                                            ██ ACTUAL SALES",
        " 25 ┤",
        "    │                                                      ░░ FORECASTS FOR",
        "    │                                                         M = 102.2MM",
        "    │                                                         P =   0.022",
        " 20 ┤                                                         Q =   0.498",
        "    │",
        "    │",
        "    │",
        " 15 ┤",
        "    │                                   █░   █░",
        "    │                                             █░",
        "    │                              █░",
        " 10 ┤                                                  █░",
        "    │                         █░",
        "    │",
        "    │                    █░                                 █░",
        "  5 ┤               █░",
        "    │          █░                                                █░",
        "    │     █░                                                          █░",
        "    │                                                                      █░",
        "    └─────────────────────────────────────────────────────────────────────────",
        "          82   83   84   85   86   87   88   89   90   91   92   93   94   95",
        "HIT ENTER WHEN READY.",
    };
    struct Case {
        const char* displayType;
        Colours frame, first, second;  // the split halves take the scheme's two mark colours
    };
    for (const Case& c : {Case{"1", {11}, {10}, {9}}, Case{"0", {7}, {7}, {7}}}) {
        Play play(c.displayType);
        play.answer(testing::untilExplorer()).answer({"5", "", "6", ""});
        play.run();
        EXPECT_TRUE(play.handedOver());
        size_t at = play.find(1, "SALES(MM units)", play.find(5, "          1."));
        const console::Screen& s = play.at(at);
        EXPECT_EQ(chartRows(s), want) << c.displayType;
        EXPECT_EQ(glyphColours(s, kFrame), c.frame) << c.displayType;
        EXPECT_EQ(glyphColours(s, "█"), c.first) << c.displayType;
        EXPECT_EQ(glyphColours(s, "░"), c.second) << c.displayType;
        EXPECT_EQ(textColours(s, 5, "P =   0.022"), c.second) << c.displayType;
    }
}

TEST(ExplorerChart, StepFortyGivesFourDigitLabels) {
    Play play("1");
    play.answer(testing::untilExplorer());
    for (int i = 0; i < 5; ++i) play.answer({"1", "100"});
    play.answer({"1", "50", "5", "", "6", ""});
    play.run();
    EXPECT_TRUE(play.handedOver());
    size_t at = play.find(1, "SALES(MM units)", play.find(5, "          1."));
    EXPECT_EQ(play.cols(at, 4, 63), "M =4905.6MM");
    EXPECT_EQ(play.cols(at, 2, 1, 7), "%1000 ┤");
    EXPECT_EQ(play.cols(at, 6, 1, 5), "800 ┤");
    EXPECT_EQ(play.cols(at, 18, 1, 5), "200 ┤");
}

// After its closing prompt the comparison and explorer charts leave a clear 80-column text
// screen in the normal colour, the cursor home; the model chart stays for the tutorial.
TEST(SalesChart, WhatTheClosingPromptLeaves) {
    struct Case {
        float displayType;
        bool resetAfter;
        int normal;
    };
    for (const Case& c : {Case{1, true, 13}, Case{0, true, 7}, Case{1, false, 13}}) {
        console::MemoryFiles files;
        console::TestBackend tb;
        tb.type("");
        console::Console con(tb.backend(), "forecast", files.files());
        ForecastRun run;
        run.displayType = c.displayType;
        run.colours = chooseColourScheme(c.displayType);
        SalesChart chart;
        chart.steps = &comparisonSteps();
        chart.scaleValues = {5, 3};
        chart.first = {5, 3};
        chart.legend = {{Series::First, 1, 60, "LEGEND", {}, 0}};
        chart.resetAfter = c.resetAfter;
        drawSalesChart(con, run, chart);

        ASSERT_EQ(tb.prompts.size(), 1u);
        EXPECT_EQ(console::rowText(tb.prompts[0], 24), "HIT ENTER WHEN READY.");
        const console::Screen& s = con.screen();
        EXPECT_EQ(s.width, 80);
        EXPECT_EQ(s.fg, c.normal);
        EXPECT_EQ(s.bg, 0);
        if (!c.resetAfter) {
            // The chart stays, moved up a row by the line end of the answer on row 24.
            EXPECT_EQ(console::rowText(tb.prompts[0], 1),
                      "SALES(MM units)" + std::string(44, ' ') + "LEGEND");
            for (int r = 1; r <= 23; ++r)
                EXPECT_EQ(console::rowText(s, r), console::rowText(tb.prompts[0], r + 1)) << r;
            continue;
        }
        EXPECT_EQ(s.row, 1);
        EXPECT_EQ(s.col, 1);
        for (int r = 1; r <= console::kRows; ++r)
            for (int col = 1; col <= 80; ++col)
                ASSERT_EQ(s.at(r, col),
                          (console::Cell{' ', static_cast<unsigned char>(c.normal), 0}))
                    << c.displayType << ": " << r << "," << col;
    }
}

}  // namespace
}  // namespace forecast
