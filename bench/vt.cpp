// The frames' lower bound, and the emulator's grid in colour numbers.
#include "vt.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {

size_t utf8Length(char32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; }

size_t digits(int n) { return std::to_string(n).size(); }

bool blank(const VtCell& c) { return c.ch == U' '; }

// What the eye sees: a blank shows only its background.
bool looksSame(const VtCell& a, const VtCell& b) {
    if (blank(a) && blank(b)) return a.bg == b.bg;
    return a == b;
}

// The shortest standard way from the cursor to (row, col), all counted from 0.
size_t moveBytes(int fromRow, int fromCol, int row, int col) {
    size_t best = 3 + digits(row + 1) + (col == 0 ? 0 : 1 + digits(col + 1));  // CUP
    auto consider = [&](size_t n) { best = std::min(best, n); };
    if (row == fromRow) {
        if (col == 0) consider(1);  // CR
        if (col > fromCol) consider(col == fromCol + 1 ? 3 : 3 + digits(col - fromCol));
        if (col < fromCol) consider(col == fromCol - 1 ? 1 : 3 + digits(fromCol - col));  // BS
        consider(3 + digits(col + 1));                                                    // CHA
    } else if (col == fromCol) {
        consider(3 + (std::abs(row - fromRow) == 1 ? 0 : digits(std::abs(row - fromRow))));
    }
    if (row == fromRow + 1 && col == 0) consider(2);        // CR LF
    if (row == fromRow + 1 && col == fromCol) consider(1);  // LF
    return best;
}

// The bytes of one SGR that sets what differs between the pen and the cell.
size_t colourBytes(PenState& pen, const VtCell& c) {
    size_t params = 0, count = 0;
    auto add = [&](size_t len) { params += len, ++count; };
    if (!blank(c)) {
        if (pen.fg != c.fg) add(2);
        if (pen.blink != c.blink) add(c.blink ? 1 : 2);
        pen.fg = c.fg;
        pen.blink = c.blink;
    }
    if (pen.bg != c.bg) add(2);
    pen.bg = c.bg;
    return count == 0 ? 0 : 3 + params + (count - 1);
}

// Getting to (row, col): a cursor move, or, along the same row, writing the unchanged cells
// in between again when that is shorter. Leaves the pen as the cheaper way leaves it.
size_t reachBytes(const VtGrid& to, PenState& pen, int row, int col) {
    size_t move = moveBytes(pen.row, pen.col, row, col);
    if (row != pen.row || col <= pen.col) return move;
    PenState over = pen;
    size_t bridge = 0;
    for (int c = pen.col; c < col && bridge < move; ++c)
        bridge += colourBytes(over, to[row][c]) + utf8Length(to[row][c].ch);
    if (bridge >= move) return move;
    pen = over;
    return bridge;
}

}  // namespace

VtGrid Vt::grid() const {
    // SGR 30 to 37 and 90 to 97 are the colours 0 to 15, 40 to 47 the backgrounds 0 to 7.
    auto number = [](int sgr) { return sgr < 0 ? -1 : sgr >= 90 ? sgr - 90 + 8 : sgr % 10; };
    VtGrid g{};
    for (int r = 0; r < kVtRows; ++r)
        for (int c = 0; c < kVtCols; ++c) {
            const testsupport::Cell& t = term_.at(r + 1, c + 1);
            g[r][c] = VtCell{t.ch, number(t.fg), number(t.bg), t.blink};
        }
    return g;
}

FrameCost frameCost(const VtGrid& from, const VtGrid& to, PenState& pen) {
    FrameCost cost;
    for (int r = 0; r < kVtRows; ++r) {
        bool inRun = false;
        for (int c = 0; c < kVtCols; ++c) {
            const VtCell& want = to[r][c];
            if (looksSame(from[r][c], want)) {
                inRun = false;
                continue;
            }
            if (!inRun) {
                ++cost.runs;
                if (pen.row != r || pen.col != c) cost.bytes += reachBytes(to, pen, r, c);
                inRun = true;
            }
            size_t colour = colourBytes(pen, want);
            if (colour > 0) ++cost.colourChanges;
            cost.bytes += colour + utf8Length(want.ch);
            ++cost.changedCells;
            pen.row = r;
            pen.col = std::min(c + 1, kVtCols - 1);
        }
    }
    return cost;
}

}  // namespace bench
