// The virtual text screen: 25 rows of 40 or 80 cells, the cursor, the current colours,
// and the character and item write rules (wrapping, line advance, scrolling).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

inline constexpr int kRows = 25;
inline constexpr int kScrollRows = 24;  // rows 1 to 24 scroll; row 25 never moves
inline constexpr int kMaxColumns = 80;

// A row or column counted from 1, as the screen counts them, as an index into its cells.
inline std::size_t fromOne(int n) { return static_cast<std::size_t>(n - 1); }

// One cell: a code page 437 character code and the colours it was written in.
// fg is 0 to 31 (16 to 31 blink), bg is 0 to 15 (shown as bg mod 8).
struct Cell {
    unsigned char ch = ' ';
    unsigned char fg = 7;
    unsigned char bg = 0;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    int width = 80;
    std::array<std::array<Cell, kMaxColumns>, kRows> cells{};
    int row = 1;  // cursor, counted from 1
    int col = 1;
    int fg = 7;
    int bg = 0;
    int border = 0;

    // The cell at row r (1 to kRows) and column c (1 to kMaxColumns): every caller keeps
    // its rows and columns in the screen.
    Cell& at(int r, int c) { return cells[fromOne(r)][fromOne(c)]; }
    const Cell& at(int r, int c) const { return cells[fromOne(r)][fromOne(c)]; }

    // Every cell of rows 1 to 25 becomes a blank in the current colours; cursor home.
    void clear();
    // Clears to blanks on black (a width change); cursor home.
    void clearBlack();
    // Rows 1 to 24 move up one; row 24 becomes blanks in the current colours.
    void scrollUp();
    // Line-advance rule: down one row from rows 1 to 23, else scroll; column 1.
    void lineAdvance();
    // Stores one character (code 32 or more) at the cursor and moves on, wrapping.
    void putChar(unsigned char ch);
    // Writes characters one by one, with no fit check (formatted numbers, prompts).
    void putChars(std::string_view text);
    // Writes an item: moves to the next line first when it does not fit the rest of
    // the line and the cursor is not in column 1.
    void putItem(std::string_view text);
};

// The Unicode character a code page 437 code is shown as (codes 0-31 and 127 as blanks).
char32_t cp437ToUnicode(unsigned char code);
// The code page 437 code for a Unicode character, or -1 when it has none.
int unicodeToCp437(char32_t u);
// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t u);
// The code point of the UTF-8 character at the front of v (not empty) and its length;
// -1 when it is not valid UTF-8.
std::pair<long, size_t> nextUtf8(std::string_view v);
// Text in code page 437 as UTF-8 (control characters unchanged), and back: a character
// that code page 437 lacks, or a byte that is not valid UTF-8, becomes "?".
std::string cp437ToUtf8(std::string_view text);
std::string utf8ToCp437(std::string_view text);

// Row r (1-25) as UTF-8 text with trailing blanks removed.
std::string rowText(const Screen& s, int r);
// All 25 rows, as rowText gives them.
std::vector<std::string> screenRows(const Screen& s);

}  // namespace console
