// The terminal emulator.
#include "tests/support/terminal.h"

#include <algorithm>
#include <cstdlib>

#include "console/screen.h"

namespace testsupport {

namespace {

using console::appendUtf8;

// The parameters of a sequence; an empty one is -1.
std::vector<int> numbers(const std::string& p) {
    std::vector<int> out;
    std::string field;
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == ';') {
            out.push_back(field.empty() ? -1 : std::atoi(field.c_str()));
            field.clear();
        } else if (p[i] >= '0' && p[i] <= '9') {
            field += p[i];
        }
    }
    return out;
}

std::string rowOf(const Grid& g, int r) {
    std::string out;
    for (const Cell& c : g[static_cast<size_t>(r - 1)]) appendUtf8(out, c.ch);
    return out;
}

bool gridShows(const Grid& g, std::string_view s) {
    for (int r = 1; r <= static_cast<int>(g.size()); ++r)
        if (rowOf(g, r).find(s) != std::string::npos) return true;
    return false;
}

}  // namespace

Terminal::Terminal(int rows, int cols) { resize(rows, cols); }

void Terminal::resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    fit(grid_);
    fit(normal_);
    row_ = std::min(row_, rows_);
    col_ = std::min(col_, cols_);
    savedRow_ = std::min(savedRow_, rows_);
    savedCol_ = std::min(savedCol_, cols_);
}

void Terminal::fit(Grid& g) const {
    g.resize(static_cast<size_t>(rows_));
    for (auto& line : g) line.resize(static_cast<size_t>(cols_));
}

void Terminal::clear() {
    for (auto& line : grid_) std::fill(line.begin(), line.end(), blankCell());
}

void Terminal::placeCursor(int row, int col) {
    row_ = std::clamp(row, 1, rows_);
    col_ = std::clamp(col, 1, cols_);
}

const Cell& Terminal::at(int r, int c) const {
    return grid_[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)];
}

std::string Terminal::text(int r, int c, int n) const {
    std::string out;
    for (int i = 0; i < n && c + i <= cols_; ++i) appendUtf8(out, at(r, c + i).ch);
    return out;
}

std::string Terminal::rowShown(int r) const {
    std::string t = text(r, 1, cols_);
    return t.erase(t.find_last_not_of(' ') + 1);
}

bool Terminal::shows(std::string_view s) const { return gridShows(grid_, s); }

std::string ScreenWant::differences(const Terminal& t) const {
    std::string out;
    for (const auto& [r, want] : rows) {
        const std::string got = r >= 1 && r <= t.rows() ? t.rowShown(r) : "(no such row)";
        if (got != want)
            out += "row " + std::to_string(r) + " shows '" + got + "', not '" + want + "'\n";
    }
    for (const std::string& text : texts)
        if (!t.shows(text)) out += "'" + text + "' is not shown\n";
    if (cursorRow != 0 && (t.row() != cursorRow || t.col() != cursorCol || !t.cursorVisible()))
        out += "the cursor is at " + std::to_string(t.row()) + "," + std::to_string(t.col()) +
               (t.cursorVisible() ? "" : " (hidden)") + ", not shown at " +
               std::to_string(cursorRow) + "," + std::to_string(cursorCol) + "\n";
    return out;
}

bool Terminal::leftAlternateShows(std::string_view s) const {
    return !leftAlternate_.empty() && gridShows(leftAlternate_, s);
}

void Terminal::noteUnknown(const std::string& what) {
    unknown_ += what + " ";
    ++unknownCount_;
}

void Terminal::feed(std::string_view bytes) {
    pending_.append(bytes);
    size_t i = 0;
    while (i < pending_.size()) {
        const size_t used = step(std::string_view(pending_).substr(i));
        if (used == 0) break;
        i += used;
    }
    pending_.erase(0, i);
}

size_t Terminal::step(std::string_view v) {
    const auto b = static_cast<unsigned char>(v[0]);
    if (b == 0x1b) return escape(v);
    if (b == '\r')
        col_ = 1;
    else if (b == '\n')
        lineFeed();
    else if (b == '\a')
        ++bells_;
    else if (b == '\b')
        col_ = std::max(1, col_ - 1);
    else if (b >= 0x20 && b < 0x7f)
        put(b);
    else if (b == 0x7f) {
        // DEL shows nothing
    } else if (b >= 0x80)
        return utf8(v);
    else
        noteUnknown("ctl" + std::to_string(b));
    return 1;
}

void Terminal::lineFeed() {
    if (row_ < rows_) {
        ++row_;
        return;
    }
    grid_.erase(grid_.begin());
    grid_.push_back(std::vector<Cell>(static_cast<size_t>(cols_), blankCell()));
}

void Terminal::put(char32_t ch) {
    grid_[static_cast<size_t>(row_ - 1)][static_cast<size_t>(col_ - 1)] =
        Cell{ch, fg_, bg_, blink_};
    if (col_ < cols_) {
        ++col_;
    } else if (autowrap_) {
        col_ = 1;
        lineFeed();
    }
}

size_t Terminal::utf8(std::string_view v) {
    const auto lead = static_cast<unsigned char>(v[0]);
    const size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (v.size() < len) return 0;
    char32_t u = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(v[k]) & 0x3F);
    put(u);
    return len;
}

size_t Terminal::escape(std::string_view v) {
    if (v.size() < 2) return 0;
    if (v[1] != '[') {
        noteUnknown("esc" + std::string(1, v[1]));
        return 2;
    }
    size_t j = 2;
    while (j < v.size() && static_cast<unsigned char>(v[j]) >= 0x20 &&
           static_cast<unsigned char>(v[j]) < 0x40)
        ++j;
    if (j == v.size()) return 0;
    csi(std::string(v.substr(2, j - 2)), v[j]);
    return j + 1;
}

void Terminal::csi(const std::string& params, char final) {
    if (!params.empty() && params[0] == '?') {
        if (final == 'h' || final == 'l') return mode(params.substr(1), final == 'h');
        return noteUnknown(params + final);
    }
    const std::vector<int> n = numbers(params);
    auto arg = [&](size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
    switch (final) {
        case 'H':
        case 'f':
            row_ = std::min(arg(0), rows_);
            col_ = std::min(arg(1), cols_);
            break;
        case 'A':
            row_ = std::max(1, row_ - arg(0));
            break;
        case 'B':
            row_ = std::min(rows_, row_ + arg(0));
            break;
        case 'C':
            col_ = std::min(cols_, col_ + arg(0));
            break;
        case 'D':
            col_ = std::max(1, col_ - arg(0));
            break;
        case 'G':
            col_ = std::min(arg(0), cols_);
            break;
        case 'J':
            if (n[0] == 2)
                clear();
            else
                noteUnknown("J" + params);
            break;
        case 'm':
            sgr(n);
            break;
        default:
            noteUnknown(params + final);
    }
}

void Terminal::sgr(const std::vector<int>& codes) {
    for (int code : codes) {
        if (code <= 0) {
            fg_ = bg_ = -1;
            blink_ = false;
        } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
            fg_ = code;
        } else if (code >= 40 && code <= 47) {
            bg_ = code;
        } else if (code == 39) {
            fg_ = -1;
        } else if (code == 49) {
            bg_ = -1;
        } else if (code == 5) {
            blink_ = true;
        } else if (code == 25) {
            blink_ = false;
        } else {
            noteUnknown("sgr" + std::to_string(code));
        }
    }
}

void Terminal::alternateScreen(bool on) {
    if (on == alternate_) return;
    alternate_ = on;
    if (on) {
        normal_ = grid_;
        savedRow_ = row_;
        savedCol_ = col_;
        clear();
    } else {
        leftAlternate_ = grid_;
        ++alternateLeft_;
        grid_ = normal_;
        row_ = savedRow_;
        col_ = savedCol_;
    }
}

void Terminal::mode(const std::string& which, bool on) {
    if (which == "25")
        cursorVisible_ = on;
    else if (which == "7")
        autowrap_ = on;
    else if (which == "1049")
        alternateScreen(on);
    else
        noteUnknown("?" + which);
}

}  // namespace testsupport
