// Choosing the backend of a real run: the stream protocol when the environment asks for it,
// else the terminal or the headless mode by what standard input and output are.
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string_view>

#include "console/platform.h"
#include "console/posixio.h"
#include "console/stream.h"

namespace console {

namespace {

// TERM dumb, empty or unset: a terminal that cannot place its cursor, such as an editor's
// shell buffer; it gets the headless snapshots instead of escape sequences.
bool terminalPlacesCursor() {
    const char* term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

bool streamAsked() { return asksForStream(std::getenv(kFrontEndVariable)); }

}  // namespace

Backend makePlatformBackend() {
    posixio::openWakePipe();
    ::tzset();
    if (streamAsked()) return posixio::makeStreamBackend();
    const bool keysFromTerminal = posixio::saveTerminalModes();
    const bool outToTerminal = ::isatty(STDOUT_FILENO) == 1;
    if (outToTerminal && terminalPlacesCursor())
        return posixio::makeTerminalBackend(keysFromTerminal);
    // A terminal that shows the snapshots keeps its own modes: its line editing and echo
    // show what is typed, and the keys come as its mode lets them (by line, or one by one).
    return posixio::makeHeadlessBackend(keysFromTerminal, keysFromTerminal && !outToTerminal);
}

}  // namespace console
