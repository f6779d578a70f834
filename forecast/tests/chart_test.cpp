// The sales chart: scale number and step tables, the row rule, and the three charts as drawn,
// with their marks, labels, legends and colours, forecasts far beyond the scale, and the
// screen each chart leaves behind.
#include "forecast/chart.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/memfiles.h"
#include "harness.h"

namespace forecast {
namespace {

using testing::glyphs;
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

// The rows of the marks in the year cells of a chart screen: 0 where none is drawn.
struct Marks {
    int first[14] = {};
    int second[14] = {};
};

Marks marksOn(const console::Screen& s) {
    Marks m;
    for (int i = 0; i < 14; ++i) {
        int c = 11 + 5 * i;
        for (int r = 1; r <= 22; ++r) {
            if (s.at(r, c).ch == 219) m.first[i] = r;
            if (s.at(r, c).ch == 176 || s.at(r, c + 1).ch == 176) m.second[i] = r;
        }
    }
    return m;
}

TEST(ModelChart, MarksLabelsAndLegend) {
    Play play("1");
    play.answer(testing::untilDrill()).answer({".76", "N", ""});
    play.run();
    size_t drill = play.find(5, "          S(1983) = .51 + .50 * Y(1982)");
    size_t at = play.find(1, "SALES(MM units)", drill);
    const console::Screen& s = play.at(at);
    Marks m = marksOn(s);
    const int want[] = {22, 21, 20, 20, 19, 17, 15, 13, 11, 9, 9, 10, 12, 16};
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(m.first[i], want[i]) << 1982 + i;
        EXPECT_EQ(m.second[i], 0);
    }
    const char* labels[] = {" 10", "  8", "  6", "  4", "  2"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(play.cols(at, 2 + 4 * i, 1, 5), labels[i] + std::string(" ") + glyphs(1, 180));
    }
    EXPECT_EQ(play.row(at, 1),
              "SALES(MM units)" + std::string(44, ' ') + glyphs(2, 219) + " FORECASTS");
    EXPECT_EQ(play.cols(at, 2, 60), "   BASED ON MODEL");
    EXPECT_EQ(s.at(1, 60).fg, 10);
    EXPECT_EQ(s.at(2, 63).fg, 10);
    EXPECT_EQ(s.at(m.first[9], 11 + 5 * 9).fg, 10);
    EXPECT_EQ(s.at(1, 1).fg, 11);
    EXPECT_EQ(s.at(24, 1).fg, 13);
}

TEST(ComparisonChart, ExampleMarketWithSmallForecasts) {
    Play play("1");
    play.answer(testing::untilForecasts(true, {"0", "11.3", "14.9", "-1", "14", "10"}))
        .answer({"N", "", "", ""});
    play.run();
    size_t at = play.find(1, "SALES(MM units)");
    const console::Screen& s = play.at(at);
    const char* labels[] = {" 25", " 20", " 15", " 10", "  5"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(play.cols(at, 2 + 4 * i, 1, 3), labels[i]);
    // The frame: axis, ticks, corner, baseline and year labels.
    EXPECT_EQ(s.at(3, 5).ch, 179);
    EXPECT_EQ(s.at(22, 5).ch, 192);
    EXPECT_EQ(s.at(22, 78).ch, 196);
    EXPECT_EQ(s.at(22, 79).ch, ' ');
    EXPECT_EQ(play.row(at, 23),
              "          82   83   84   85   86   87   88   89   90   91   92   93   94   95");
    Marks m = marksOn(s);
    // Actual sales from the example market, step 1: 2.2484 -> row 20 and so on.
    EXPECT_EQ(m.first[0], 20);
    EXPECT_EQ(m.first[7], 11);   // 1989, 13.8626
    EXPECT_EQ(m.second[4], 22);  // a forecast of 0 sits on the baseline
    EXPECT_EQ(s.at(22, 31).ch, 176);
    EXPECT_EQ(m.second[5], 13);  // 11.3 lands on the actual mark of 1987 and hides it
    EXPECT_EQ(m.first[5], 0);
    EXPECT_EQ(m.second[7], 0);  // -1 would be row 23: undrawn, the year label stays
    EXPECT_EQ(play.cols(at, 23, 46, 47), "89");
    EXPECT_EQ(m.second[8], 11);
    EXPECT_EQ(m.first[8], 12);
    EXPECT_EQ(m.second[9], 14);
    EXPECT_EQ(m.second[0], 0);  // no forecasts before 1986
    // Legend: the second series first, then the first, each in its colour.
    EXPECT_EQ(play.cols(at, 1, 60), glyphs(2, 219) + " ACTUAL SALES");
    EXPECT_EQ(play.cols(at, 3, 60), glyphs(2, 176) + " FORECASTS BY");
    EXPECT_EQ(play.cols(at, 4, 60), "   ANN");
    EXPECT_EQ(s.at(3, 60).fg, 9);
    EXPECT_EQ(s.at(4, 63).fg, 9);
    EXPECT_EQ(s.at(1, 60).fg, 10);
    EXPECT_EQ(s.at(13, 36).fg, 9);
    EXPECT_EQ(s.at(20, 11).fg, 10);
    EXPECT_EQ(s.at(2, 1).fg, 11);
    EXPECT_EQ(s.at(22, 40).fg, 11);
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

TEST(ComparisonChart, FourDigitLabelsPushTheTickRight) {
    Play play("1");
    play.answer(testing::untilForecasts(true, {"5", "6", "650", "8", "9", "10"}))
        .answer({"N", "", "", ""});
    play.run();
    size_t at = play.find(1, "SALES(MM units)");
    EXPECT_EQ(play.cols(at, 2, 1, 7), "%2500 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 6, 1, 7), "%2000 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 10, 1, 7), "%1500 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 14, 1, 7), "%1000 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 18, 1, 5), "500 " + glyphs(1, 180));
    Marks m = marksOn(play.at(at));
    EXPECT_EQ(m.second[6], 17);  // 650 / 100 * .8 = 5.2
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
        Marks m = marksOn(play.at(at));
        EXPECT_EQ(m.second[5], 0) << f;  // 1987: undrawn
        EXPECT_NE(m.second[4], 0) << f;  // 1986 still drawn
        EXPECT_EQ(play.cols(at, 2, 1, 5), f[0] == '-' ? " 25 " + glyphs(1, 180) : "%2500") << f;
    }
}

TEST(ExplorerChart, BeforeAnyChangeEveryCellIsSplit) {
    for (const char* type : {"1", "0"}) {
        Play play(type);
        play.answer(testing::untilExplorer()).answer({"5", "", "6", ""});
        play.run();
        EXPECT_TRUE(play.handedOver());
        size_t at = play.find(1, "SALES(MM units)", play.find(5, "          1."));
        const console::Screen& s = play.at(at);
        bool colour = type[0] == '1';
        for (int i = 0; i < 14; ++i) {
            int c = 11 + 5 * i;
            int r = 0;
            for (int row = 1; row <= 22; ++row)
                if (s.at(row, c).ch == 219) r = row;
            ASSERT_NE(r, 0) << 1982 + i;
            EXPECT_EQ(s.at(r, c + 1).ch, 176) << 1982 + i;
            EXPECT_EQ(s.at(r, c).fg, colour ? 10 : 7);
            EXPECT_EQ(s.at(r, c + 1).fg, colour ? 9 : 7);
        }
        EXPECT_EQ(play.cols(at, 1, 60), glyphs(2, 219) + " ACTUAL SALES");
        EXPECT_EQ(play.cols(at, 3, 60), glyphs(2, 176) + " FORECASTS FOR");
        EXPECT_EQ(play.cols(at, 4, 63), "M = 102.2MM");
        EXPECT_EQ(play.cols(at, 5, 63), "P =   0.022");
        EXPECT_EQ(play.cols(at, 6, 63), "Q =   0.498");
        EXPECT_EQ(s.at(5, 63).fg, colour ? 9 : 7);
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
    EXPECT_EQ(play.cols(at, 2, 1, 7), "%1000 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 6, 1, 5), "800 " + glyphs(1, 180));
    EXPECT_EQ(play.cols(at, 18, 1, 5), "200 " + glyphs(1, 180));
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
