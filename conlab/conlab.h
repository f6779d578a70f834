// The operations of conlab, the new-product positioning game, over one ConlabRun.
#pragma once

#include "conlab/run.h"
#include "console/console.h"

namespace conlab {

// The whole program, from start-up to the hand-over to "DESIGN".
void runConlab(console::Console& con);

// Run flow (flow.cpp).
Step runCommandPrompt(console::Console& con, ConlabRun& run);
[[noreturn]] void quitAndHandOff(console::Console& con, ConlabRun& run);

// Title, instruction screens and the review menu (instructions.cpp, screens.cpp).
void showTitleScreen(console::Console& con, ConlabRun& run);
void showMapIntroduction(console::Console& con);
void showInstructionScreen(console::Console& con, ConlabRun& run, int n);
// One round of the review menu: the choice and the screen chosen.
Step reviewInstructions(console::Console& con, ConlabRun& run);
// The closing question of the review menu; where it leads depends on how it was opened.
Step askForOtherReview(console::Console& con, ConlabRun& run);

// Concept entry (concept.cpp).
void testConcept(console::Console& con, ConlabRun& run);
void applyCopyLimits(console::Console& con, ConlabRun& run);
// The largest price a concept may have: above it the unit cost of the positions the copy
// limits allow would leave the number range.
inline constexpr float kPriceMax = 1.0E+20f;

// Market model (market.cpp).
void initProductTable(ConlabRun& run);
void resetMarket(ConlabRun& run);
void computeMarketShares(ConlabRun& run);

// Cost and profit (profit.cpp).
void evaluateConcept(ConlabRun& run);
float unitCostOf(float E, float P);

// Result screens (analysis.cpp) and the map (map.cpp).
void showProfitAnalysis(console::Console& con, ConlabRun& run);
void showBestStrategy(console::Console& con, ConlabRun& run);
void showPerceptualMap(console::Console& con, ConlabRun& run);

// Summary table and report (summary.cpp).
Step showSummaryTable(console::Console& con, ConlabRun& run);
void writeSummaryReport(console::Console& con, ConlabRun& run);
void writeBestPosition(console::Console& con, ConlabRun& run);

}  // namespace conlab
