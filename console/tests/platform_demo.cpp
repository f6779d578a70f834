// A small suite-style program for the terminal and headless tests: a 40-column title with
// drawing characters, a name echoed back, a number answer, and on request a run failure or a
// three-second rest. The mode is its one argument: "", "fail" or "rest".
#include <string>

#include "console/run.h"

namespace {

void demo(console::Console& con, const std::string& mode) {
    con.setScreenWidth(40);
    con.setColours(14, 1);
    con.clearScreen();
    con.printText("PLATFORM DEMO", true);
    con.printText(console::charString(179) + " " + console::charString(219) +
                      console::charString(176) + " " + console::charString(179),
                  true);
    con.printText(console::charString(192) + console::repeatChar(5, 196) + console::charString(217),
                  true);
    con.setColours(15);
    std::string name = con.readText("Your name? ");
    con.setScreenWidth(80);
    con.setColours(7, 0);
    con.printText("Hello, " + name + "!", true);
    if (mode == "fail") console::runFailure(console::kOverflow);
    if (mode == "rest") {
        con.printText("Resting", true);
        con.playTune("MF P1. A");
        con.printText("Rested", true);
    }
    float n = con.readNumber("A number", true);
    con.setColours(29);
    con.printText("Twice that is");
    con.printNumber(n * 2.0f, true);
    con.setColours(7);
    con.readText("Hit enter when ready.");
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    return console::runMain("DEMO", [&](console::Console& con) { demo(con, mode); });
}
