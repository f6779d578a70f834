// The demand and market-share screens, the choice of a screen by number, and the review menu.
#include "conlab/conlab.h"
#include "conlab/screens.h"

namespace conlab {

namespace {

void showDemand(console::Console& con, const ConlabRun& run) {
    const bool colour = run.colourDisplay;
    con.clearScreen();
    printLines(con,
               {
                   "DEMAND",
                   "",
                   "    The market for industrial robots has 1,000,000 potential customers.  Each",
                   "customer makes his own tradeoff between POWER and EASE OF USE, and the",
                   "histogram of these tradeoffs is flat, or uniformly distributed.  That is:",
                   "",
               });
    if (colour) con.setColours(run.colours.frame);
    con.printText("CUSTOMER TRADEOFFS", true);
    for (int row = 8; row <= 19; ++row) {
        con.setCursor(row, 3);
        con.printText(console::charString(179));
        con.setCursor(row, 67);
        con.printText(console::charString(179));
    }
    con.setCursor(20, 3);
    con.printText(console::charString(192) + console::repeatChar(63, 196) +
                  console::charString(217));
    con.setCursor(22, 1);
    con.printText("  EASE OF USE                                                 POWER");
    if (colour) con.setColours(run.colours.plot);
    con.setCursor(11, 4);
    con.printText(console::repeatChar(63, 220));
    con.setColours(run.colours.normal);
    con.setCursor(24, 1);
    con.readText("HIT ENTER WHEN READY.");
}

bool isMenuChoice(float n) {
    return n == -1.0f || n == 1.0f || n == 2.0f || n == 3.0f || n == 4.0f || n == 5.0f || n == 6.0f;
}

}  // namespace

// The shares and prices are the instruction text's own figures, not computed.
void showSharesAndPrices(console::Console& con) {
    con.clearScreen();
    printLines(con, {
                        "MARKET SHARES",
                        "",
                        "As implied by the histogram of tradeoffs, the current market shares are:",
                        "",
                        "    KYBERNATA       24.2%",
                        "    ROCON           31.5%",
                        "    D,ODUZO         44.2%",
                        "",
                        "",
                        "PRICES",
                        "",
                        "Current prices are:",
                        "    KYBERNATA       $1000",
                        "    ROCON           $ 600",
                        "    D,ODUZO         $ 800",
                        "",
                        "",
                        "",
                    });
}

void showInstructionScreen(console::Console& con, const ConlabRun& run, int n) {
    switch (n) {
        case 1:
            showBonusScheme(con);
            break;
        case 2:
            showPerceptualMap(con, run, MapUse::InstructionScreen);
            break;
        case 3:
            showProductDesign(con);
            break;
        case 4:
            showPrototypesAndAdvertising(con);
            break;
        case 5:
            showDemand(con, run);
            break;
        case 6:
            showSharesAndPrices(con);
            con.readText("HIT ENTER WHEN READY. ");
            break;
        default:
            break;
    }
}

Step reviewInstructions(console::Console& con, const ConlabRun& run, Step opened) {
    con.clearScreen();
    printLines(con,
               {
                   "YOU MAY REVIEW ANY OR ALL OF THE INSTRUCTION SCREENS.  JUST ENTER THE NUMBER",
                   "OF THE INSTRUCTION SCREEN YOU WISH TO REVIEW.",
                   "",
                   "            1. BONUS SCHEME ",
                   "            2. PERCEPTUAL MAP",
                   "            3. PRODUCT DESIGN",
                   "            4. PROTOTYPE DEVELOPMENT and ADVERTISING",
                   "            5. DEMAND/TASTE DISTRIBUTION",
                   "            6. MARKET SHARES AND PRICES",
                   "",
               });
    float choice = con.readNumber("", true);
    while (!isMenuChoice(choice)) {
        con.printText("Please enter 1, 2, 3, 4, 5, or 6. ", true);
        choice = con.readNumber("", true);
    }
    // Only whole numbers 1 to 6 and -1 come through, so the conversion is exact; -1 shows
    // no screen.
    showInstructionScreen(con, run, static_cast<int>(choice));

    con.clearScreen();
    const std::string again =
        con.readText("DO YOU WANT TO REVIEW ANY OTHER INSTRUCTIONS (Y or N)?  Default = N.");
    if (console::isAnswer(again, 'Y')) return opened;
    return opened == Step::StartReview ? Step::NameEntry : Step::Result;
}

}  // namespace conlab
