// Forecast entry: the history and entry screen, the sales pattern table and its change menu.
#include <string>

#include "forecast/forecast.h"

namespace forecast {

namespace {

constexpr const char* kSalesMask = "####.#_M_M";
constexpr const char* kChangeQuestion =
    "Do you want to change any of your forecasts? (Y=yes, N=no) ";

void writeHistory(console::Console& con, const ForecastRun& run) {
    for (int t = 1; t <= 4; ++t)
        writeYearLine(con, 1981 + t, run.scenarioPath.S[static_cast<size_t>(t)]);
}

void showSalesPattern(console::Console& con, const ForecastRun& run) {
    con.clearScreen();
    writeLines(con, {"YOUR FORECASTS IMPLY THE FOLLOWING SALES PATTERN: ", "",
                     "          YEAR                  SALES", ""});
    writeHistory(con, run);
    for (int n = 1; n <= 6; ++n)
        writeYearLine(con, 1985 + n, run.forecasts[static_cast<size_t>(n)]);
    con.printText("", true);
}

void writeChangeMenu(console::Console& con) {
    writeLines(con,
               {"Enter the number corresponding to the year you wish to change:",
                "     1. 1986                  4. 1989", "     2. 1987                  5. 1990",
                "     3. 1988                  6. 1991",
                "     7. All forecasts         8. Reprint sales/forecast history"});
}

// Asks "? " until the answer rounds to 1..8.
int askChange(console::Console& con) {
    for (;;) {
        int choice = console::menuChoice(con.readNumber("", true), 1, 8);
        if (choice != 0) return choice;
        con.printText("Enter 1, 2, 3, 4, 5, 6, 7, or 8. ", true);
    }
}

// n is the year's number in the change menu, 1 to 6.
void changeOneForecast(console::Console& con, ForecastRun& run, int n) {
    con.printText("", true);
    con.printText("Enter forecast for");
    con.printNumber(static_cast<float>(1985 + n));
    con.printText(":");
    run.forecasts[static_cast<size_t>(n)] = con.readNumber(" ");
}

}  // namespace

void writeYearLine(console::Console& con, int year, float sales) {
    con.printText("          " + std::to_string(year) + "              ");
    con.printUsing(kSalesMask, sales, true);
}

void redrawSalesPattern(console::Console& con, const ForecastRun& run) {
    showSalesPattern(con, run);
    con.printText(kChangeQuestion);
}

void enterAllForecasts(console::Console& con, ForecastRun& run) {
    con.clearScreen();
    writeLines(con, {"THE SALES IN THE FIRST FOUR YEARS WERE:", "",
                     "          YEAR                  SALES", ""});
    writeHistory(con, run);
    writeLines(con,
               {"", "Now enter your forecasts for 1986 through 1991.  Enter your forecasts in"});
    con.printText("millions of units.  For example,");
    con.printUsing("####.#", run.scenarioPath.S[4]);
    con.printText(" .", true);
    con.printText("", true);
    for (int n = 1; n <= 6; ++n) {
        run.forecasts[static_cast<size_t>(n)] =
            con.readNumber("Enter your forecast for " + std::to_string(1985 + n) + ". ");
    }
}

void reviewForecasts(console::Console& con, ForecastRun& run) {
    for (;;) {
        showSalesPattern(con, run);
        std::string answer = con.readText(kChangeQuestion);
        if (!console::isAnswer(answer, 'Y')) return;
        writeChangeMenu(con);
        int choice = askChange(con);
        if (choice <= 6) {
            changeOneForecast(con, run, choice);
        } else if (choice == 7) {
            enterAllForecasts(con, run);
        }
        // Choice 8 only shows the table again.
    }
}

}  // namespace forecast
