// MENU1's entry point: the menu under the suite's runner, which starts the chosen exercise.
#include "console/run.h"
#include "suite/suite.h"

int main() { return console::runMain("MENU1", suite::runMenu); }
