// The suite's terminal as the bench measures it, and the least output that could bring a
// terminal from one frame to the next.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "tests/support/terminal.h"

namespace bench {

inline constexpr int kVtRows = 25;
inline constexpr int kVtCols = 80;

// A cell as the frames are measured: colours as numbers 0 to 15 (-1 the default).
using VtCell = testsupport::Cell;
using VtGrid = std::array<std::array<VtCell, kVtCols>, kVtRows>;

// The suite's terminal (the tests' emulator) as the frame costs see it: its grid in colour
// numbers, its cursor counted from 0.
class Vt {
  public:
    void feed(std::string_view bytes) { term_.feed(bytes); }
    VtGrid grid() const;
    int row() const { return term_.row() - 1; }
    int col() const { return term_.col() - 1; }
    size_t unknownSequences() const { return term_.unknownCount(); }

  private:
    testsupport::Terminal term_{kVtRows, kVtCols};
};

// The lower bound for bringing a terminal from one grid to the next: the UTF-8 bytes of every
// changed cell, one cursor move for each run of changed cells in a row (the shortest of CR,
// CR LF, a relative move, a column move or an absolute move from where the terminal's cursor
// stands; along a row, writing the unchanged cells between two runs again counts instead
// when it is shorter), and one colour change wherever the colours needed differ from those in
// force.
// The colours in force and the cursor carry over from frame to frame.
struct FrameCost {
    size_t changedCells = 0;
    size_t runs = 0;
    size_t colourChanges = 0;
    size_t bytes = 0;
};

struct PenState {
    int fg = -1, bg = -1;
    bool blink = false;
    int row = 0, col = 0;  // the terminal's cursor, from 0
};

FrameCost frameCost(const VtGrid& from, const VtGrid& to, PenState& pen);

}  // namespace bench
