// The backend a real run uses: the terminal or the headless mode, chosen by what standard
// input and standard output are connected to.
#pragma once

#include "console/backend.h"

namespace console {

// Output: a terminal gets the rendered screen, anything else the headless snapshots.
// Input: a terminal is read key by key in raw mode, anything else line by line.
// Takes the terminal over at once; restore() gives it back and may be called again.
Backend makePlatformBackend();

}  // namespace console
