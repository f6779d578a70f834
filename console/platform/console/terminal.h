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

// Taking the terminal over: the alternate screen, autowrap off. A program started by a
// hand-over finds the alternate screen up already, and entering it again leaves it as it is.
inline constexpr std::string_view kTakeOverSequence = "\x1b[?1049h\x1b[?7l";
// Giving the modes back for a hand-over: colours reset, cursor shown, autowrap on; the
// screen stays as it is for the next program.
inline constexpr std::string_view kHandOverSequence = "\x1b[0m\x1b[?25h\x1b[?7h";
// Leaving the alternate screen: the shell's own screen and cursor come back.
inline constexpr std::string_view kLeaveScreenSequence = "\x1b[?1049l";
// Giving it all back at the end of a run: the modes, then the shell's screen.
inline constexpr std::string_view kRestoreSequence = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

// What a code page 437 character is shown as on a terminal that takes no UTF-8. The drawing
// characters of the programs each get a character of their own, so the two series of a
// chart stay apart on a monochrome display.
char asciiSubstitute(unsigned char code);

// The rows of the screen as plain text, each ending in CR LF, down to the last row that is
// not blank: what stays on the terminal's own screen after a failure.
std::string plainScreenText(const Screen& s, bool utf8);

// The smallest window the programs play in: the screen's width, and the 24 rows that the
// programs write (row 25 is never used, so a 24-row window shows rows 1 to 24).
inline constexpr int kNeededRows = kScrollRows;

// Brings the terminal from what it shows to the next frame. It remembers every cell it has
// drawn, the colours in force and where the terminal's cursor is, so a frame holds only the
// cells that changed and the shortest moves between them.
class TerminalRenderer {
  public:
    // The window in rows and columns; the next frame redraws everything.
    void setWindow(int rows, int cols);
    void setUtf8(bool on) { utf8_ = on; }
    bool utf8() const { return utf8_; }
    // Whether the window can show a screen of this width; when not, frames show the notice
    // asking for a larger window instead.
    bool fits(int width) const { return winCols_ >= width && winRows_ >= kNeededRows; }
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
    bool valid_ = false;     // shown_ is what the terminal shows
    bool notice_ = false;    // the too-small notice is up instead of the screen
    int noticeWidth_ = 0;    // the screen width the notice asks room for
    int shownRows_ = kRows;  // the rows of the screen the window shows (24 or 25)
    bool hidden_ = false;    // the cursor is hidden
    bool moved_ = false;     // this frame has moved the cursor before drawing
    int width_ = 0;          // the screen width shown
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
