// A small terminal emulator: it applies what a program sends to a terminal to a grid of cells,
// so that tests compare what a terminal would show instead of escape sequences, and the bench
// can measure the least output that would bring a terminal from one frame to the next.
// It knows text in UTF-8 (a character or sequence may be cut between two feeds), CR, LF (which
// scrolls at the bottom), BS and BEL, and the CSI sequences for cursor moves (CUU, CUD, CUF,
// CUB, CHA, CUP, HVP), erasing the whole screen, colours (SGR) and the private modes for the
// cursor (25), autowrap (7) and the alternate screen (1049). Like xterm and tmux it keeps the
// normal screen while the alternate one is up, and entering the alternate screen while it is
// up changes nothing. Anything else is noted as unknown.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct Cell {
    char32_t ch = U' ';
    int fg = -1;  // the SGR code (30 to 37, 90 to 97); -1: the terminal's default
    int bg = -1;  // the SGR code (40 to 47); -1: the default
    bool blink = false;
    bool operator==(const Cell&) const = default;
};

using Grid = std::vector<std::vector<Cell>>;  // rows of cells, from the top

class Terminal {
  public:
    explicit Terminal(int rows = 25, int cols = 80);

    void feed(std::string_view bytes);
    // Like a terminal whose window changes: the text stays where it fits.
    void resize(int rows, int cols);
    // Blanks the screen in the colours in force, as an erase of the whole screen does.
    void clear();
    // Moves the cursor, as something other than the program may leave it.
    void placeCursor(int row, int col);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    // Rows and columns are counted from 1.
    const Cell& at(int row, int col) const;
    const Grid& grid() const { return grid_; }
    int row() const { return row_; }
    int col() const { return col_; }
    // The pen: the colours and blinking in force.
    int fg() const { return fg_; }
    int bg() const { return bg_; }
    bool blink() const { return blink_; }
    bool cursorVisible() const { return cursorVisible_; }
    bool autowrap() const { return autowrap_; }
    bool alternate() const { return alternate_; }
    int bells() const { return bells_; }
    // How often the alternate screen was left, and what it showed the last time.
    int alternateLeft() const { return alternateLeft_; }
    const Grid& leftAlternate() const { return leftAlternate_; }
    // The sequences this emulator does not know, each followed by a blank, and their number.
    const std::string& unknown() const { return unknown_; }
    size_t unknownCount() const { return unknownCount_; }

    // The characters of row r from column c on, n of them, as UTF-8.
    std::string text(int r, int c, int n) const;
    // Row r without the blanks at its end.
    std::string rowShown(int r) const;
    bool shows(std::string_view s) const;
    // The alternate screen as it was last left shows the text.
    bool leftAlternateShows(std::string_view s) const;

  private:
    size_t step(std::string_view v);
    size_t escape(std::string_view v);
    size_t utf8(std::string_view v);
    void csi(const std::string& params, char final);
    void sgr(const std::vector<int>& codes);
    void mode(const std::string& which, bool on);
    void alternateScreen(bool on);
    void lineFeed();
    void put(char32_t ch);
    void noteUnknown(const std::string& what);
    void fit(Grid& g) const;
    Cell blankCell() const { return Cell{U' ', fg_, bg_, false}; }

    int rows_ = 0, cols_ = 0;
    Grid grid_;    // the screen shown
    Grid normal_;  // the normal screen while the alternate one is up
    Grid leftAlternate_;
    int savedRow_ = 1, savedCol_ = 1;  // the normal screen's cursor
    int row_ = 1, col_ = 1;
    int fg_ = -1, bg_ = -1;
    bool blink_ = false;
    bool cursorVisible_ = true, autowrap_ = true, alternate_ = false;
    int bells_ = 0;
    int alternateLeft_ = 0;
    std::string pending_;  // an unfinished sequence or character
    std::string unknown_;
    size_t unknownCount_ = 0;
};

// A screen a test waits for, whole: rows by their number as rowShown gives them, texts shown
// anywhere, and where the cursor waits, shown. A program's frame reaches the terminal in
// pieces, so a test that waits for one text and then reads another row or the cursor may read
// a frame half drawn; waiting for all it then reads at once, it never does.
struct ScreenWant {
    std::vector<std::pair<int, std::string>> rows{};
    std::vector<std::string> texts{};
    int cursorRow = 0, cursorCol = 0;  // 0: the cursor is not checked (nor whether it shows)

    bool operator()(const Terminal& t) const { return differences(t).empty(); }
    // What the terminal shows instead, one line each; empty when it shows all of it.
    std::string differences(const Terminal& t) const;
};

}  // namespace testsupport
