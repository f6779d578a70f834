// The guided tutorial of the Bass Model: its explanation screens and, after the drill, the
// chart of the teaching model.
#include "forecast/chart.h"
#include "forecast/forecast.h"

namespace forecast {

namespace {

void showOpening(console::Console& con) {
    con.clearScreen();
    writeLines(con,
               {
                   "     How well did you do?  Some managers forecast quite well from only a few",
                   "years of sales history; others find that they can improve with practice.  You",
                   "may run this simulation as often as you wish for more practice, and each run",
                   "gives you a different forecasting problem.",
                   "",
                   "     We will now study a simple forecasting model, sometimes known as the Bass",
                   "Model.  It includes two phenomena that affect the sales of durable products:",
                   "market saturation and diffusion.  Once you understand the basic model, further",
                   "phenomena can be added to it to make it more elaborate and more applicable to",
                   "your own situation as a manager.  Let us begin with the parameters of the",
                   "model.",
               });
    pauseAt(con, 23, "HIT ENTER WHEN READY.  ");
}

void showParameters(console::Console& con, const ForecastRun& run) {
    con.clearScreen();
    writeLines(con,
               {
                   "     The Bass Model has three parameters that capture the phenomena it models.",
                   "The first, M, measures the total market potential: the total sales of the",
                   "product over its whole lifetime.  For the product whose sales you forecast in",
               });
    con.printText("the first part of this simulation, the market potential, M, was ");
    con.printUsing("###.#_M_M", run.scenarioParams.M);
    con.printText(" units.", true);
    writeLines(con,
               {
                   "",
                   "     The second parameter, P, measures the effect on sales of the innovators:",
                   "customers who buy the product because the innovation suits their needs,",
                   "without consulting their peers or waiting to see how others fare with it.",
                   "P is the rate at which they purchase the product.",
                   "",
                   "     The last parameter, Q, measures the effect of the customers who are not",
                   "innovators.  These customers are influenced by their peers, the earlier",
                   "buyers, and Q measures the extent of that influence.",
                   "",
                   "     The sales reported in part 1 were based on the following values of the",
                   "parameters:",
                   "",
               });
    writeValueLine(con, "          M =", "####.#_M_M", run.scenarioParams.M);
    writeValueLine(con, "          P =", "####.###", run.scenarioParams.P);
    writeValueLine(con, "          Q =", "####.###", run.scenarioParams.Q);
    pauseAt(con, 24, "HIT ENTER WHEN READY. ");
}

void showDefinitions(console::Console& con) {
    con.clearScreen();
    writeLines(con,
               {
                   "     To present the model we will make the following definitions:",
                   "",
                   "          S(t) = the sales in year t",
                   "          Y(t) = the total sales up to and including year t",
                   "",
                   "     For example, if sales were 0 in 1982, 10MM in 1983 and 30MM in 1984, then",
                   "          S(1982) = 0,  S(1983) = 10MM,  S(1984) = 30MM,  and",
                   "          Y(1982) = S(1982) = 0",
                   "          Y(1983) = S(1982) + S(1983) = 10MM",
                   "          Y(1984) = S(1982) + S(1983) + S(1984) = 40MM",
                   "",
                   "     The first phenomenon is market saturation.  If the total potential is M",
                   "sales and Y(t) units have already been sold by year t, then M - Y(t) units are",
                   "left to sell.",
                   "",
                   "     The second phenomenon is diffusion.  The sales in a year come from two",
                   "groups of customers, innovators and other customers.  By definition the",
                   "innovators buy at the rate P.  The other customers buy at a rate of Q times",
                   "the share of the potential market that has already bought, Q*(Y(t)/M).  So",
                   "the rate of sales in a year is",
                   "",
                   "          rate of sales = P  +  Q * ( Y(t)/M )",
               });
    pauseAt(con, 24, "HIT ENTER WHEN READY. ");
}

void showFormula(console::Console& con) {
    con.clearScreen();
    writeLines(
        con, {
                 "     Now the two parts are put together.  A year's sales are the potential that",
                 "is yet to sell, M - Y(t), times that year's rate of sales, P + Q*(Y(t)/M).  In",
                 "symbols,",
                 "",
                 "          S(t) = [ P  +  Q * ( Y(t)/M ) ]  *  ( M  -  Y(t) )",
                 "",
                 "This is the basic Bass Model.",
                 "",
                 "     In practice a manager forecasts next year's sales from the sales history",
                 "up to and including this year, so a discrete analog of the model is used: it",
                 "replaces Y(t) by Y(t-1).  This substitution and a little algebra give the",
                 "model in the form in which major corporations use it to forecast sales:",
                 "",
                 "          S(t) = P*M  +  ( Q  -  P ) * Y(t-1)  -  (Q/M) * Y(t-1) * Y(t-1)",
                 "",
                 "",
                 "",
                 "For example, if M = 51 MM, P = .01, and Q = .51, the model predicts:",
                 "",
                 "          S(t) = .51  +  .50 * Y(t-1)  - .01 * Y(t-1) * Y(t-1)",
             });
    pauseAt(con, 24, "HIT ENTER WHEN READY. ");
}

SalesChart modelChart(const ForecastRun& run) {
    SalesChart chart;
    chart.steps = &modelSteps();
    const auto& S = run.tutorialPath.S;
    chart.scaleValues.assign(S.begin() + 1, S.end());
    // The teaching model is shown a year later: its index 0 (no sales) is 1982.
    chart.first.assign(S.begin(), S.begin() + 14);
    chart.legend = {
        {Series::First, 1, 60, console::repeatChar(2, 219) + " FORECASTS", {}, 0},
        {Series::First, 2, 63, "BASED ON MODEL", {}, 0},
    };
    return chart;
}

}  // namespace

void runTutorial(console::Console& con, ForecastRun& run) {
    showOpening(con);
    bool again = true;
    while (again) {
        showParameters(con, run);
        showDefinitions(con);
        showFormula(con);
        again = runDrill(con);
    }
    run.tutorialPath = runBassModel(run.tutorialParams);
    drawSalesChart(con, run, modelChart(run));
}

}  // namespace forecast
