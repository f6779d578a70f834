// A minimal suite program for the hand-over tests: it writes a line and starts "NEXTPROG".
#include "console/run.h"

int main() {
    return console::runMain("probe", [](console::Console& con) {
        con.printText("PROBE RUNNING", true);
        con.startProgram("NEXTPROG");
    });
}
