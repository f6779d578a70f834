// The drill: four questions on the teaching model M = 51, P = .01, Q = .51, and the review offer.
#include <string>

#include "forecast/forecast.h"

namespace forecast {

namespace {

struct DrillQuestion {
    const char* prompt;  // empty: the "? " prompt alone
    float low;           // right when strictly between low and high
    float high;
    const char* right;  // the congratulation
    const char* offer;  // the question that offers the next one; null for the last
    const char* shown;  // the model value as the wrong-answer line shows it
    const char* workedSales;
    const char* workedTotal;
};

const DrillQuestion kQuestions[] = {
    {"", 0.74f, 0.78f,
     "Congratulations!  According to the model, sales in 1984 will be 0.76MM units.",
     "Do you want to try your hand a forecasting 1985 sales? (Y=yes, N=no) ", "0.76",
     "          S(1984) = .51  +  .50 * .51  - .01 * .51 * .51 = 0.762399 = 0.76",
     "          Y(1984) = 0  +  .51  +  .76  =  1.27"},
    {"Please enter your forecast for 1985 sales. ", 1.11f, 1.15f,
     "Congratulations!  According to the model, sales in 1985 will be 1.13MM units.",
     "Do you want to try your hand a forecasting 1986 sales? (Y=yes, N=no)", "1.13",
     "          S(1985) = .51  +  .50 * 1.27  - .01 * 1.27 * 1.27 = 1.128871 = 1.13",
     "          Y(1985) = 0  +  .51  +  .76  +  1.13  =  2.40"},
    {"Please enter your forecast for 1986 sales. ", 1.63f, 1.67f,
     "Congratulations!  According to the model, sales in 1986 will be 1.65MM units.",
     "Do you want to try your hand a forecasting 1987 sales? (Y=yes, N=no)", "1.65",
     "          S(1986) = .51  +  .50 * 2.40  - .01 * 2.40 * 2.40 = 1.6524 = 1.65",
     "          Y(1986) = 0  +  .51  +  .76  +  1.13  +  1.65  =  4.05"},
    {"Please enter your forecast for 1987 sales. ", 2.35f, 2.39f,
     "Congratulations!  According to the model, sales in 1987 will be 2.37MM units.", nullptr,
     "2.37", "          S(1987) = .51  +  .50 * 4.05  - .01 * 4.05 * 4.05 = 2.370975 = 2.37",
     "          Y(1987) = 0  +  .51  +  .76  +  1.13  +  1.65  +  2.37=  6.42"},
};

void showDrillScreen(console::Console& con) {
    con.clearScreen();
    writeLines(con,
               {
                   "     The model will now be used to forecast a sales history.  Suppose there",
                   "were no sales in 1982, so that S(1982) = 0 and Y(1982) = 0.  Then, according",
                   "to the equation,",
                   "",
                   "          S(1983) = .51 + .50 * Y(1982) - .01 * Y(1982) * Y(1982)",
                   "",
                   "          S(1983) = .51 + .50 * 0  - .01 * 0 * 0  = .51MM units",
                   "",
                   "          Y(1983) =  S(1982) + S(1983) = 0  +  .51  = .51MM units",
                   "",
                   "     You are now asked to use the model to forecast the sales in 1984.  Enter",
                   "this value as a decimal number, e.g.,.51. ",
                   "",
               });
}

void showWorking(console::Console& con, const DrillQuestion& q, float answer) {
    con.printText(std::string("Good try, but forecast sales are ") + q.shown + "MM units, not ");
    con.printUsing("##.##_M_M", answer);
    con.printText(" units.  That is:", true);
    writeLines(con, {"", q.workedSales, "", q.workedTotal});
}

// An empty line, the offer to go through the explanation and the drill again, and "? ".
bool offerReview(console::Console& con) {
    writeLines(
        con, {
                 "",
                 "     If you would like to review the description of the Bass Model and try more",
                 "forecasting, enter   Y   in response to the prompt.  Otherwise we will continue",
                 "with the next phase of the exercise.",
                 "",
             });
    return console::isAnswer(con.readText("", true), 'Y');
}

}  // namespace

bool runDrill(console::Console& con) {
    showDrillScreen(con);
    for (const DrillQuestion& q : kQuestions) {
        if (*q.prompt != '\0') con.printText("", true);
        float answer = con.readNumber(q.prompt, *q.prompt == '\0');
        con.printText("", true);
        if (answer > q.low && answer < q.high) {
            con.printText(q.right, true);
            if (q.offer == nullptr) {
                con.printText("", true);
                con.readText("HIT ENTER WHEN READY. ");
                return false;
            }
            if (!console::isAnswer(con.readText(q.offer), 'Y')) return false;
        } else {
            showWorking(con, q, answer);
            if (q.offer == nullptr) return offerReview(con);
        }
    }
    return false;
}

}  // namespace forecast
