// The table of all tries, the best strategy behind it, and the dated report "NP-SUM".
#include <cstdio>

#include "conlab/conlab.h"
#include "conlab/layout.h"

namespace conlab {

namespace {

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// mm-dd-yyyy and hh:mm:ss on the 24-hour clock.
std::string reportDate(const console::WallClock& now) {
    char year[16];
    std::snprintf(year, sizeof year, "%04d", now.year);
    return twoDigits(now.month) + "-" + twoDigits(now.day) + "-" + year;
}

std::string reportTime(const console::WallClock& now) {
    return twoDigits(now.hour) + ":" + twoDigits(now.minute) + ":" + twoDigits(now.second);
}

}  // namespace

// S is not offered here, but shows the table again as it does after the best strategy.
Step showSummaryTable(console::Console& con, const ConlabRun& run) {
    con.clearScreen();
    con.printText(kTableHeading, true);
    con.printText("", true);
    for (int i = 1; i <= run.conceptCount; ++i)
        writeTryRow(Out{con}, i, run.conceptLog[static_cast<size_t>(i)]);
    con.printText("", true);
    const std::string answer =
        con.readText("ENTER = RETURN TO PROFIT ANALYSIS, B = REVIEW ANALYSIS OF BEST STRATEGY. ");
    if (console::isAnswer(answer, 'B')) return Step::BestStrategy;
    if (console::isAnswer(answer, 'S')) return Step::SummaryTable;
    return Step::Result;
}

void writeSummaryReport(console::Console& con, ConlabRun& run) {
    const Out file{con, kSummaryFile, true};
    const console::WallClock now = con.timeOfDay();
    file.text("DATE = " + reportDate(now) + " TIME = " + reportTime(now) + " FOR ");
    file.text(run.playerName, true);
    file.text("", true);
    file.text("PART 1 : POSITIONING STRATEGY", true);
    file.text("", true);
    file.text(kTableHeading, true);
    file.text("", true);
    for (int i = 1; i <= run.conceptCount; ++i)
        writeTryRow(file, i, run.conceptLog[static_cast<size_t>(i)]);
    file.text("", true);
    writeBestPosition(con, run);
}

void writeBestPosition(console::Console& con, ConlabRun& run) {
    const Out file{con, kSummaryFile, true};
    con.clearScreen();
    const Analysis a = bestTryAnalysis(run.bestTry);
    writePositionAndShares(file, "BEST POSITION OF ", run.playerName, a);
    file.text("", true);
    writePriceAndCosts(file, run.playerName, a);
    file.text("", true);
    writeProfitLine(file, run.playerName, a.profit);
    file.text("", true);
}

}  // namespace conlab
