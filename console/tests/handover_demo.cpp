// A program that hands over to the platform demo, for the terminal test of a hand-over: a
// screen of its own, one answer, then the demo in its place, as one suite program starts the
// next.
#include "console/run.h"

int main() {
    return console::runMain("HANDOVER", [](console::Console& con) {
        con.setColours(10, 0);
        con.clearScreen();
        con.printText("HAND-OVER DEMO", true);
        con.readText("Go on? ");
        con.printText("Over to the demo", true);
        con.startProgram("platform_demo");
    });
}
