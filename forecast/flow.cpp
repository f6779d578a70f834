// The run of forecast: one loop over its steps, from start-up to the hand-over to "MENU1".
#include "forecast/forecast.h"

namespace forecast {

namespace {

// The steps of a run: each shows its screens and returns the step that follows, and one loop
// moves between them.
enum class Step {
    StartUp,
    Title,
    Name,
    Introduction,
    Forecasts,
    Comparison,
    Tutorial,
    ExplorerIntroduction,
    Explorer,
    Closing,
    HandOver,
};

Step startUp(console::Console& con, ForecastRun& run) {
    run.displayType = con.readDisplayType();
    run.colours = chooseColourScheme(run.displayType);
    con.seedFromClock();
    run.scenarioParams = drawScenario(con);
    run.tutorialParams = kTutorialParams;
    return Step::Title;
}

Step showTitle(console::Console& con, ForecastRun& run) {
    con.setScreenWidth(40);
    if (colourDisplay(run)) con.setColours(run.colours.normal, 0, 0);
    con.clearScreen();
    writeLines(con, {"", "", "           VIDELUNA", "", "", ""});
    con.setColours(run.colours.blinking);
    con.printText("         LIFE CYCLE FORECASTING", true);
    con.setColours(run.colours.normal);
    writeEmptyLines(con, 7);
    writeLines(con,
               {"     A simulation of life cycle sales", "     forecasting with the Bass Model",
                "      Version 1.1  July 25, 1987", "      for courses in marketing"});
    con.playTune("a");
    writeEmptyLines(con, 5);
    if (console::isAnswer(con.readText("Hit enter when ready.   "), 'K')) {
        run.exampleMode = true;
        run.scenarioParams = kExampleParams;
    }
    return Step::Name;
}

Step askName(console::Console& con, ForecastRun& run) {
    con.clearScreen();
    run.studentName = con.readText("Please enter your name. ");
    con.setScreenWidth(80);
    con.clearScreen();
    con.setColours(run.colours.normal);
    run.scenarioPath = runBassModel(run.scenarioParams);
    return run.exampleMode ? Step::Forecasts : Step::Introduction;
}

Step showIntroduction(console::Console& con) {
    writeLines(con,
               {
                   "A CHALLENGE!",
                   "",
                   "     Managing a product through its life cycle takes many skills, and one of",
                   "the most important is skill at forecasting the product's sales.  This exercise",
                   "lets you practise that skill.",
                   "",
                   "     In this simulation you are asked to forecast the sales of a new VIDELUNA",
                   "product.  It is a durable product, sold through distributors for use in the",
                   "home.  First you will be given the sales history of its first four years and",
                   "asked for your forecasts of its sales in the next six years.  Then your",
                   "forecasts will be compared with the actual sales, and both will be plotted so",
                   "that you can see how well you did.",
                   "",
                   "     Next a simple forecasting model will be introduced, and you will use it",
                   "for some simple forecasting of your own to practise the arithmetic of the",
                   "model.",
                   "",
                   "     Finally you will be able to vary the parameters of the model and plot",
                   "their impact on the sales, so that you come to understand the implications",
                   "of the model.",
                   "",
                   "",
               });
    con.readText("Hit enter when you are ready to begin.  ");
    return Step::Forecasts;
}

Step runForecastEntry(console::Console& con, ForecastRun& run) {
    enterAllForecasts(con, run);
    reviewForecasts(con, run);
    return Step::Comparison;
}

Step runComparison(console::Console& con, ForecastRun& run) {
    showComparison(con, run);
    return run.exampleMode ? Step::Explorer : Step::Tutorial;
}

Step showClosing(console::Console& con) {
    con.clearScreen();
    writeLines(con,
               {
                   "     You have completed the life cycle simulation.  You should now know the",
                   "Bass Model, a simple model for forecasting the sales of a product over its",
                   "life cycle.  Managers have built on this model to include more phenomena, for",
                   "example by letting each of its parameters depend on marketing strategies such",
                   "as advertising, price, product improvement or competition.",
                   "",
                   "     Every run of this simulation chooses new initial values of M, P and Q.",
                   "For more practice, return to the main menu and choose the life cycle",
                   "simulation again.",
                   "",
               });
    pauseAt(con, 23, "HIT ENTER TO RETURN TO THE MAIN MENU. ");
    return Step::HandOver;
}

Step runStep(Step step, console::Console& con, ForecastRun& run) {
    switch (step) {
        case Step::StartUp:
            return startUp(con, run);
        case Step::Title:
            return showTitle(con, run);
        case Step::Name:
            return askName(con, run);
        case Step::Introduction:
            return showIntroduction(con);
        case Step::Forecasts:
            return runForecastEntry(con, run);
        case Step::Comparison:
            return runComparison(con, run);
        case Step::Tutorial:
            runTutorial(con, run);
            return Step::ExplorerIntroduction;
        case Step::ExplorerIntroduction:
            showExplorerIntroduction(con, run);
            return Step::Explorer;
        case Step::Explorer:
            runExplorer(con, run);
            return Step::Closing;
        case Step::Closing:
            return showClosing(con);
        case Step::HandOver:
            break;
    }
    return Step::HandOver;
}

}  // namespace

ColourScheme chooseColourScheme(float displayType) {
    if (console::isColourDisplay(displayType)) return ColourScheme{13, 29, 10, 9};
    return ColourScheme{7, 23, 7, 7};
}

void runForecast(console::Console& con) {
    ForecastRun run;
    Step step = Step::StartUp;
    while (step != Step::HandOver) step = runStep(step, con, run);
    con.startProgram("MENU1");
}

}  // namespace forecast
