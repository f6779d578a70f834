// The perceptual map: power per $000 up, ease of use per $000 across, a label per product.
#include "conlab/conlab.h"

namespace conlab {

namespace {

constexpr int kBottomRow = 22;

void drawAxes(console::Console& con) {
    con.printText("POWERFUL/$000", true);
    for (int row = 2; row < kBottomRow; ++row) {
        con.setCursor(row, 1);
        con.printText(console::charString(179));
    }
    con.setCursor(kBottomRow, 1);
    con.printText(console::charString(192) + console::repeatChar(61, 196) + "EASE OF USE/$000");
}

void drawLabel(console::Console& con, const MarketProduct& product, float ease, float power,
               float easeScale, float powerScale) {
    const int row = console::toWhole((powerScale - power) / powerScale * 20.0f) + 2;
    const int col = console::toWhole(ease / easeScale * 62.0f) + 1;
    con.setCursor(row, col);
    con.printText(product.name);
    con.printText(" (");
    con.printUsing("#.#", ease);
    con.printText(",");
    con.printUsing("#.#", power);
    con.printText(")", true);
}

}  // namespace

void showPerceptualMap(console::Console& con, const ConlabRun& run, MapUse use) {
    const bool colour = run.colourDisplay;
    con.clearScreen();
    if (colour) con.setColours(run.colours.frame);
    drawAxes(con);

    BySlot<float> ease{};
    BySlot<float> power{};
    for (int k = 1; k <= kProducts; ++k) {
        const MarketProduct& product = run.productTable[k];
        ease[k] = product.easeOfUse / product.priceThousands;
        power[k] = product.power / product.priceThousands;
    }
    const float easeScale = ease[kDoduzo];
    const float powerScale = power[kKybernata];

    if (colour) con.setColours(run.colours.plot);
    for (int k = 1; k <= kProducts; ++k) {
        if (k == kPlayer && run.conceptCount == 0) continue;
        drawLabel(con, run.productTable[k], ease[k], power[k], easeScale, powerScale);
    }

    con.setCursor(24, 1);
    con.setColours(run.colours.normal);
    // In the concept cycle the command prompt follows on row 24.
    if (use == MapUse::ConceptCycle) return;
    if (run.conceptCount == 0) {
        con.playTune("A");
        con.readText("HIT ENTER WHEN READY.");
    } else {
        con.readText("HIT ENTER WHEN READY.  ");
    }
}

}  // namespace conlab
