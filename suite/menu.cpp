// MENU1: the suite's menu. It starts either exercise, keeps the display type in "NP-DATA"
// and lets the student switch between colour and monochrome.
#include <string>

#include "console/handoff.h"
#include "suite/datafile.h"
#include "suite/screen.h"
#include "suite/suite.h"

namespace suite {

namespace {

constexpr console::File kDataFileNumber{1};
constexpr int kLeft = 10;
constexpr int kPromptRow = 20;
constexpr int kNoticeRow = 22;
constexpr std::string_view kMenuTitle = "MARKETING MANAGEMENT SIMULATIONS";
// On a colour display the menu takes forecast's normal and first mark colours.
constexpr TitledColours kMenuColours{13, 10};

enum class Choice { Forecast = 1, Conlab = 2, SwitchDisplay = 3, Leave = 4 };

// The display type the menu works with, and whether "NP-DATA" already holds it.
struct Display {
    float type = 0;
    bool saved = false;
};

bool isDisplayType(float v) { return v == 0.0f || v == 1.0f; }

Display currentDisplay(const console::Console& con, bool colourTerminal) {
    const DataFile f = readDataFile(con.suiteFiles());
    if (f.state == DataFile::State::Read) {
        if (std::optional<float> v = console::firstValue(f.text); v && isDisplayType(*v))
            return {*v, true};
    }
    return {colourTerminal ? 1.0f : 0.0f, false};
}

// A one-field record: the exercises read only the first value, so whatever else the file
// held (conlab's hand-off record) may go.
void saveDisplayType(console::Console& con, float type) {
    con.openOutput("NP-DATA", kDataFileNumber);
    con.writeRecord(kDataFileNumber, {type});
    con.closeFile(kDataFileNumber);
}

void drawMenu(console::Console& con, const Display& d) {
    const bool colour = console::isColourDisplay(d.type);
    startTitledScreen(con, colour ? kMenuColours : TitledColours{}, 0, kMenuTitle);
    writeAt(con, 6, kLeft, "1  LIFE-CYCLE SALES FORECASTING (FORECAST)");
    writeAt(con, 8, kLeft, "2  NEW-PRODUCT POSITIONING (CONLAB)");
    writeAt(con, 10, kLeft,
            colour ? "3  SWITCH TO MONOCHROME DISPLAY" : "3  SWITCH TO COLOUR DISPLAY");
    writeAt(con, 12, kLeft, "4  LEAVE THE SUITE");
    writeAt(con, 16, kLeft, colour ? "DISPLAY: COLOUR (TYPE 1)" : "DISPLAY: MONOCHROME (TYPE 0)");
    if (!d.saved)
        writeAt(con, 17, kLeft, "(FROM THIS TERMINAL; SAVED IN NP-DATA WHEN AN EXERCISE STARTS)");
}

// Blanks rows from..to (all above row 24, so nothing scrolls).
void clearRows(console::Console& con, int from, int to) {
    for (int r = from; r <= to; ++r) writeAt(con, r, 1, std::string(80, ' '));
}

Choice askChoice(console::Console& con) {
    for (;;) {
        con.setCursor(kPromptRow, kLeft);
        const int n = console::menuChoice(con.readNumber("WHICH ONE (1 TO 4)", true), 1, 4);
        if (n != 0) return static_cast<Choice>(n);
        clearRows(con, kPromptRow, kNoticeRow);
        writeAt(con, kNoticeRow, kLeft, "PLEASE ANSWER 1, 2, 3 OR 4.");
    }
}

}  // namespace

void runMenuFor(console::Console& con, bool colourTerminal) {
    for (;;) {
        const Display d = currentDisplay(con, colourTerminal);
        drawMenu(con, d);
        const Choice choice = askChoice(con);
        switch (choice) {
            case Choice::Forecast:
            case Choice::Conlab:
                if (!d.saved) saveDisplayType(con, d.type);
                con.startProgram(choice == Choice::Forecast ? "forecast" : "conlab");
            case Choice::SwitchDisplay:
                saveDisplayType(con, d.type == 1.0f ? 0.0f : 1.0f);
                break;
            case Choice::Leave:
                con.setColours(7, 0, 0);
                con.clearScreen();
                return;
        }
    }
}

void runMenu(console::Console& con) { runMenuFor(con, terminalShowsColours()); }

}  // namespace suite
