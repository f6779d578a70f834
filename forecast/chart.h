// The sales chart: its step tables, the row of a value, and the one routine that draws
// the comparison, model and explorer charts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace forecast {

struct ForecastRun;

// A row of a step table: above scale number `above` the step becomes base + perK * k.
struct StepRow {
    float above = 0;
    float base = 0;
    float perK = 0;
};

struct StepTable {
    float start = 1;
    std::vector<StepRow> rows;
};

const StepTable& comparisonSteps();
const StepTable& modelSteps();
const StepTable& explorerSteps();

// One more than the largest scale value (and 0) divided by 10, rounded.
float scaleNumber(const std::vector<float>& scaleValues);
// The step of a table for scale number k: the last row whose threshold k exceeds wins.
float chartStep(const StepTable& table, float k);
// The screen row of a value, or nothing when it falls outside rows 1 to 22.
std::optional<int> chartRow(float v, float step);

enum class Series { First, Second };

// A legend line: a text and optionally a number in a mask after it.
struct LegendLine {
    Series series = Series::First;
    int row = 1;
    int col = 60;
    std::string text;
    std::string_view mask;
    float value = 0;
};

struct SalesChart {
    const StepTable* steps = nullptr;
    std::vector<float> scaleValues;
    std::vector<float> first;   // one value a year from 1982
    std::vector<float> second;  // one value a year from secondFromYear
    int secondFromYear = 1982;
    bool splitSharedCells = false;  // a cell both series reach shows one mark of each
    std::vector<LegendLine> legend;
    bool resetAfter = false;  // back to a clear text screen after the prompt
};

void drawSalesChart(console::Console& con, const ForecastRun& run, const SalesChart& chart);

}  // namespace forecast
