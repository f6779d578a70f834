// The suite's stand-in programs: the menu MENU1 and DESIGN, which follows conlab.
#pragma once

#include "console/console.h"

namespace suite {

// MENU1: starts forecast or conlab, switches the display type, or leaves. The display
// type written on first use comes from terminalShowsColours().
void runMenu(console::Console& con);
// The same with the terminal's colour ability given, as the tests set it.
void runMenuFor(console::Console& con, bool colourTerminal);

// DESIGN: shows the hand-off record conlab left in "NP-DATA" and returns to MENU1.
void runDesign(console::Console& con);

// Whether the display shows colours: the stream protocol's page (frontEnd "stream"),
// COLORTERM set, or a real terminal that is not "dumb".
bool showsColours(const char* term, const char* colorterm, bool stdoutIsTerminal,
                  const char* frontEnd);
// The same, decided from this process's environment and standard output.
bool terminalShowsColours();

}  // namespace suite
