// conlab's entry point: the run under the suite's runner, which hands over to the next program.
#include "conlab/conlab.h"
#include "console/run.h"

int main() { return console::runMain("conlab", conlab::runConlab); }
