// The terminal renderer (the virtual screen as ANSI output, only what changed since the last
// frame) and the headless forms: screen snapshots as plain text, answer lines as keys.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"

namespace console {

// Taking the terminal over: the alternate screen, autowrap off.
inline constexpr std::string_view kTakeOverSequence = "\x1b[?1049h\x1b[?7l";
// Giving it back: colours reset, cursor shown, autowrap on, the alternate screen left.
inline constexpr std::string_view kRestoreSequence = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// What a code page 437 character is shown as on a terminal that takes no UTF-8.
char asciiSubstitute(unsigned char code);

// Brings the terminal from what it shows to the next frame. It remembers every cell it has
// drawn, the colours in force and where the terminal's cursor is, so a frame holds only the
// cells that changed and the shortest moves between them.
class TerminalRenderer {
  public:
    // The window in rows and columns; the next frame redraws everything.
    void setWindow(int rows, int cols);
    void setUtf8(bool on) { utf8_ = on; }
    // The terminal may show anything now (after a suspend or a failed write).
    void invalidate() { valid_ = false; }
    // The bytes of one presentation of s ("" when nothing changed).
    std::string frame(const Screen& s);

  private:
    std::string tooSmall(int width);
    void redrawAll(std::string& out);
    void drawRow(std::string& out, const Screen& s, int r, bool all);
    void moveTo(std::string& out, int row, int col);
    bool fillGap(std::string& out, int row, int col);
    void setColours(std::string& out, const Cell& c);
    void put(std::string& out, const Cell& c);

    int winRows_ = kRows, winCols_ = kMaxColumns;
    bool utf8_ = true;
    bool valid_ = false;   // shown_ is what the terminal shows
    bool notice_ = false;  // the too-small notice is up instead of the screen
    bool hidden_ = false;  // the cursor is hidden
    bool moved_ = false;   // this frame has moved the cursor before drawing
    int width_ = 0;        // the screen width shown
    int rowOff_ = 0, colOff_ = 0;
    std::array<std::array<Cell, kMaxColumns>, kRows> shown_{};
    // The terminal's state: cursor in window coordinates (0 = not known) and colours in
    // force (-1 = the terminal's default).
    int curRow_ = 0, curCol_ = 0;
    int fg_ = -1, bg_ = -1;
    bool blink_ = false;
};

// The text the headless mode writes for a presentation: a snapshot of the 25 rows for an
// answer (numbered by answers, which it counts) and for the end of the run; "" otherwise.
std::string headlessSnapshot(const Screen& s, Presentation why, int& answers);

// The keys an answer line read from a pipe stands for: its characters (UTF-8 decoded to code
// page 437; control characters other than Tab and unmappable characters dropped), then Enter.
void appendLineKeys(std::string_view line, std::vector<Key>& out);

}  // namespace console
