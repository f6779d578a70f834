// A small terminal emulator for the tests: it applies the sequences a renderer sends to a grid
// of cells, so tests compare what a terminal would show instead of escape codes. Like xterm
// and tmux it keeps the normal screen while the alternate one is up, and entering the
// alternate screen while it is up changes nothing.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace console::testing_vt {

struct VCell {
    char32_t ch = U' ';
    int fg = -1;  // SGR code, -1 = default
    int bg = -1;
    bool blink = false;
};

struct VirtualTerminal {
    int rows, cols;
    std::vector<std::vector<VCell>> grid;    // the screen shown
    std::vector<std::vector<VCell>> normal;  // the normal screen while the alternate is up
    int savedRow = 1, savedCol = 1;          // its cursor
    int row = 1, col = 1;
    int fg = -1, bg = -1;
    bool blink = false;
    bool cursorVisible = true, autowrap = true, alternate = false;
    int bells = 0;
    std::vector<std::vector<VCell>> leftAlternate;  // the alternate screen when it was left
    int alternateLeft = 0;                          // how often it was left
    std::string pending;                            // an unfinished sequence or character
    std::string unknown;                            // sequences this emulator does not know

    VirtualTerminal(int r, int c) { resize(r, c); }

    // Like a terminal whose window changes: the text stays where it fits.
    void resize(int r, int c) {
        rows = r;
        cols = c;
        fit(grid);
        fit(normal);
        row = std::min(row, rows);
        col = std::min(col, cols);
        savedRow = std::min(savedRow, rows);
        savedCol = std::min(savedCol, cols);
    }

    void fit(std::vector<std::vector<VCell>>& g) const {
        g.resize(static_cast<size_t>(rows));
        for (auto& line : g) line.resize(static_cast<size_t>(cols));
    }

    void clear() {
        for (auto& line : grid)
            for (VCell& c : line) c = VCell{U' ', fg, bg, false};
    }

    VCell& at(int r, int c) { return grid[static_cast<size_t>(r - 1)][static_cast<size_t>(c - 1)]; }

    // The characters of row r from column c on, n of them, as UTF-8.
    std::string text(int r, int c, int n) {
        std::string out;
        for (int i = 0; i < n && c + i <= cols; ++i) appendUtf8(out, at(r, c + i).ch);
        return out;
    }

    bool shows(const std::string& s) {
        for (int r = 1; r <= rows; ++r)
            if (text(r, 1, cols).find(s) != std::string::npos) return true;
        return false;
    }

    void feed(std::string_view bytes) {
        pending.append(bytes);
        size_t i = 0;
        while (i < pending.size()) {
            size_t used = step(std::string_view(pending).substr(i));
            if (used == 0) break;
            i += used;
        }
        pending.erase(0, i);
    }

    size_t step(std::string_view v) {
        auto b = static_cast<unsigned char>(v[0]);
        if (b == 0x1b) return escape(v);
        if (b == '\r')
            col = 1;
        else if (b == '\n')
            lineFeed();
        else if (b == '\a')
            ++bells;
        else if (b == '\b')
            col = std::max(1, col - 1);
        else if (b >= 0x20 && b < 0x80)
            put(b);
        else if (b >= 0x80)
            return utf8(v);
        else
            unknown += "ctl" + std::to_string(b) + " ";
        return 1;
    }

    void lineFeed() {
        if (row < rows) {
            ++row;
            return;
        }
        grid.erase(grid.begin());
        grid.push_back(std::vector<VCell>(static_cast<size_t>(cols), VCell{U' ', fg, bg, false}));
    }

    void put(char32_t ch) {
        at(row, col) = VCell{ch, fg, bg, blink};
        if (col < cols) {
            ++col;
        } else if (autowrap) {
            col = 1;
            lineFeed();
        }
    }

    size_t utf8(std::string_view v) {
        auto lead = static_cast<unsigned char>(v[0]);
        size_t len = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
        if (v.size() < len) return 0;
        char32_t u = lead & (0x7F >> len);
        for (size_t k = 1; k < len; ++k) u = (u << 6) | (static_cast<unsigned char>(v[k]) & 0x3F);
        put(u);
        return len;
    }

    size_t escape(std::string_view v) {
        if (v.size() < 2) return 0;
        if (v[1] != '[') {
            unknown += "esc" + std::string(1, v[1]) + " ";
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

    static std::vector<int> numbers(const std::string& p) {
        std::vector<int> out;
        std::string field;
        for (size_t i = 0; i <= p.size(); ++i) {
            if (i == p.size() || p[i] == ';') {
                out.push_back(field.empty() ? -1 : std::stoi(field));
                field.clear();
            } else {
                field += p[i];
            }
        }
        return out;
    }

    void csi(const std::string& params, char final) {
        if (!params.empty() && params[0] == '?') return mode(params.substr(1), final == 'h');
        std::vector<int> n = numbers(params);
        auto arg = [&](size_t i) { return i < n.size() && n[i] > 0 ? n[i] : 1; };
        switch (final) {
            case 'H':
                row = std::min(arg(0), rows);
                col = std::min(arg(1), cols);
                break;
            case 'A':
                row = std::max(1, row - arg(0));
                break;
            case 'B':
                row = std::min(rows, row + arg(0));
                break;
            case 'C':
                col = std::min(cols, col + arg(0));
                break;
            case 'D':
                col = std::max(1, col - arg(0));
                break;
            case 'G':
                col = std::min(arg(0), cols);
                break;
            case 'J':
                if (n[0] == 2)
                    clear();
                else
                    unknown += "J" + params + " ";
                break;
            case 'm':
                sgr(n);
                break;
            default:
                unknown += params + final + " ";
        }
    }

    void sgr(const std::vector<int>& n) {
        for (int code : n) {
            if (code <= 0) {
                fg = bg = -1;
                blink = false;
            } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
                fg = code;
            else if (code >= 40 && code <= 47)
                bg = code;
            else if (code == 5)
                blink = true;
            else if (code == 25)
                blink = false;
            else
                unknown += "sgr" + std::to_string(code) + " ";
        }
    }

    void alternateScreen(bool on) {
        if (on == alternate) return;
        alternate = on;
        if (on) {
            normal = grid;
            savedRow = row;
            savedCol = col;
            clear();
        } else {
            leftAlternate = grid;
            ++alternateLeft;
            grid = normal;
            row = savedRow;
            col = savedCol;
        }
    }

    void mode(const std::string& which, bool on) {
        if (which == "25")
            cursorVisible = on;
        else if (which == "7")
            autowrap = on;
        else if (which == "1049")
            alternateScreen(on);
        else
            unknown += "?" + which + " ";
    }
};

}  // namespace console::testing_vt
