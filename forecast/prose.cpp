// Small writing helpers shared by the prose screens.
#include "forecast/forecast.h"

namespace forecast {

void writeLines(console::Console& con, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) con.printText(line, true);
}

void writeEmptyLines(console::Console& con, int count) {
    for (int i = 0; i < count; ++i) con.printText("", true);
}

void pauseAt(console::Console& con, int row, std::string_view prompt) {
    con.setCursor(row, 1);
    con.readText(prompt);
}

void writeValueLine(console::Console& con, std::string_view label, std::string_view mask, float v) {
    con.printText(label);
    con.printUsing(mask, v, true);
}

}  // namespace forecast
