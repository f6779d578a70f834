// A minimal suite program for the hand-over tests: it writes a line (and, when PROBE_ASK is
// set, waits for an answer; when PROBE_TERM is set, is sent SIGTERM as it quits) and starts
// "NEXTPROG".
#include <signal.h>

#include <cstdlib>

#include "console/run.h"

int main() {
    return console::runMain("probe", [](console::Console& con) {
        con.printText("PROBE RUNNING", true);
        if (std::getenv("PROBE_ASK") != nullptr) con.readText("Hit enter when ready.");
        if (std::getenv("PROBE_TERM") != nullptr) ::raise(SIGTERM);
        con.startProgram("NEXTPROG");
    });
}
