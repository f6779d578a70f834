// The virtual text screen: write rules, scrolling, and the code page 437 character set.
#include "console/screen.h"

namespace console {

namespace {

// Unicode for codes 128-255 of code page 437.
constexpr char32_t kUpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 128
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 144
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 160
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 176
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 192
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 208
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 224
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 240
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

}  // namespace

void Screen::clear() {
    for (auto& r : cells)
        for (auto& c : r)
            c = Cell{' ', static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
    row = 1;
    col = 1;
}

void Screen::clearBlack() {
    for (auto& r : cells)
        for (auto& c : r) c = Cell{' ', static_cast<unsigned char>(fg), 0};
    row = 1;
    col = 1;
}

void Screen::scrollUp() {
    for (int r = 1; r < kScrollRows; ++r) cells[fromOne(r)] = cells[fromOne(r + 1)];
    for (auto& c : cells[kScrollRows - 1])
        c = Cell{' ', static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
}

void Screen::lineAdvance() {
    if (row < kScrollRows) {
        ++row;
    } else {
        scrollUp();
        row = kScrollRows;
    }
    col = 1;
}

void Screen::putChar(unsigned char ch) {
    at(row, col) = Cell{ch, static_cast<unsigned char>(fg), static_cast<unsigned char>(bg)};
    if (++col > width) lineAdvance();
}

void Screen::putChars(std::string_view text) {
    for (char c : text) {
        auto ch = static_cast<unsigned char>(c);
        if (ch >= 32) putChar(ch);
    }
}

void Screen::putItem(std::string_view text) {
    if (!text.empty() && col != 1 && static_cast<int>(text.size()) > width - col + 1) lineAdvance();
    putChars(text);
}

char32_t cp437ToUnicode(unsigned char code) {
    if (code >= 128) return kUpperHalf[code - 128];
    if (code < 32 || code == 127) return U' ';
    return code;
}

int unicodeToCp437(char32_t u) {
    if (u >= 32 && u < 127) return static_cast<int>(u);
    for (int i = 0; i < 128; ++i)
        if (kUpperHalf[i] == u) return 128 + i;
    return -1;
}

void appendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// The code point of the UTF-8 character at the front of v and its length; -1 when invalid.
std::pair<long, size_t> nextUtf8(std::string_view v) {
    auto lead = static_cast<unsigned char>(v[0]);
    if (lead < 0x80) return {lead, 1};
    size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (len == 0 || v.size() < len) return {-1, 1};
    long u = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(v[k]);
        if ((b & 0xC0) != 0x80) return {-1, k};
        u = (u << 6) | (b & 0x3F);
    }
    bool overlong = (len == 3 && u < 0x800) || (len == 4 && u < 0x10000);
    if (overlong || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF) return {-1, len};
    return {u, len};
}

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto code = static_cast<unsigned char>(c);
        // Control characters (line ends among them) stay as they are.
        if (code < 32 || code == 127) {
            out += c;
        } else {
            appendUtf8(out, cp437ToUnicode(code));
        }
    }
    return out;
}

std::string utf8ToCp437(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        auto [u, len] = nextUtf8(text);
        text.remove_prefix(len);
        int code = u < 32 || u == 127 ? static_cast<int>(u)
                   : u < 0            ? -1
                                      : unicodeToCp437(static_cast<char32_t>(u));
        out += code < 0 ? '?' : static_cast<char>(code);
    }
    return out;
}

std::string rowText(const Screen& s, int r) {
    int last = s.width;
    while (last > 0 && s.at(r, last).ch == ' ') --last;
    std::string out;
    for (int c = 1; c <= last; ++c) appendUtf8(out, cp437ToUnicode(s.at(r, c).ch));
    return out;
}

std::vector<std::string> screenRows(const Screen& s) {
    std::vector<std::string> rows;
    rows.reserve(kRows);
    for (int r = 1; r <= kRows; ++r) rows.push_back(rowText(s, r));
    return rows;
}

}  // namespace console
