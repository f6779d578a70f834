// The parameter explorer: change M, P and Q by percentages and plot the sales they give.
#include <cmath>

#include "forecast/chart.h"
#include "forecast/forecast.h"

namespace forecast {

namespace {

constexpr float kSmallestM = 0.0001f;

enum class Choice { ChangeM = 1, ChangeP, ChangeQ, Reset, Plot, Quit };

void writeMenu(console::Console& con, const BassParams& p) {
    writeLines(con,
               {
                   "     Select a menu number to change a parameter, to plot the impact of your",
                   "changes, or to quit.  The numbers in parentheses are the current values of the",
                   "parameters.",
                   "",
               });
    con.printText("          1.  Market potential, M                            (M =");
    con.printUsing("####.#_M_M", p.M);
    con.printText(" )", true);
    con.printText("          2.  Innovator's rate, P                            (P =");
    con.printUsing("####.###", p.P);
    con.printText(" )", true);
    con.printText("          3.  Imitator effect, Q                             (Q =");
    con.printUsing("####.###", p.Q);
    con.printText(" )", true);
    writeLines(con, {"          4.  Return M, P, and Q to initial values.",
                     "          5.  Plot sales for current values of M, P, and Q.",
                     "          6.  Quit", ""});
}

// "? " until the answer rounds to 1..6; the message keeps the next "? " on its line.
Choice askMenu(console::Console& con) {
    for (;;) {
        int choice = console::menuChoice(con.readNumber("", true), 1, 6);
        con.printText("", true);
        if (choice != 0) return static_cast<Choice>(choice);
        con.printText("Please enter 1, 2, 3, 4, 5, or 6.   ");
    }
}

float askPercent(console::Console& con, char name) {
    const std::string prompt =
        std::string("Enter the percent by which you wish to change ") + name + ". ";
    for (;;) {
        float percent = con.readNumber(prompt);
        if (percent >= -100.0f && percent <= 100.0f) return percent;
        con.printText("", true);
        con.printText("Please enter a percent between -100 and 100. ", true);
    }
}

void changeParameter(console::Console& con, ForecastRun& run, Choice choice) {
    if (!run.hintShown) {
        writeLines(con, {"Enter percentage changes as a number between -100 and +100. ", ""});
        run.hintShown = true;
    }
    BassParams& p = run.explorerParams;
    if (choice == Choice::ChangeM) p.M = changedBy(p.M, askPercent(con, 'M'));
    if (choice == Choice::ChangeP) p.P = changedBy(p.P, askPercent(con, 'P'));
    if (choice == Choice::ChangeQ) p.Q = changedBy(p.Q, askPercent(con, 'Q'));
}

SalesChart explorerChart(const ForecastRun& run) {
    SalesChart chart;
    chart.steps = &explorerSteps();
    const auto& actual = run.scenarioPath.S;
    const auto& mine = run.explorerPath.S;
    chart.scaleValues.assign(actual.begin() + 1, actual.end());
    chart.scaleValues.insert(chart.scaleValues.end(), mine.begin() + 1, mine.end());
    chart.first.assign(actual.begin() + 1, actual.begin() + 15);
    chart.second.assign(mine.begin() + 1, mine.begin() + 15);
    chart.splitSharedCells = true;
    const BassParams& p = run.explorerParams;
    chart.legend = {
        {Series::Second, 3, 60, console::repeatChar(2, 176) + " FORECASTS FOR", {}, 0},
        {Series::Second, 4, 63, "M =", "####.#_M_M", p.M},
        {Series::Second, 5, 63, "P = ", "###.###", p.P},
        {Series::Second, 6, 63, "Q =", "####.###", p.Q},
        {Series::First, 1, 60, console::repeatChar(2, 219) + " ACTUAL SALES", {}, 0},
    };
    chart.resetAfter = true;
    return chart;
}

void plot(console::Console& con, ForecastRun& run) {
    run.explorerPath = runBassModel(run.explorerParams);
    drawSalesChart(con, run, explorerChart(run));
}

}  // namespace

float changedBy(float X, float percent) {
    float scaled = (100.0f + percent) * X;
    if (std::isfinite(scaled) && std::fabs(scaled) <= console::kNumberMax) {
        return withinRange(scaled / 100.0f);
    }
    // Only near the top of the range: divide first so the change still applies, then hold
    // the result at the largest number.
    return withinRange((X / 100.0f) * (100.0f + percent));
}

void showExplorerIntroduction(console::Console& con, ForecastRun& run) {
    con.clearScreen();
    writeLines(con,
               {
                   "     You will now see how the forecasts of the Bass Model change with the",
                   "values of its parameters.  In part 1 of this simulation the sales were based",
                   "on the following values:",
                   "",
               });
    writeValueLine(con, "          M =", "####.#_M_M", run.scenarioParams.M);
    writeValueLine(con, "          P =", "####.###", run.scenarioParams.P);
    writeValueLine(con, "          Q =", "####.###", run.scenarioParams.Q);
    writeLines(
        con, {
                 "",
                 "     A menu will let you change each of these parameters by as much as +/-100%.",
                 "You may make as many changes as you like; then choose menu option 5 to plot",
                 "their impact on the sales.  You may change and plot as often as you wish.",
                 "When you feel that you understand the implications of the parameters, choose",
                 "menu option 6 for a summary of the exercise and the way back to the main",
                 "menu.",
             });
    pauseAt(con, 23, "HIT ENTER WHEN READY.  ");
}

void runExplorer(console::Console& con, ForecastRun& run) {
    run.explorerParams = run.scenarioParams;
    for (;;) {
        con.clearScreen();
        if (run.explorerParams.M <= 0.0f) run.explorerParams.M = kSmallestM;
        writeMenu(con, run.explorerParams);
        Choice choice = askMenu(con);
        switch (choice) {
            case Choice::ChangeM:
            case Choice::ChangeP:
            case Choice::ChangeQ:
                changeParameter(con, run, choice);
                break;
            case Choice::Reset:
                run.explorerParams = run.scenarioParams;
                break;
            case Choice::Plot:
                plot(con, run);
                break;
            case Choice::Quit:
                return;
        }
    }
}

}  // namespace forecast
