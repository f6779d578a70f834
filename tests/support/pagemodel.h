// What the page does with the stream protocol's screen updates, for tests: a reader of
// exactly the shapes the stream backend writes, applied to a grid of cells.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.h"

namespace testsupport {

struct PageModel {
    int width = 80;
    int cursorRow = 1, cursorCol = 1;
    bool cursorShown = false;
    int attr = 7;  // the attribute of the last run, which a typed key's echo is drawn in
    // Each cell: its character and its attribute (fg + 16 x bg + 128 x blink).
    std::array<std::array<std::pair<char32_t, int>, console::kMaxColumns>, console::kRows> cells{};

    // Whether row r, column c (counted from 1, as the lines count them) is a cell of the
    // page; a line that names any other place draws nothing there.
    bool onPage(int r, int c) const {
        return r >= 1 && r <= console::kRows && c >= 1 && c <= width && c <= console::kMaxColumns;
    }
    std::pair<char32_t, int>& cell(int r, int c) {
        return cells[console::fromOne(r)][console::fromOne(c)];
    }
    const std::pair<char32_t, int>& cell(int r, int c) const {
        return cells[console::fromOne(r)][console::fromOne(c)];
    }

    static size_t expect(const std::string& m, size_t i, std::string_view what) {
        EXPECT_EQ(m.substr(i, what.size()), what) << m;
        return i + what.size();
    }
    static long number(const std::string& m, size_t& i) {
        size_t used = 0;
        long v = std::stol(m.substr(i), &used);
        i += used;
        return v;
    }
    static std::u32string text(const std::string& m, size_t& i) {
        std::u32string out;
        i = expect(m, i, "\"");
        while (i < m.size() && m[i] != '"') {
            if (m[i] == '\\') ++i;
            auto [u, len] = console::nextUtf8(std::string_view(m).substr(i));
            out += static_cast<char32_t>(u);
            i += len;
        }
        ++i;  // the closing quote
        return out;
    }

    // Applies one screen update line (without its line feed or with it).
    void apply(const std::string& m) {
        size_t i = expect(m, 0, "{\"t\":\"screen\",\"w\":");
        width = static_cast<int>(number(m, i));
        i = expect(m, i, ",\"full\":");
        if (number(m, i) == 1) {
            i = expect(m, i, ",\"clear\":");
            int clear = static_cast<int>(number(m, i));
            for (auto& row : cells) row.fill({U' ', clear});
        }
        i = expect(m, i, ",\"runs\":[");
        int runAttr = -1;
        while (i < m.size() && (m[i] == '[' || m[i] == ',')) {
            if (m[i] == ',') ++i;
            i = expect(m, i, "[");
            int r = static_cast<int>(number(m, i));
            i = expect(m, i, ",");
            int c = static_cast<int>(number(m, i));
            i = expect(m, i, ",");
            if (m[i] != '"') {
                runAttr = static_cast<int>(number(m, i));
                i = expect(m, i, ",");
            }
            EXPECT_GE(runAttr, 0) << "a first run without an attribute";
            attr = runAttr;
            for (char32_t u : text(m, i)) {
                EXPECT_LE(c, width) << "a run past the end of its row";
                if (onPage(r, c)) cell(r, c) = {u, attr};
                ++c;
            }
            i = expect(m, i, "]");
        }
        i = expect(m, i, "],\"cur\":[");
        cursorRow = static_cast<int>(number(m, i));
        i = expect(m, i, ",");
        cursorCol = static_cast<int>(number(m, i));
        i = expect(m, i, ",");
        cursorShown = number(m, i) == 1;
    }

    // Applies a typed key's echo (a line that is a JSON string): its characters at the
    // cursor in the last run's attribute, the cursor moving on along the row.
    void applyTyped(const std::string& m) {
        size_t i = 0;
        for (char32_t u : text(m, i)) {
            EXPECT_LE(cursorCol, width) << "an echo past the end of its row";
            if (onPage(cursorRow, cursorCol)) cell(cursorRow, cursorCol) = {u, attr};
            ++cursorCol;
        }
    }

    // Applies a row edit ([column,"text",cursor column]): the text from that column of the
    // cursor's row in the last run's attribute, then the cursor to its column on that row.
    void applyEdit(const std::string& m) {
        size_t i = expect(m, 0, "[");
        int c = static_cast<int>(number(m, i));
        i = expect(m, i, ",");
        for (char32_t u : text(m, i)) {
            EXPECT_LE(c, width) << "an edit past the end of its row";
            if (onPage(cursorRow, c)) cell(cursorRow, c) = {u, attr};
            ++c;
        }
        i = expect(m, i, ",");
        cursorCol = static_cast<int>(number(m, i));
        expect(m, i, "]");
    }

    // Applies a line from the program: a screen update or one of the short forms (a typed
    // key's echo, a row edit, a cursor move along its row); false for the other kinds of line.
    bool applyLine(const std::string& m) {
        if (m.rfind("{\"t\":\"screen\"", 0) == 0) {
            apply(m);
            return true;
        }
        if (!m.empty() && m[0] == '"') {
            applyTyped(m);
            return true;
        }
        if (!m.empty() && m[0] == '[') {
            applyEdit(m);
            return true;
        }
        if (!m.empty() && m[0] >= '1' && m[0] <= '9') {
            size_t i = 0;
            cursorCol = static_cast<int>(number(m, i));
            return true;
        }
        return false;
    }

    // Row r (1-25) as UTF-8 text with trailing blanks removed, as the headless mode shows it.
    std::string rowText(int r) const {
        std::string out;
        int last = 0;
        for (int c = 1; c <= width; ++c)
            if (cell(r, c).first != U' ') last = c;
        for (int c = 1; c <= last; ++c) console::appendUtf8(out, cell(r, c).first);
        return out;
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (int r = 1; r <= console::kRows; ++r) out.push_back(rowText(r));
        return out;
    }
};

}  // namespace testsupport
