// The emulator: text with UTF-8, CR, LF, BEL, and the CSI sequences for cursor moves, erasing,
// colours and modes. Autowrap is taken as off, as the renderer sets it.
#include "vt.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace bench {

namespace {

std::vector<int> numbers(const std::string& params) {
    std::vector<int> out;
    std::string cur;
    for (char c : params) {
        if (c == ';') {
            out.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
            cur.clear();
        } else if (c >= '0' && c <= '9') {
            cur += c;
        }
    }
    out.push_back(cur.empty() ? 0 : std::atoi(cur.c_str()));
    return out;
}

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
        if (col == 0) consider(1);                                       // CR
        if (col > fromCol) consider(col == fromCol + 1 ? 3 : 3 + digits(col - fromCol));
        if (col < fromCol) consider(col == fromCol - 1 ? 1 : 3 + digits(fromCol - col));  // BS
        consider(3 + digits(col + 1));                                   // CHA
    } else if (col == fromCol) {
        consider(3 + (std::abs(row - fromRow) == 1 ? 0 : digits(std::abs(row - fromRow))));
    }
    if (row == fromRow + 1 && col == 0) consider(2);                     // CR LF
    if (row == fromRow + 1 && col == fromCol) consider(1);               // LF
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
    for (int c = pen.col; c < col && bridge < move; ++c) bridge += colourBytes(over, to[row][c]) + utf8Length(to[row][c].ch);
    if (bridge >= move) return move;
    pen = over;
    return bridge;
}

}  // namespace

void Vt::clear() {
    for (auto& row : grid_) row.fill(VtCell{U' ', -1, pen_.bg, false});
}

void Vt::put(char32_t ch) {
    VtCell c = pen_;
    c.ch = ch;
    grid_[row_][col_] = c;
    if (col_ < kVtCols - 1) ++col_;
}

void Vt::control(unsigned char b) {
    if (b == '\r') col_ = 0;
    if (b == '\n') row_ = std::min(row_ + 1, kVtRows - 1);
    if (b == '\b') col_ = std::max(col_ - 1, 0);
    if (b == 0x1b) {
        mode_ = Mode::Esc;
    }
}

void Vt::sgr() {
    for (int p : numbers(params_)) {
        if (p == 0) pen_ = VtCell{};
        else if (p >= 30 && p <= 37) pen_.fg = p - 30;
        else if (p >= 90 && p <= 97) pen_.fg = p - 90 + 8;
        else if (p >= 40 && p <= 47) pen_.bg = p - 40;
        else if (p == 39) pen_.fg = -1;
        else if (p == 49) pen_.bg = -1;
        else if (p == 5) pen_.blink = true;
        else if (p == 25) pen_.blink = false;
        else ++unknown_;
    }
}

void Vt::finishCsi(char final) {
    mode_ = Mode::Text;
    const bool priv = !params_.empty() && params_[0] == '?';
    std::vector<int> n = numbers(priv ? params_.substr(1) : params_);
    const int first = n[0];
    const int step = std::max(first, 1);
    if (priv) {
        if (first == 1049 && final == 'h') clear();
        if (first != 1049 && first != 25 && first != 7) ++unknown_;
        return;
    }
    switch (final) {
    case 'H':
    case 'f':
        row_ = std::clamp(step, 1, kVtRows) - 1;
        col_ = std::clamp(n.size() > 1 ? std::max(n[1], 1) : 1, 1, kVtCols) - 1;
        break;
    case 'A': row_ = std::max(row_ - step, 0); break;
    case 'B': row_ = std::min(row_ + step, kVtRows - 1); break;
    case 'C': col_ = std::min(col_ + step, kVtCols - 1); break;
    case 'D': col_ = std::max(col_ - step, 0); break;
    case 'G': col_ = std::clamp(step, 1, kVtCols) - 1; break;
    case 'J':
        if (first == 2) clear(); else ++unknown_;
        break;
    case 'm': sgr(); break;
    default: ++unknown_;
    }
}

void Vt::feed(std::string_view bytes) {
    for (char raw : bytes) {
        auto b = static_cast<unsigned char>(raw);
        if (mode_ == Mode::Esc) {
            mode_ = b == '[' ? Mode::Csi : Mode::Text;
            params_.clear();
            if (b != '[') ++unknown_;
            continue;
        }
        if (mode_ == Mode::Csi) {
            if (b >= 0x40 && b <= 0x7e) finishCsi(static_cast<char>(b));
            else params_ += static_cast<char>(b);
            continue;
        }
        if (utf8Left_ > 0 && (b & 0xC0) == 0x80) {
            utf8_ = (utf8_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0) put(utf8_);
            continue;
        }
        utf8Left_ = 0;
        if (b < 0x20 || b == 0x7f) control(b);
        else if (b < 0x80) put(b);
        else if (b >= 0xC0 && b < 0xE0) utf8_ = b & 0x1F, utf8Left_ = 1;
        else if (b >= 0xE0 && b < 0xF0) utf8_ = b & 0x0F, utf8Left_ = 2;
        else if (b >= 0xF0) utf8_ = b & 0x07, utf8Left_ = 3;
    }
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
