// Screen pieces the stand-in programs share.
#pragma once

#include <string_view>

#include "console/console.h"

namespace suite {

void writeAt(console::Console& con, int row, int col, std::string_view text);

// The two colours of a stand-in's screen: its text and its title.
struct TitledColours {
    int normal = 7;
    int title = 7;
};

// An 80-column screen cleared in the normal colour on the background, with the title centred
// on row 2 and underlined on row 3 in the title colour.
void startTitledScreen(console::Console& con, TitledColours colours, int background,
                       std::string_view title);

}  // namespace suite
