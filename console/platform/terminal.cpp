// The terminal renderer and the headless snapshot and answer-line forms.
#include "console/terminal.h"

#include <algorithm>
#include <vector>

namespace console {

namespace {

// Colour numbers run black, blue, green, cyan, red, magenta, brown, white; ANSI colours run
// black, red, green, yellow, blue, magenta, cyan, white.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The notice shown instead of the screen while the window cannot hold it: its lines, each
// wrapped at blanks to the window's width (a word longer than that is cut into pieces), so
// that it fits any window.
std::vector<std::string> noticeLines(int width, int cols) {
    const std::string texts[] = {"This window is too small.", "Please make it larger:",
                                 "at least " + std::to_string(width) + " columns and " +
                                     std::to_string(kNeededRows) + " rows."};
    const size_t room = static_cast<size_t>(std::max(cols, 1));
    std::vector<std::string> out;
    for (const std::string& text : texts) {
        std::string line;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = std::min(text.find(' ', at), text.size());
            std::string word = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.size() + 1 + word.size() > room) {
                out.push_back(line);
                line.clear();
            }
            for (; word.size() > room; word.erase(0, room)) out.push_back(word.substr(0, room));
            line += (line.empty() ? "" : " ") + word;
        }
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

// The screen's drawing characters, each with an ASCII character of its own, so that no
// two of them look the same without UTF-8.
struct DrawingAscii {
    unsigned char code;
    char ascii;
};
constexpr DrawingAscii kDrawingAscii[] = {
    {176, ':'},   // light shade: the second series of a chart
    {179, '|'},   // vertical line: the vertical axes
    {180, '+'},   // vertical line with a stub to the left: an axis tick
    {192, '`'},   // up-and-right corner: lower left of a chart frame
    {196, '-'},   // horizontal line: the horizontal axes
    {217, '\''},  // up-and-left corner: lower right of the histogram
    {219, '#'},   // full block: the first series of a chart
    {220, '='},   // lower half block: the histogram's bar
};

bool isBlank(const Cell& c) { return c.ch == ' '; }

// The cell as the terminal can show it: foreground 0-31 (blink from 16), background 0-7.
Cell shownForm(const Cell& c) {
    return Cell{c.ch, static_cast<unsigned char>(c.fg & 31), static_cast<unsigned char>(c.bg & 7)};
}

// A blank shows only its background, whatever foreground it was written in.
bool looksSame(const Cell& a, const Cell& b) {
    if (isBlank(a) && isBlank(b)) return a.bg == b.bg;
    return a == b;
}

int foregroundCode(int colour) {
    return colour < 8 ? 30 + kAnsiColour[colour] : 90 + kAnsiColour[colour - 8];
}

std::string csi(int n, char final) { return "\x1b[" + std::to_string(n) + final; }

void addParam(std::string& params, int code) {
    if (!params.empty()) params += ';';
    params += std::to_string(code);
}

}  // namespace

char asciiSubstitute(unsigned char code) {
    if (code < 128) return code < 32 || code == 127 ? ' ' : static_cast<char>(code);
    for (const DrawingAscii& d : kDrawingAscii)
        if (d.code == code) return d.ascii;
    if ((code >= 176 && code <= 178) || (code >= 219 && code <= 223) || code == 254) return '#';
    if (code == 179 || code == 186) return '|';
    if (code == 196 || code == 205) return '-';
    if (code >= 180 && code <= 218) return '+';
    if (code == 255) return ' ';
    return '?';
}

void TerminalRenderer::setWindow(int rows, int cols) {
    winRows_ = rows > 0 ? rows : kRows;
    winCols_ = cols > 0 ? cols : kMaxColumns;
    valid_ = false;
    notice_ = false;
}

std::string TerminalRenderer::frame(const Screen& s) {
    if (!fits(s.width)) return tooSmall(s.width);
    std::string body;
    moved_ = false;
    bool all = !valid_ || notice_ || s.width != width_;
    if (all) {
        width_ = s.width;
        shownRows_ = std::min(kRows, winRows_);
        rowOff_ = (winRows_ - shownRows_) / 2;
        colOff_ = (winCols_ - width_) / 2;
        redrawAll(body);
    }
    for (int r = 1; r <= shownRows_; ++r) drawRow(body, s, r, all);
    // The cursor is hidden while it jumps about; a frame that only writes on from where
    // the cursor stands (the typing of an answer) needs no hiding.
    const bool hide = moved_ && !hidden_;
    std::string out;
    if (hide) out = "\x1b[?25l";
    out += body;
    moveTo(out, rowOff_ + std::clamp(s.row, 1, shownRows_), colOff_ + std::clamp(s.col, 1, width_));
    if (hide || hidden_) out += "\x1b[?25h";
    hidden_ = false;
    return out;
}

std::string TerminalRenderer::tooSmall(int width) {
    if (notice_ && noticeWidth_ == width) return "";
    notice_ = true;
    noticeWidth_ = width;
    valid_ = false;
    hidden_ = true;
    std::string out = "\x1b[?25l\x1b[0m\x1b[H\x1b[2J";
    fg_ = bg_ = -1;
    blink_ = false;
    std::vector<std::string> lines = noticeLines(width, winCols_);
    for (int i = 0; i < static_cast<int>(lines.size()) && i < winRows_; ++i) {
        out += csi(i + 1, 'H');
        out += lines[static_cast<size_t>(i)];
    }
    curRow_ = curCol_ = 0;
    return out;
}

void TerminalRenderer::redrawAll(std::string& out) {
    out += "\x1b[0m\x1b[H\x1b[2J";
    fg_ = bg_ = -1;
    blink_ = false;
    curRow_ = curCol_ = 1;
    valid_ = true;
    notice_ = false;
    moved_ = true;
}

void TerminalRenderer::drawRow(std::string& out, const Screen& s, int r, bool all) {
    for (int c = 1; c <= s.width; ++c) {
        Cell want = shownForm(s.at(r, c));
        Cell& have = shown_[fromOne(r)][fromOne(c)];
        if (!all && looksSame(have, want)) continue;
        moveTo(out, rowOff_ + r, colOff_ + c);
        put(out, want);
        have = want;
    }
}

void TerminalRenderer::moveTo(std::string& out, int row, int col) {
    if (row == curRow_ && col == curCol_) return;
    if (fillGap(out, row, col)) return;
    std::string best =
        col == 1 ? csi(row, 'H') : "\x1b[" + std::to_string(row) + ';' + std::to_string(col) + 'H';
    auto consider = [&](std::string candidate) {
        if (candidate.size() < best.size()) best = std::move(candidate);
    };
    if (curRow_ != 0 && row == curRow_) {
        if (col == 1) consider("\r");
        if (col == curCol_ + 1) consider("\x1b[C");
        if (col == curCol_ - 1) consider("\b");
        consider(col > curCol_ ? csi(col - curCol_, 'C') : csi(curCol_ - col, 'D'));
        consider(csi(col, 'G'));
    } else if (curRow_ != 0 && col == 1 && row == curRow_ + 1) {
        consider("\r\n");
    } else if (curRow_ != 0 && col == curCol_) {
        consider(row > curRow_ ? csi(row - curRow_, 'B') : csi(curRow_ - row, 'A'));
    }
    out += best;
    curRow_ = row;
    curCol_ = col;
    moved_ = true;
}

// Over a short gap of unchanged cells on the same row, writing them again in the colours in
// force is shorter than any cursor move.
bool TerminalRenderer::fillGap(std::string& out, int row, int col) {
    constexpr int kLongestFill = 3;
    if (curRow_ == 0 || row != curRow_ || col <= curCol_ || col - curCol_ > kLongestFill)
        return false;
    int r = row - rowOff_;
    int from = curCol_ - colOff_;
    if (r < 1 || r > shownRows_ || from < 1 || col - colOff_ > width_) return false;
    for (int c = from; c < col - colOff_; ++c) {
        const Cell& have = shown_[fromOne(r)][fromOne(c)];
        bool sameColours =
            have.bg == bg_ && (isBlank(have) || (have.fg == (fg_ | (blink_ ? 16 : 0))));
        if (have.ch >= 128 || !sameColours) return false;
    }
    for (int c = from; c < col - colOff_; ++c) put(out, shown_[fromOne(r)][fromOne(c)]);
    return true;
}

void TerminalRenderer::setColours(std::string& out, const Cell& c) {
    std::string params;
    if (!isBlank(c)) {
        int colour = c.fg & 15;
        bool blink = c.fg >= 16;
        if (fg_ != colour) addParam(params, foregroundCode(colour));
        if (blink_ != blink) addParam(params, blink ? 5 : 25);
        fg_ = colour;
        blink_ = blink;
    }
    if (bg_ != c.bg) addParam(params, 40 + kAnsiColour[c.bg & 7]);
    bg_ = c.bg;
    if (!params.empty()) out += "\x1b[" + params + 'm';
}

void TerminalRenderer::put(std::string& out, const Cell& c) {
    setColours(out, c);
    if (c.ch < 128 || !utf8_) {
        out += asciiSubstitute(c.ch);
    } else {
        appendUtf8(out, cp437ToUnicode(c.ch));
    }
    // With autowrap off the cursor stays in the last column; do not rely on it there.
    if (curCol_ >= winCols_) {
        curRow_ = curCol_ = 0;
    } else {
        ++curCol_;
    }
}

std::string plainScreenText(const Screen& s, bool utf8) {
    int last = kRows;
    while (last > 0 && rowText(s, last).empty()) --last;
    std::string out;
    for (int r = 1; r <= last; ++r) {
        std::string row;
        if (utf8) {
            row = rowText(s, r);
        } else {
            for (int c = 1; c <= s.width; ++c) row += asciiSubstitute(s.at(r, c).ch);
            row.erase(row.find_last_not_of(' ') + 1);
        }
        out += row + "\r\n";
    }
    return out;
}

std::string headlessSnapshot(const Screen& s, Presentation why, int& answers) {
    std::string out;
    if (why == Presentation::Answer) {
        out = "----- screen " + std::to_string(++answers) + " (" + std::to_string(s.width) +
              " columns) -----\n";
    } else if (why == Presentation::Final) {
        out = "----- final screen (" + std::to_string(s.width) + " columns) -----\n";
    } else {
        return out;
    }
    for (int r = 1; r <= kRows; ++r) {
        out += rowText(s, r);
        out += '\n';
    }
    return out;
}

void appendLineKeys(std::string_view line, std::vector<Key>& out) {
    while (!line.empty()) {
        auto [u, len] = nextUtf8(line);
        line.remove_prefix(len);
        if (u == '\t') {
            out.push_back(Key{KeyCode::Tab});
        } else if (u >= 32) {
            int code = unicodeToCp437(static_cast<char32_t>(u));
            if (code >= 32) out.push_back(charKey(static_cast<unsigned char>(code)));
        }
    }
    out.push_back(Key{KeyCode::Enter});
}

}  // namespace console
