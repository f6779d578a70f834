// Screen pieces the stand-in programs share.
#pragma once

#include <string_view>

#include "console/console.h"

namespace suite {

void writeAt(console::Console& con, int row, int col, std::string_view text);

// An 80-column screen cleared in the scheme's normal colour on the background, with the
// title centred on row 2 and underlined on row 3 in the scheme's third colour.
void startTitledScreen(console::Console& con, const console::ColourScheme& scheme, int background,
                       std::string_view title);

}  // namespace suite
