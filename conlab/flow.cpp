// The run of conlab: one loop over its steps, from start-up to the hand-over to "DESIGN".
#include "conlab/conlab.h"
#include "conlab/screens.h"

namespace conlab {

namespace {

constexpr console::File kHandOffFile{2};
constexpr int kBackground = 5;  // on a colour display, the whole run

void setRunColours(console::Console& con, const ConlabRun& run) {
    if (run.colourDisplay) con.setColours(run.colours.normal, kBackground, kBackground);
}

Step startUp(console::Console& con, ConlabRun& run) {
    run.displayType = con.readDisplayType();
    run.colourDisplay = console::isColourDisplay(run.displayType);
    run.colours = chooseColourScheme(run.displayType);
    // Both files stay open, empty, until the quit sequence fills them.
    con.openOutput("NP-SUM", kSummaryFile);
    con.openOutput("NP-DATA", kHandOffFile);
    initProductTable(run);
    return Step::Title;
}

Step title(console::Console& con, ConlabRun& run) {
    con.setScreenWidth(40);
    setRunColours(con, run);
    con.clearScreen();
    showTitleScreen(con, run);
    con.setScreenWidth(80);
    setRunColours(con, run);
    return Step::FirstPass;
}

Step firstPass(console::Console& con, const ConlabRun& run) {
    showInstructionScreen(con, run, 1);
    showMapIntroduction(con);
    for (int n = 2; n <= 5; ++n) showInstructionScreen(con, run, n);
    // Screen 6 ends the first pass with the offer of the review menu.
    showSharesAndPrices(con);
    const std::string startAnswer =
        con.readText("HIT ENTER TO BEGIN OR R TO REVIEW INSTRUCTIONS. ");
    return console::isAnswer(startAnswer, 'R') ? Step::StartReview : Step::NameEntry;
}

// A name may hold neither a comma nor a double quote: the hand-off record quotes the name
// without escaping, so a quote inside it would end the text early for the next program.
std::string readPlayerName(console::Console& con) {
    for (;;) {
        std::string name = con.readText("PLEASE ENTER YOUR NAME.   ");
        if (name.find('"') == std::string::npos) return name;
        con.printText("?Redo from start", true);
    }
}

Step nameEntry(console::Console& con, ConlabRun& run) {
    con.clearScreen();
    con.playTune("A");
    run.playerName = readPlayerName(con);
    if (run.playerName.empty()) run.playerName = "CONLAB";
    con.printText("", true);
    run.productTag = run.playerName.substr(0, 8);
    run.productTable[kPlayer].name = run.productTag;
    run.conceptCount = 0;
    run.bestTry.profit = -1000.0f;
    run.conceptLog[0].price = 1000.0f;
    return Step::ConceptTest;
}

Step conceptTest(console::Console& con, ConlabRun& run) {
    run.conceptCount += 1;
    testConcept(con, run);
    computeMarketShares(run);
    return Step::Result;
}

Step result(console::Console& con, ConlabRun& run) {
    showProfitAnalysis(con, run);
    return Step::Map;
}

Step map(console::Console& con, const ConlabRun& run) {
    showPerceptualMap(con, run, MapUse::ConceptCycle);
    return Step::CommandPrompt;
}

Step runStep(Step step, console::Console& con, ConlabRun& run) {
    switch (step) {
        case Step::StartUp:
            return startUp(con, run);
        case Step::Title:
            return title(con, run);
        case Step::FirstPass:
            return firstPass(con, run);
        case Step::StartReview:
        case Step::PromptReview:
            return reviewInstructions(con, run, step);
        case Step::NameEntry:
            return nameEntry(con, run);
        case Step::ConceptTest:
            return conceptTest(con, run);
        case Step::Result:
            return result(con, run);
        case Step::Map:
            return map(con, run);
        case Step::CommandPrompt:
            return runCommandPrompt(con, run);
        case Step::SummaryTable:
            return showSummaryTable(con, run);
        case Step::BestStrategy:
            return showBestStrategy(con, run);
        case Step::Quit:
            break;
    }
    return Step::Quit;
}

}  // namespace

ColourScheme chooseColourScheme(float displayType) {
    if (console::isColourDisplay(displayType)) return ColourScheme{11, 27, 15, 10};
    return ColourScheme{7, 23, 7, 7};
}

Step runCommandPrompt(console::Console& con, const ConlabRun& run) {
    const std::string commandAnswer =
        con.readText("ENTER=TEST ANOTHER CONCEPT, Q=QUIT, H=HELP, P=PROFIT ANALYSIS, S=SUMMARY. ");
    if (console::isAnswer(commandAnswer, 'Q')) return Step::Quit;
    if (console::isAnswer(commandAnswer, 'P')) return Step::Result;
    if (console::isAnswer(commandAnswer, 'H')) return Step::PromptReview;
    if (console::isAnswer(commandAnswer, 'S')) return Step::SummaryTable;
    if (run.conceptCount >= kConceptLimit) return Step::Quit;
    con.clearScreen();
    return Step::ConceptTest;
}

void quitAndHandOff(console::Console& con, ConlabRun& run) {
    const BestTry& best = run.bestTry;
    con.writeRecord(kHandOffFile,
                    {run.displayType, best.easeOfUse, best.power, best.shares[kPlayer],
                     best.unitCost, best.profit, run.playerName, 1.0f});
    con.closeFile(kHandOffFile);
    writeSummaryReport(con, run);
    con.startProgram("DESIGN");
}

void runConlab(console::Console& con) {
    ConlabRun run;
    Step step = Step::StartUp;
    while (step != Step::Quit) step = runStep(step, con, run);
    quitAndHandOff(con, run);
}

}  // namespace conlab
