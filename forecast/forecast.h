// The forecast program's run state and the operations of its stages.
#pragma once

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"
#include "forecast/model.h"

namespace forecast {

// forecast's four colours, filled once from the display type.
struct ColourScheme {
    int normal = 7;      // all ordinary text; set again after every chart
    int blinking = 23;   // the second title line and the prompt to plot the comparison chart
    int firstMark = 7;   // a cell both series of the explorer chart reach: its first half
    int secondMark = 7;  // and its second half
    bool operator==(const ColourScheme&) const = default;
};
ColourScheme chooseColourScheme(float displayType);

// Everything one run keeps, from start-up to the hand-over.
struct ForecastRun {
    float displayType = 0;
    ColourScheme colours;
    bool exampleMode = false;
    std::string studentName;
    BassParams scenarioParams;
    SalesPath scenarioPath;
    BassParams tutorialParams = kTutorialParams;
    SalesPath tutorialPath;
    std::array<float, 7> forecasts{};  // F[1..6] for 1986 to 1991; F[0] unused
    BassParams explorerParams;
    SalesPath explorerPath;
    bool hintShown = false;
};

// Only a colour display gets the chart's fixed colours and a background.
inline bool colourDisplay(const ForecastRun& run) {
    return console::isColourDisplay(run.displayType);
}

// The whole program, from start-up to starting "MENU1".
void runForecast(console::Console& con);

// Forecast entry and revision (entry.cpp).
void enterAllForecasts(console::Console& con, ForecastRun& run);
void reviewForecasts(console::Console& con, ForecastRun& run);
// The sales pattern table and its question drawn afresh, as reviewForecasts leaves them.
void redrawSalesPattern(console::Console& con, const ForecastRun& run);
// The year lines of the history and the sales pattern table.
void writeYearLine(console::Console& con, int year, float sales);

// Comparison column and comparison chart (report.cpp).
void showComparison(console::Console& con, ForecastRun& run);

// Tutorial screens and drill (tutorial.cpp, drill.cpp).
void runTutorial(console::Console& con, ForecastRun& run);
// The four questions; true when the student takes the review offer at the end.
bool runDrill(console::Console& con);

// Parameter explorer (explorer.cpp).
void showExplorerIntroduction(console::Console& con, ForecastRun& run);
void runExplorer(console::Console& con, ForecastRun& run);
// One percentage change: ((100 + percent) * X) / 100, held inside the number range.
float changedBy(float X, float percent);

// Prose helpers (prose.cpp).
void writeLines(console::Console& con, std::initializer_list<std::string_view> lines);
void writeEmptyLines(console::Console& con, int count);
// A pause at row, column 1: the answer is read and ignored.
void pauseAt(console::Console& con, int row, std::string_view prompt);
// "          M =" and the like: a label and a value in a mask, on one line.
void writeValueLine(console::Console& con, std::string_view label, std::string_view mask, float v);

}  // namespace forecast
