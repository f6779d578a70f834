// The Bass Model's values for the fixed parameter sets, the edges of the draw, the clock's
// draws, and the model held inside the number range for parameters far beyond it.
#include "forecast/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "console/testing.h"

namespace forecast {
namespace {

TEST(BassModel, ExampleParametersGiveTheKnownSales) {
    SalesPath p = runBassModel(kExampleParams);
    const float want[] = {0,        2.2484f,  3.2940f,  4.7369f,  6.6265f, 8.9029f,
                          11.2876f, 13.2006f, 13.8626f, 12.7297f, 10.0399f};
    for (size_t t = 1; t <= 10; ++t) EXPECT_NEAR(p.S[t], want[t], 0.00005f) << "year " << t;
    EXPECT_NEAR(p.S[15], 0.5591f, 0.00005f);
    EXPECT_EQ(p.S[0], 0.0f);
    EXPECT_EQ(p.Y[0], 0.0f);
}

// The plain form shows 7 significant digits, so it tells whether every step was a float.
TEST(BassModel, TutorialParametersInSevenDigits) {
    SalesPath p = runBassModel(kTutorialParams);
    const char* want[] = {nullptr, " .51", " .762399", " 1.130009", " 1.653489", " 2.373446"};
    for (size_t t = 1; t <= 5; ++t)
        EXPECT_EQ(console::plainNumber(p.S[t]), want[t]) << "year " << t;
    float largest = 0;
    size_t at = 0;
    for (size_t t = 1; t <= 15; ++t) {
        if (p.S[t] > largest) largest = p.S[t], at = t;
    }
    EXPECT_EQ(at, 10u);
    EXPECT_EQ(console::plainNumber(largest), " 6.744496");
}

TEST(BassModel, SalesStopOnceTheMarketIsSaturated) {
    SalesPath p = runBassModel({100.0f, 0.03f, 1.2f});
    EXPECT_NEAR(p.Y[7], 100.238f, 0.0005f);
    for (size_t t = 8; t <= 15; ++t) {
        EXPECT_EQ(p.S[t], 0.0f) << "year " << t;
        EXPECT_EQ(p.Y[t], p.Y[7]);
    }
}

TEST(BassModel, FirstYearIsMTimesPWhateverQIs) {
    const BassParams cases[] = {{100, 0.01f, 0.4f},   {299.9f, 0.0299f, 1.19f},
                                {51, 0.01f, 0.51f},   {0.0001f, 0.5f, 0},
                                {1000, 0.022f, 7.5f}, {208.761f, 0.0135616f, 0}};
    for (const BassParams& c : cases)
        EXPECT_EQ(runBassModel(c).S[1], c.M * c.P) << c.M << " " << c.P;
}

TEST(BassModel, NoInnovatorsMeansNoSales) {
    SalesPath p = runBassModel({102.2f, 0, 0.9f});
    for (size_t t = 1; t <= 15; ++t) EXPECT_EQ(p.S[t], 0.0f);
}

// However far the explorer pushes the parameters, every value stays a number in range.
TEST(BassModel, ParametersBeyondTheRangeStayInsideIt) {
    const float big = console::kNumberMax;
    const BassParams cases[] = {{big, big, big},
                                {big, 0.01f, 0.5f},
                                {0.0001f, big, big},
                                {1e20f, 0.02f, 1e30f},
                                {1e30f, 1e-30f, 0.5f}};
    for (const BassParams& c : cases) {
        SalesPath p = runBassModel(c);
        for (size_t t = 1; t <= 15; ++t) {
            EXPECT_TRUE(std::isfinite(p.S[t]) && p.S[t] >= 0.0f && p.S[t] <= big)
                << c.M << " " << t;
            EXPECT_TRUE(std::isfinite(p.Y[t]) && p.Y[t] <= big);
        }
    }
}

// A market far too large for Y*Y still follows the curve of the same market scaled down.
TEST(BassModel, HugeMarketKeepsTheShapeOfTheCurve) {
    SalesPath unit = runBassModel({1.0f, 0.02f, 0.6f});
    SalesPath huge = runBassModel({1e30f, 0.02f, 0.6f});
    for (size_t t = 1; t <= 15; ++t)
        EXPECT_NEAR(huge.S[t] / 1e30f, unit.S[t], 1e-4f) << "year " << t;
}

struct DrawCase {
    int hour, minute, second;
    float Q, P, M;
};

TEST(ScenarioDraw, SecondsOfTheClockFixTheMarket) {
    const DrawCase cases[] = {{10, 15, 0, 0.5342127f, 0.0135616f, 208.761f},
                              {23, 59, 0, 0.5342127f, 0.0135616f, 208.761f},
                              {8, 0, 30, 0.5081140f, 0.0173940f, 237.539f},
                              {0, 31, 30, 0.5081140f, 0.0173940f, 237.539f}};
    for (const DrawCase& c : cases) {
        console::TestBackend tb;
        tb.wall.hour = c.hour;
        tb.wall.minute = c.minute;
        tb.wall.second = c.second;
        console::Console con(tb.backend(), "forecast", std::filesystem::temp_directory_path());
        con.seedFromClock();
        BassParams p = drawScenario(con);
        EXPECT_NEAR(p.Q, c.Q, 5e-7f) << c.second;
        EXPECT_NEAR(p.P, c.P, 5e-8f) << c.second;
        EXPECT_NEAR(p.M, c.M, 5e-4f) << c.second;
    }
}

TEST(ScenarioDraw, EverySecondDrawsInsideTheRanges) {
    for (int s = 0; s < 60; ++s) {
        console::TestBackend tb;
        tb.wall.second = s;
        console::Console con(tb.backend(), "forecast", std::filesystem::temp_directory_path());
        con.seedFromClock();
        BassParams p = drawScenario(con);
        EXPECT_TRUE(p.Q >= 0.4f && p.Q < 1.2f) << s;
        EXPECT_TRUE(p.P >= 0.01f && p.P < 0.03f) << s;
        EXPECT_TRUE(p.M >= 100.0f && p.M < 300.0f) << s;
    }
}

}  // namespace
}  // namespace forecast
