// The one chart routine behind the comparison, model and explorer charts.
#include "forecast/chart.h"

#include <algorithm>
#include <cmath>

#include "forecast/forecast.h"

namespace forecast {

namespace {

constexpr int kBaseline = 22;
constexpr int kTopRow = 1;
constexpr int kFirstYear = 1982;
constexpr int kLastYear = 1995;

constexpr int kFrameColour = 11;
constexpr int kFirstColour = 10;
constexpr int kSecondColour = 9;

int markColumn(int year) { return 5 * (year - 1981) + 6; }

// The fixed colours are set only on a colour display; elsewhere the normal colour stays.
void chartColour(console::Console& con, const ForecastRun& run, int colour) {
    if (colourDisplay(run)) con.setColours(colour);
}

void drawFrame(console::Console& con, float step) {
    con.setCursor(1, 1);
    con.printText("SALES(MM units)");
    for (int r = 2; r <= kBaseline; ++r) {
        con.setCursor(r, 5);
        con.printText(console::charString(179));
    }
    // Rows 2, 6, 10, 14 and 18 carry 25, 20, 15, 10 and 5 steps.
    for (int i = 0; i < 5; ++i) {
        con.setCursor(2 + 4 * i, 1);
        con.printUsing("###", withinRange(static_cast<float>(25 - 5 * i) * step));
        con.printText(" ");
        con.printText(console::charString(180));
    }
    con.setCursor(kBaseline, 5);
    con.printText(console::charString(192) + console::repeatChar(73, 196));
    for (int i = 1; i <= 14; ++i) {
        con.setCursor(23, 5 + 5 * i);
        con.printNumber(static_cast<float>(81 + i));
    }
}

// Draws the first series and returns the row of each of its years (0 where undrawn).
std::vector<int> drawFirstSeries(console::Console& con, const SalesChart& chart, float step) {
    std::vector<int> rows(chart.first.size(), 0);
    for (size_t i = 0; i < chart.first.size(); ++i) {
        std::optional<int> row = chartRow(chart.first[i], step);
        int year = kFirstYear + static_cast<int>(i);
        if (!row || year > kLastYear) continue;
        rows[i] = *row;
        con.setCursor(*row, markColumn(year));
        con.printText(console::repeatChar(2, 219));
    }
    return rows;
}

void drawSecondSeries(console::Console& con, const ForecastRun& run, const SalesChart& chart,
                      float step, const std::vector<int>& firstRows) {
    for (size_t i = 0; i < chart.second.size(); ++i) {
        std::optional<int> row = chartRow(chart.second[i], step);
        int year = chart.secondFromYear + static_cast<int>(i);
        if (!row || year < kFirstYear || year > kLastYear) continue;
        con.setCursor(*row, markColumn(year));
        size_t f = static_cast<size_t>(year - kFirstYear);
        if (chart.splitSharedCells && f < firstRows.size() && firstRows[f] == *row) {
            con.setColours(run.colours.firstMark);
            con.printText(console::charString(219));
            con.setColours(run.colours.secondMark);
            con.printText(console::charString(176));
        } else {
            con.printText(console::repeatChar(2, 176));
        }
    }
}

void drawLegend(console::Console& con, const ForecastRun& run, const SalesChart& chart) {
    for (const LegendLine& line : chart.legend) {
        chartColour(con, run, line.series == Series::First ? kFirstColour : kSecondColour);
        con.setCursor(line.row, line.col);
        con.printText(line.text);
        if (!line.mask.empty()) con.printUsing(line.mask, line.value);
    }
}

}  // namespace

const StepTable& comparisonSteps() {
    static const StepTable t{1,
                             {{2.5f, 2, 0},
                              {5, 4, 0},
                              {10, 6, 0},
                              {15, 8, 0},
                              {20, 10, 0},
                              {30, 16, 0},
                              {40, 20, 0},
                              {50, 30, 0},
                              {60, 100, 0}}};
    return t;
}

const StepTable& modelSteps() {
    static const StepTable t{0.4f, {{2.5f, 2, 0}, {5, 4, 0}}};
    return t;
}

const StepTable& explorerSteps() {
    static const StepTable t{1,
                             {{2.5f, 2, 0},
                              {5, 4, 0},
                              {10, 6, 0},
                              {15, 8, 0},
                              {20, 10, 0},
                              {25, 12, 0},
                              {30, 16, 0},
                              {40, 20, 0},
                              {50, 30, 0},
                              {60, 40, 0},
                              {80, 2, 0.5f}}};
    return t;
}

float scaleNumber(const std::vector<float>& scaleValues) {
    float largest = 0;
    for (float v : scaleValues) largest = std::max(largest, v);
    // Kept in float: a forecast may be far beyond what a whole number holds.
    return std::round(largest / 10.0f) + 1.0f;
}

float chartStep(const StepTable& table, float k) {
    float step = table.start;
    for (const StepRow& row : table.rows) {
        if (k > row.above) step = withinRange(row.base + withinRange(row.perK * k));
    }
    return step;
}

std::optional<int> chartRow(float v, float step) {
    float n = std::round((v / step) * 0.8f);
    // Compared before it becomes a whole number, so a far-off forecast is merely undrawn.
    if (!(n >= 0.0f && n <= static_cast<float>(kBaseline - kTopRow))) return std::nullopt;
    return kBaseline - console::toWhole(n);
}

void drawSalesChart(console::Console& con, const ForecastRun& run, const SalesChart& chart) {
    const float step = chartStep(*chart.steps, scaleNumber(chart.scaleValues));
    con.clearScreen();
    chartColour(con, run, kFrameColour);
    drawFrame(con, step);
    chartColour(con, run, kFirstColour);
    std::vector<int> firstRows = drawFirstSeries(con, chart, step);
    chartColour(con, run, kSecondColour);
    drawSecondSeries(con, run, chart, step, firstRows);
    drawLegend(con, run, chart);
    con.setColours(run.colours.normal);
    pauseAt(con, 24, "HIT ENTER WHEN READY. ");
    if (chart.resetAfter) {
        // The chart is drawn on the 80-column screen and the prompt is in the normal colour
        // already, so going back to the text screen leaves only the clearing to do.
        con.resetTextScreen();
        con.clearScreen();
    }
}

}  // namespace forecast
