// The run of conlab: one loop over its states, from start-up to the hand-over to "DESIGN".
#include "conlab/conlab.h"

namespace conlab {

namespace {

constexpr console::File kSummaryFile{1};
constexpr console::File kHandOffFile{2};
constexpr int kBackground = 5;  // on a colour display, the whole run

void setRunColours(console::Console& con, const ConlabRun& run) {
    if (run.colourDisplay) con.setColours(run.colours.normal, kBackground, kBackground);
}

Step startUp(console::Console& con, ConlabRun& run) {
    run.displayType = con.readDisplayType();
    run.colourDisplay = run.displayType == 1.0f;
    run.colours = console::chooseColourScheme(console::ProgramKind::Conlab, run.displayType);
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

Step firstPass(console::Console& con, ConlabRun& run) {
    showInstructionScreen(con, run, 1);
    showMapIntroduction(con);
    for (int n = 2; n <= 6; ++n) showInstructionScreen(con, run, n);
    return console::isAnswer(run.startAnswer, 'R') ? Step::ReviewMenu : Step::NameEntry;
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

Step map(console::Console& con, ConlabRun& run) {
    showPerceptualMap(con, run);
    return Step::CommandPrompt;
}

}  // namespace

Step runCommandPrompt(console::Console& con, ConlabRun& run) {
    run.commandAnswer =
        con.readText("ENTER=TEST ANOTHER CONCEPT, Q=QUIT, H=HELP, P=PROFIT ANALYSIS, S=SUMMARY. ");
    const std::string& a = run.commandAnswer;
    if (console::isAnswer(a, 'Q')) return Step::Quit;
    if (console::isAnswer(a, 'P')) return Step::Result;
    if (console::isAnswer(a, 'H')) return Step::ReviewMenu;
    if (console::isAnswer(a, 'S')) return Step::SummaryTable;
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
    for (;;) {
        switch (step) {
            case Step::StartUp:
                step = startUp(con, run);
                break;
            case Step::Title:
                step = title(con, run);
                break;
            case Step::FirstPass:
                step = firstPass(con, run);
                break;
            case Step::ReviewMenu:
                step = reviewInstructions(con, run);
                break;
            case Step::ReviewQuestion:
                step = askForOtherReview(con, run);
                break;
            case Step::NameEntry:
                step = nameEntry(con, run);
                break;
            case Step::ConceptTest:
                step = conceptTest(con, run);
                break;
            case Step::Result:
                step = result(con, run);
                break;
            case Step::Map:
                step = map(con, run);
                break;
            case Step::CommandPrompt:
                step = runCommandPrompt(con, run);
                break;
            case Step::SummaryTable:
                step = showSummaryTable(con, run);
                break;
            case Step::Quit:
                quitAndHandOff(con, run);
        }
    }
}

}  // namespace conlab
