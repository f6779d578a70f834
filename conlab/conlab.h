// The operations of conlab, the new-product positioning game, over one ConlabRun.
#pragma once

#include "conlab/run.h"
#include "console/console.h"

namespace conlab {

// The whole program, from start-up to the hand-over to "DESIGN".
void runConlab(console::Console& con);

// conlab's colour scheme for a display type.
ColourScheme chooseColourScheme(float displayType);

// Run flow (flow.cpp).
Step runCommandPrompt(console::Console& con, const ConlabRun& run);
[[noreturn]] void quitAndHandOff(console::Console& con, ConlabRun& run);

// Title, instruction screens and the review menu (instructions.cpp, review.cpp).
void showTitleScreen(console::Console& con, const ConlabRun& run);
void showMapIntroduction(console::Console& con);
// Instruction screen n as the review menu shows it, up to its closing prompt; the first pass
// shows the same screens but ends screen 6 with its own question.
void showInstructionScreen(console::Console& con, const ConlabRun& run, int n);
// One round of the review menu: the choice, the screen chosen and the question whether to
// review another. `opened` is the review step the run is in (StartReview or PromptReview): it
// comes round again on yes; otherwise the name entry or the current result follows.
Step reviewInstructions(console::Console& con, const ConlabRun& run, Step opened);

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
// The best try in the analysis layout; returns to the table of tries on S, otherwise to the
// current result.
Step showBestStrategy(console::Console& con, ConlabRun& run);

// Where the map is shown: as instruction screen 2, which waits for Enter (before any concept
// with the tune), or in the concept cycle, where the command prompt follows on its last row.
enum class MapUse { InstructionScreen, ConceptCycle };
void showPerceptualMap(console::Console& con, const ConlabRun& run, MapUse use);

// Summary table and report (summary.cpp). The report goes to NP-SUM, which the run opens as
// this file number at its start.
inline constexpr console::File kSummaryFile{1};
Step showSummaryTable(console::Console& con, const ConlabRun& run);
void writeSummaryReport(console::Console& con, ConlabRun& run);
void writeBestPosition(console::Console& con, ConlabRun& run);

}  // namespace conlab
