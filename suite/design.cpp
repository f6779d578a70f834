// DESIGN: stands in for the product-design part that follows conlab. It shows the hand-off
// record conlab left in "NP-DATA", or what is wrong with that file, and returns to MENU1.
#include <string>

#include "console/handoff.h"
#include "suite/datafile.h"
#include "suite/screen.h"
#include "suite/suite.h"

namespace suite {

namespace {

constexpr int kBackground = 5;  // conlab's background on a colour display
// On a colour display DESIGN takes conlab's normal and frame colours.
constexpr TitledColours kDesignColours{11, 15};
constexpr int kNumberCol = 5;
constexpr int kLabelCol = 9;
constexpr int kValueCol = 44;
constexpr size_t kShownName = 31;  // what fits the value column with its quotes and "..."
constexpr std::string_view kDesignTitle = "PRODUCT DESIGN";

void startScreen(console::Console& con, bool colour) {
    startTitledScreen(con, colour ? kDesignColours : TitledColours{}, colour ? kBackground : 0,
                      kDesignTitle);
}

void showField(console::Console& con, int n, std::string_view label, const std::string& value) {
    const int row = 6 + n;
    writeAt(con, row, kNumberCol, std::to_string(n));
    writeAt(con, row, kLabelCol, label);
    writeAt(con, row, kValueCol, value);
}

std::string percentOf(float share) {
    std::string p = console::formatUsing("###.##", share * 100.0f);
    return "(" + p.substr(p.find_first_not_of(' ')) + "%)";
}

// A long name is cut so that the value column never wraps into the next field's row.
bool nameIsCut(const std::string& name) { return name.size() > kShownName + 4; }

std::string quotedName(const std::string& name) {
    if (!nameIsCut(name)) return "\"" + name + "\"";
    return "\"" + name.substr(0, kShownName) + "...\"";
}

void showRecord(console::Console& con, const console::HandOffRecord& r) {
    using console::recordNumber;
    writeAt(con, 5, kNumberCol,
            "THE HAND-OFF RECORD THAT THE POSITIONING EXERCISE LEFT IN NP-DATA:");
    showField(
        con, 1, "DISPLAY TYPE",
        recordNumber(r.displayType) + (r.displayType == 1.0f ? "  (COLOUR)" : "  (MONOCHROME)"));
    showField(con, 2, "BEST TRY'S WORKING EASE OF USE", recordNumber(r.easeOfUse));
    showField(con, 3, "BEST TRY'S WORKING POWER", recordNumber(r.power));
    showField(con, 4, "SHARE OF THE MARKET (FRACTION)",
              recordNumber(r.share) + "  " + percentOf(r.share));
    showField(con, 5, "UNIT COST ($000)", recordNumber(r.unitCost));
    showField(con, 6, "PROFIT ($MM)", recordNumber(r.profit));
    showField(con, 7, "STUDENT'S NAME", quotedName(r.playerName));
    showField(con, 8, "CLOSING FIELD (ALWAYS 1)", recordNumber(r.closing));
    if (nameIsCut(r.playerName)) {
        writeAt(con, 15, kLabelCol,
                "(THE NAME HAS " + std::to_string(r.playerName.size()) + " CHARACTERS; THE FIRST " +
                    std::to_string(kShownName) + " ARE SHOWN.)");
    }
}

void showProblem(console::Console& con, const std::string& what) {
    writeAt(con, 5, kNumberCol, "NP-DATA DOES NOT HOLD A HAND-OFF RECORD:");
    writeAt(con, 7, kNumberCol, what);
    writeAt(con, 10, kNumberCol, "THE RECORD IS WRITTEN WHEN A STUDENT QUITS THE NEW-PRODUCT");
    writeAt(con, 11, kNumberCol,
            "POSITIONING EXERCISE (CONLAB): START IT FROM THE MENU AND QUIT WITH Q.");
}

}  // namespace

void runDesign(console::Console& con) {
    const DataFile file = readDataFile(con.suiteFiles());
    console::HandOffReading reading;
    if (file.state == DataFile::State::Read) {
        reading = console::parseHandOff(file.text);
    } else {
        reading.error = describeDataFile(file.state);
    }
    const std::optional<float> type =
        file.state == DataFile::State::Read ? console::firstValue(file.text) : std::nullopt;
    startScreen(con, type == 1.0f);
    if (reading.record) {
        showRecord(con, *reading.record);
    } else {
        showProblem(con, reading.error);
    }
    writeAt(con, 18, kNumberCol,
            "THE PRODUCT-DESIGN PART OF THE SUITE IS NOT PART OF THIS INSTALLATION;");
    writeAt(con, 19, kNumberCol, "THIS STAND-IN ONLY SHOWS THE RECORD THAT PART WOULD START FROM.");
    con.setCursor(22, kNumberCol);
    con.readText("PRESS ENTER TO RETURN TO THE MENU. ");
    con.startProgram("MENU1");
}

}  // namespace suite
