// The title screen and the prose instruction screens (bonus, map intro, design, costs).
#include <initializer_list>

#include "conlab/conlab.h"
#include "conlab/screens.h"

namespace conlab {

void printLines(console::Console& con, std::initializer_list<const char*> lines) {
    for (const char* line : lines) con.printText(line, true);
}

void showTitleScreen(console::Console& con, const ConlabRun& run) {
    printLines(con, {"", "", "            K Y B E R N A T A", "", "  ", ""});
    con.setColours(run.colours.blinking);
    con.printText("         NEW PRODUCT DEVELOPMENT", true);
    con.setColours(run.colours.normal);
    printLines(con, {"", "", "", "", "", ""});
    printLines(con,
               {"       CONCEPT TESTING LABORATORY", "   A simulation of product positioning",
                "      Version 1.1  July 23, 1987", "    for courses in marketing management"});
    con.playTune("A");
    printLines(con, {"", "", "", "", "", ""});
    con.readText("Hit enter when ready to begin.   ");
}

void showBonusScheme(console::Console& con) {
    con.clearScreen();
    printLines(con,
               {
                   "CONGRATULATIONS!!!",
                   "",
                   "     Because of your promise as a manager with strong marketing skills, a",
                   "venture capital firm has offered you the chance to build a new firm that will",
                   "design and market industrial robots.  The market for industrial robots is very",
                   "competitive.  To keep the confidence of the venture capital firm you must",
                   "develop a product concept and a marketing plan that promise at least $100 MM",
                   "in profit.  If you can, the firm will invest $35MM in your venture in return",
                   "for 49% of the stock.  An incentive clause offers you 60% of the stock instead",
                   "for a product concept and marketing plan that promise $150 MM in profit.  The",
                   "more profit your plan promises, the larger your part of the new firm.",
                   "",
                   "     Three firms dominate the market: KYBERNATA, ROCON and D,ODUZO.  KYBERNATA",
                   "is the leader in versatile, capable and useful industrial robots.  ROCON's",
                   "robots are almost as powerful as KYBERNATA's, but easier to program and use.",
                   "D,ODUZO's robots are much less powerful, but extremely easy to use.  Your",
                   "product will compete with all three.",
                   "",
                   "",
               });
    con.readText("HIT ENTER WHEN YOU ARE READY FOR MORE INSTRUCTIONS.");
}

void showMapIntroduction(console::Console& con) {
    con.clearScreen();
    printLines(con,
               {
                   "     The venture capital firm has already commissioned a positioning study of",
                   "the market.  Its perceptual dimensions are EASE OF USE/$000 and POWER/$000.",
                   "On the map that follows, the numerical positions of KYBERNATA, ROCON and",
                   "D,ODUZO, in units per $1000, are given in parentheses behind each product.",
                   "",
                   "",
                   "",
               });
    con.readText("HIT ENTER TO SEE THE PERCEPTUAL MAP. ");
}

void showProductDesign(console::Console& con) {
    con.clearScreen();
    printLines(con,
               {
                   "     The goal of this simulation is to develop a new product strategy that",
                   "promises the largest profit.  The simulation has two parts.  In the first part",
                   "you choose the POWER, the EASE OF USE and the price of your new product.  The",
                   "computer then chooses the product design that achieves your target POWER and",
                   "EASE OF USE most profitably, and from that design it calculates the position,",
                   "the unit cost, the market share and the profit of your product.",
                   "     In the second part of the simulation you will be asked to develop the",
                   "most profitable product design yourself.",
                   "",
               });
    con.readText("HIT ENTER WHEN READY.");
    printLines(con,
               {
                   "",
                   "PRODUCT DESIGN",
                   "",
                   "     Your product's position is a direct result of these product features:",
                   "             * software for robotic control",
                   "             * electro-mechanical hardware",
                   "             * information processing hardware",
                   "The exact cost structure, and how the product features affect POWER and EASE",
                   "OF USE, will be given in the second part of the simulation.  For now you may",
                   "assume decreasing marginal returns for investments in POWER and EASE OF USE:",
                   "for example, 4 units of POWER cost more than twice as much as 2 units of",
                   "POWER.",
                   "",
               });
    con.readText("HIT ENTER WHEN READY.");
}

void showPrototypesAndAdvertising(console::Console& con) {
    con.clearScreen();
    printLines(con,
               {
                   "PROTOTYPE DEVELOPMENT AND TESTING",
                   "",
                   "     The initial venture capital of $35 MM is treated as a sunk cost.  It",
                   "includes $20 MM for prototype development and testing.  For this $20 MM you",
                   "can develop and test eight product concepts, each by entering its POWER, EASE",
                   "OF USE and price.  You may test more than eight concepts, but each additional",
                   "prototype costs $3 MM to develop and test, and this $3 MM is subtracted from",
                   "your profit as an extra cost.",
                   "",
                   "ADVERTISING COSTS",
                   "",
                   "     The initial venture capital also includes $15 MM for advertising.  That",
                   "is enough to communicate a positioning with a POWER/$ less than that of ROCON",
                   "and an EASE OF USE/$ less than that of D,ODUZO.  A positioning strategy with a",
                   "POWER/$ greater than that of ROCON needs an additional $25 MM in advertising.",
                   "A position with a POWER/$ greater than that of KYBERNATA, or with an EASE OF",
                   "USE/$ greater than that of D,ODUZO, is not feasible within any reasonable",
                   "budget.",
                   "",
               });
    con.readText("HIT ENTER WHEN READY.");
}

}  // namespace conlab
