// A small terminal emulator for the escape sequences the suite's renderer sends, and the
// least output that could bring a terminal from one frame to the next.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace bench {

inline constexpr int kVtRows = 25;
inline constexpr int kVtCols = 80;

struct VtCell {
    char32_t ch = U' ';
    int fg = -1;  // -1: the terminal's default
    int bg = -1;
    bool blink = false;
    bool operator==(const VtCell&) const = default;
};

using VtGrid = std::array<std::array<VtCell, kVtCols>, kVtRows>;

class Vt {
public:
    Vt() { clear(); }
    void feed(std::string_view bytes);
    const VtGrid& grid() const { return grid_; }
    int row() const { return row_; }
    int col() const { return col_; }
    size_t unknownSequences() const { return unknown_; }

private:
    void clear();
    void put(char32_t ch);
    void control(unsigned char b);
    void finishCsi(char final);
    void sgr();

    VtGrid grid_{};
    int row_ = 0, col_ = 0;  // from 0
    VtCell pen_{};
    enum class Mode { Text, Esc, Csi } mode_ = Mode::Text;
    std::string params_;
    char32_t utf8_ = 0;
    int utf8Left_ = 0;
    size_t unknown_ = 0;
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
