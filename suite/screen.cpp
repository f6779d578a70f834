// Screen pieces the stand-in programs share.
#include "suite/screen.h"

#include <string>

namespace suite {

void writeAt(console::Console& con, int row, int col, std::string_view text) {
    con.setCursor(row, col);
    con.printText(text);
}

void startTitledScreen(console::Console& con, TitledColours colours, int background,
                       std::string_view title) {
    con.setScreenWidth(80);
    con.setColours(colours.normal, background, background);
    con.clearScreen();
    const int titleCol = (80 - static_cast<int>(title.size())) / 2 + 1;
    con.setColours(colours.title);
    writeAt(con, 2, titleCol, title);
    writeAt(con, 3, titleCol, console::repeatChar(static_cast<int>(title.size()), 205));
    con.setColours(colours.normal);
}

}  // namespace suite
