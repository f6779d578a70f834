// The stream protocol's messages (docs/protocol.md): screen updates, tones and the end of a
// program as JSON lines, and the page's plain lines as keys. Pure: no I/O.
#pragma once

#include <string>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

// A cell's attribute as the protocol numbers it: fg 0 to 15, bg 0 to 7, and the blink bit.
int streamAttribute(const Cell& c);

// One screen update line (with its line feed). With shown, only the cells that differ from it
// go out; without, the whole screen does. cursorShown says whether the student may type now.
// lastAttr, when given, gets the attribute of the update's last run (unchanged when it has none).
std::string streamScreenUpdate(const Screen& now, const Screen* shown, bool cursorShown,
                               int* lastAttr = nullptr);

// The short forms of a line's edits (docs/protocol.md), for an update from shown to now where
// the cursor stays on its row and every changed cell is on that row, drawn in pageAttr (the
// attribute of the page's last run): a typed key's echo ("text", the cursor moving on past
// it), a cursor move (the column alone) or a row edit ([column,"text",cursor column]),
// whichever is shortest, with its line feed; "" when none of them says the whole change.
std::string streamShortUpdate(const Screen& now, const Screen& shown, int pageAttr);

// A tone line: hz for seconds.
std::string streamToneLine(float hz, double seconds);

// The last line of a program: how it ended ("handover" with the next program's name,
// "failure" or "interrupt" with the message line as the screen shows it, or "ended").
std::string streamEndLine(std::string_view how, std::string_view detail);

// A message (UTF-8) for the page's status line.
std::string streamNoticeLine(std::string_view text);

// The line of a program that cannot be brought back to where its journal says it stood.
inline constexpr std::string_view kUnrestorableLine = "{\"t\":\"end\",\"how\":\"unrestorable\"}\n";
// The exit status that goes with it.
inline constexpr int kUnrestorableStatus = 3;

// What one line from the page asks for; anything the protocol does not name is Ignored.
struct StreamRequest {
    enum class Kind { Ignored, Key, Redraw } kind = Kind::Ignored;
    Key key{};
};
StreamRequest parseStreamLine(std::string_view line);

// Longest line the page may send; longer ones are ignored whole.
inline constexpr size_t kMaxStreamLine = 32;

// The environment variable that chooses the front end; the class server starts every program
// with it set to "stream", and it passes to the next program across each hand-over.
inline constexpr const char* kFrontEndVariable = "NPSUITE_FRONTEND";
// Whether the variable's value (nullptr when unset) asks for the stream protocol.
inline bool asksForStream(const char* frontEnd) {
    return frontEnd != nullptr && std::string_view(frontEnd) == "stream";
}

}  // namespace console
