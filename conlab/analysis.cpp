// The result screens: the profit analysis of the current concept and of the best try.
#include "conlab/conlab.h"
#include "conlab/layout.h"

namespace conlab {

namespace {

// Lines 18 to 20 and the tune after the profit.
void showProfit(console::Console& con, const std::string& name, float profit, int colour,
                int normal) {
    con.printText("", true);
    con.printText("", true);
    con.setColours(colour);
    writeProfitLine(Out{con}, name, profit);
    con.playTune("A");
    con.setColours(normal);
    con.printText("", true);
    con.printText("", true);
    con.printText("", true);
}

}  // namespace

void showProfitAnalysis(console::Console& con, ConlabRun& run) {
    const ConceptTry& entry = run.conceptLog[static_cast<size_t>(run.conceptCount)];
    const MarketProduct& product = run.productTable[kPlayer];
    Analysis a;
    a.plannedEaseOfUse = entry.easeOfUse;
    a.plannedPower = entry.power;
    a.easePerThousand = product.easeOfUse / product.priceThousands;
    a.powerPerThousand = product.power / product.priceThousands;
    a.shares = run.marketShares;

    con.clearScreen();
    writePositionAndShares(Out{con}, "POSITION OF ", run.playerName, a);
    con.printText("", true);
    evaluateConcept(run);
    a.priceThousands = product.priceThousands;
    a.unitCost = entry.unitCost;
    a.extraCost = run.extraCost;
    writePriceAndCosts(Out{con}, run.playerName, a);
    showProfit(con, run.playerName, entry.profit, run.colours.blinking, run.colours.normal);
    con.readText("HIT ENTER TO CONTINUE.  ");
}

Step showBestStrategy(console::Console& con, ConlabRun& run) {
    const Analysis a = bestTryAnalysis(run.bestTry);
    con.clearScreen();
    writePositionAndShares(Out{con}, "POSITION OF ", run.playerName, a);
    con.printText("", true);
    writePriceAndCosts(Out{con}, run.playerName, a);
    showProfit(con, run.playerName, a.profit, run.colours.normal, run.colours.normal);
    const std::string answer =
        con.readText("ENTER = REVIEW CURRENT PROFIT ANALYSIS,  S = REVIEW SUMMARY. ");
    return console::isAnswer(answer, 'S') ? Step::SummaryTable : Step::Result;
}

}  // namespace conlab
