// The backend a real run uses: the stream protocol when NPSUITE_FRONTEND=stream, else the
// terminal or the headless mode, chosen by what standard input and standard output are.
#pragma once

#include "console/backend.h"

namespace console {

// Output: a terminal that can place its cursor gets the rendered screen; anything else (a
// pipe, a file, a terminal with TERM dumb, empty or unset) the headless snapshots.
// Input: a terminal is read key by key, in raw mode unless it shows the snapshots (then its
// own mode stands: its line editing and echo, keys by line or one by one); anything else
// line by line.
// Takes the terminal over at once; restore(how) gives it back as the run's ending wants
// (the screen kept for a hand-over, the last screen left visible after a failure) and may
// be called again.
Backend makePlatformBackend();

}  // namespace console
