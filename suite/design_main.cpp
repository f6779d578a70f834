// DESIGN's entry point: the record screen under the suite's runner, which returns to MENU1.
#include "console/run.h"
#include "suite/suite.h"

int main() { return console::runMain("DESIGN", suite::runDesign); }
