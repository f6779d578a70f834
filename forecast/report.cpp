// The comparison of the forecasts with the actual sales: a column beside the table, then a chart.
#include <algorithm>
#include <array>

#include "forecast/chart.h"
#include "forecast/forecast.h"

namespace forecast {

namespace {

constexpr int kNameInLegend = 17;

// The rows the sales pattern table and its question fill, from row 1.
constexpr int kTableRows = 16;
using TableRows = std::array<std::array<console::Cell, console::kMaxColumns>, kTableRows>;

TableRows tableRows(const console::Screen& screen) {
    TableRows rows;
    std::copy_n(screen.cells.begin(), kTableRows, rows.begin());
    return rows;
}

void writeActualColumn(console::Console& con, const ForecastRun& run) {
    if (colourDisplay(run)) con.setColours(9);
    con.setCursor(3, 55);
    con.printText("ACTUAL SALES");
    for (int t = 1; t <= 10; ++t) {
        con.setCursor(4 + t, 55);
        con.printUsing("####.#_M_M", run.scenarioPath.S[static_cast<size_t>(t)]);
    }
}

SalesChart comparisonChart(const ForecastRun& run) {
    SalesChart chart;
    chart.steps = &comparisonSteps();
    const auto& S = run.scenarioPath.S;
    chart.scaleValues.assign(S.begin() + 1, S.end());
    chart.scaleValues.insert(chart.scaleValues.end(), run.forecasts.begin() + 1,
                             run.forecasts.end());
    chart.first.assign(S.begin() + 1, S.begin() + 15);
    chart.second.assign(run.forecasts.begin() + 1, run.forecasts.end());
    chart.secondFromYear = 1986;
    std::string bar2 = console::repeatChar(2, 176), bar1 = console::repeatChar(2, 219);
    chart.legend = {
        {Series::Second, 3, 60, bar2 + " FORECASTS BY ", {}, 0},
        {Series::Second, 4, 63, run.studentName.substr(0, kNameInLegend), {}, 0},
        {Series::First, 1, 60, bar1 + " ACTUAL SALES", {}, 0},
    };
    chart.resetAfter = true;
    return chart;
}

}  // namespace

void showComparison(console::Console& con, ForecastRun& run) {
    // The column goes to the rows where the table was drawn, so it needs the table still
    // there. Refused answers below ("?Redo from start" and the prompt again) can scroll
    // the screen; then the table is drawn afresh and every figure stands beside its year.
    const TableRows drawn = tableRows(con.screen());
    con.printText("", true);
    con.readText("Hit enter to compare actual sales to your forecasts. ");
    if (tableRows(con.screen()) != drawn) redrawSalesPattern(con, run);
    writeActualColumn(con, run);
    con.setCursor(24, 1);
    con.setColours(run.colours.blinking);
    con.readText("Hit enter to plot your forecasts compared to actual sales. ");
    con.setColours(run.colours.normal);
    drawSalesChart(con, run, comparisonChart(run));
}

}  // namespace forecast
