// Whether the display shows colours, decided once from the environment.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "console/stream.h"
#include "suite/suite.h"

namespace suite {

bool showsColours(const char* term, const char* colorterm, bool stdoutIsTerminal,
                  const char* frontEnd) {
    // The page of the stream protocol draws every colour; standard output is then a pipe.
    if (console::asksForStream(frontEnd)) return true;
    if (colorterm != nullptr && *colorterm != '\0') return true;
    const std::string_view t = term != nullptr ? term : "";
    return stdoutIsTerminal && !t.empty() && t != "dumb";
}

bool terminalShowsColours() {
    return showsColours(std::getenv("TERM"), std::getenv("COLORTERM"), ::isatty(STDOUT_FILENO) == 1,
                        std::getenv(console::kFrontEndVariable));
}

}  // namespace suite
