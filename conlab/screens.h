// The instruction screens behind showInstructionScreen, and the helper they print with.
#pragma once

#include <initializer_list>

#include "conlab/run.h"
#include "console/console.h"

namespace conlab {

// Prints each line followed by a line end.
void printLines(console::Console& con, std::initializer_list<const char*> lines);

void showBonusScheme(console::Console& con);
void showProductDesign(console::Console& con);
void showPrototypesAndAdvertising(console::Console& con);
// Screen 6 without its closing prompt, which differs between the first pass and the review.
void showSharesAndPrices(console::Console& con);

}  // namespace conlab
