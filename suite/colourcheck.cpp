// Whether the terminal shows colours, decided once from the environment.
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "suite/suite.h"

namespace suite {

bool showsColours(const char* term, const char* colorterm, bool stdoutIsTerminal) {
    if (colorterm != nullptr && *colorterm != '\0') return true;
    const std::string_view t = term != nullptr ? term : "";
    return stdoutIsTerminal && !t.empty() && t != "dumb";
}

bool terminalShowsColours() {
    return showsColours(std::getenv("TERM"), std::getenv("COLORTERM"),
                        ::isatty(STDOUT_FILENO) == 1);
}

}  // namespace suite
