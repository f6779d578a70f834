// Concept entry: the notices, the three answers with their defaults, and the copy limits.
#include "conlab/conlab.h"

namespace conlab {

namespace {

constexpr float kZeroCode = 999.0f;  // typed at a position prompt, it stands for 0
constexpr float kClampFactor = 4.99999f;
constexpr float kTieFactor = 4.999f;
constexpr float kShownLimitFactor = 5.0f;
constexpr const char* kHeldNotice = "MF P1. A";  // the rest keeps a notice readable

void showConceptNotice(console::Console& con, const ConlabRun& run) {
    if (run.conceptCount >= kConceptLimit) {
        con.clearScreen();
        con.printText("YOU ARE LIMITED TO 50 PRODUCT CONCEPTS.  THISIS THE FIFTIETH.", true);
        con.printText("", true);
        con.readText("HIT ENTER WHEN READY. ");
    } else if (run.conceptCount > kFreeTests) {
        con.clearScreen();
        con.printText("THIS AND SUBSEQUENT CONCEPT/PROTOTYPE TESTS COST $3 MM.", true);
        con.playTune(kHeldNotice);
        con.clearScreen();
    }
}

void introducePositions(console::Console& con, const ConlabRun& run, const ConceptTry& previous) {
    if (run.conceptCount <= 1) {
        con.printText("YOU WILL NOW BE ASKED TO ENTER THE EASE OF USE AND POWER FOR YOUR PRODUCT.",
                      true);
        con.printText("ENTER EASE OF USE AND POWER AS DECIMAL NUMBERS.  FOR EXAMPLE, 5   OR 5.02. ",
                      true);
    } else {
        con.printText("Your previous plan called for ease of use and power of ");
        con.printUsing("#.##", previous.easeOfUse);
        con.printText(" and ");
        con.printUsing("#.##", previous.power);
        con.printText(".", true);
    }
    con.printText("", true);
}

float readEaseOfUse(console::Console& con, float byDefault) {
    for (;;) {
        con.printText("ENTER EASE OF USE FOR YOUR PRODUCT.  (Default = ");
        con.printNumber(byDefault);
        con.printText(")");  // the answer follows on the same line
        float x = con.readNumber("  ");
        con.printText("", true);
        if (x == 0.0f) {
            x = byDefault;
            con.printText("Default value of ");
            con.printNumber(x);
            con.printText(" has been chosen.  Enter 999 for 00.0 ease of use.", true);
            con.printText("", true);
        }
        if (x == kZeroCode) x = 0.0f;
        if (x >= 0.0f) return x;
        con.printText("Please enter a position on ease of use that is not negative.", true);
    }
}

float readPower(console::Console& con, float byDefault) {
    for (;;) {
        con.printText("ENTER POWER FOR YOUR PRODUCT.  (Default = ");
        con.printNumber(byDefault);
        con.printText(")");  // the answer follows on the same line
        float y = con.readNumber("  ");
        if (y == 0.0f) {
            y = byDefault;
            con.printText("", true);
            con.printText("Default value of ");
            con.printNumber(y);
            con.printText(" has been chosen.  Enter 999 for 00.0 power.", true);
            con.printText("", true);
        }
        if (y == kZeroCode) y = 0.0f;
        if (y >= 0.0f) return y;
        con.printText("Please enter a position on power that is not negative.", true);
    }
}

void introducePrice(console::Console& con, const ConlabRun& run, const ConceptTry& previous) {
    if (run.conceptCount <= 1) {
        con.printText("", true);
        con.printText(
            "YOU WILL NOW BE ASKED TO ENTER THE PRICE OF YOUR PRODUCT.  ENTER YOUR PRICE AS", true);
        con.printText("A DECIMAL NUMBER AND THEN HIT ENTER.  DO NOT ENTER THE DOLLAR SIGN ($).",
                      true);
        con.printText("FOR EXAMPLE:    1000", true);
        con.printText("", true);
        con.printText("", true);
    } else {
        con.printText("", true);
        con.printText("", true);
        con.printText("Your previous plan called for a price of ");
        con.printUsing("####.##", previous.price);
        con.printText(".", true);
        con.printText("", true);
    }
}

// Any price above zero is a price, but above kPriceMax the unit cost of the positions the
// copy limits allow at that price, and the margin and profit after it, would leave the
// number range; such a price is refused like a price of zero.
float readPrice(console::Console& con, float byDefault) {
    for (;;) {
        con.printText("ENTER THE PRICE OF YOUR PRODUCT.  (Default = ");
        con.printNumber(byDefault);
        con.printText(")");  // the answer follows on the same line
        float z = con.readNumber("  ");
        if (z == 0.0f) z = byDefault;
        if (z <= 0.0f) {
            con.printText("Please enter a price that is greater than zero. ", true);
        } else if (z > kPriceMax) {
            con.printText("Please enter a price that is not greater than 1E+20. ", true);
        } else {
            return z;
        }
        con.printText("", true);
    }
}

// Keeps one position per $000 below its limit: one above it is set just below (with a notice
// held on the screen by the tune's rest, and the plan follows), one exactly at it a little
// further down (the plan keeps the value entered). A quotient beyond the number range, from
// a huge position at a tiny price, is above the limit like any other.
void limitPosition(console::Console& con, float& working, float& planned, float p, float limit,
                   const char* notice, const char* reducedTo) {
    const float perThousand = working / p;
    if (perThousand > limit) {
        con.clearScreen();
        con.printText(notice, true);
        working = kClampFactor * p;
        con.printText(reducedTo);
        con.printNumber(kShownLimitFactor * p, true);
        planned = working;
        con.playTune(kHeldNotice);
        con.clearScreen();
    }
    const float after = working / p;
    if (after == limit) working = kTieFactor * p;
}

}  // namespace

void testConcept(console::Console& con, ConlabRun& run) {
    const int N = run.conceptCount;
    const ConceptTry previous = run.conceptLog[static_cast<size_t>(N - 1)];
    ConceptTry& entry = run.conceptLog[static_cast<size_t>(N)];
    MarketProduct& product = run.productTable[kPlayer];

    showConceptNotice(con, run);
    introducePositions(con, run, previous);
    const float E = readEaseOfUse(con, previous.easeOfUse);
    const float P = readPower(con, previous.power);
    entry.easeOfUse = E;
    entry.power = P;
    product.easeOfUse = E;
    product.power = P;
    resetMarket(run);

    introducePrice(con, run, previous);
    const float price = readPrice(con, previous.price);
    entry.price = price;
    product.priceThousands = price / 1000.0f;
    con.printText("", true);
    applyCopyLimits(con, run);
}

void applyCopyLimits(console::Console& con, ConlabRun& run) {
    MarketProduct& product = run.productTable[kPlayer];
    ConceptTry& entry = run.conceptLog[static_cast<size_t>(run.conceptCount)];
    const MarketProduct& doduzo = run.productTable[kDoduzo];
    const MarketProduct& kybernata = run.productTable[kKybernata];
    const float p = product.priceThousands;
    limitPosition(con, product.easeOfUse, entry.easeOfUse, p,
                  doduzo.easeOfUse / doduzo.priceThousands,
                  "THE MAX POSITION ON EASE OF USE/$000 IS LIMITED BY THE ADVERTISING COPY TO 5.0.",
                  "EASE OF USE IS THUS REDUCED TO: ");
    limitPosition(con, product.power, entry.power, p, kybernata.power / kybernata.priceThousands,
                  "THE MAXIMUM POSITION ON POWER/$000 IS LIMITED BY THE ADVERTISING COPY TO 5.0.",
                  "POWER IS THUS REDUCED TO: ");
}

}  // namespace conlab
