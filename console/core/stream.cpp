// The stream protocol's messages: screen updates as runs of cells, tones, the end of a run,
// and the page's key lines.
#include "console/stream.h"

#include <array>
#include <cstdio>

namespace console {

namespace {

int attrOf(const Cell& c) { return streamAttribute(c); }

// Blanks look alike whatever their foreground: only the background shows.
bool looksAlike(const Cell& a, const Cell& b) {
    if (a.ch == ' ' && b.ch == ' ') return a.bg % 8 == b.bg % 8;
    return a.ch == b.ch && attrOf(a) == attrOf(b);
}

void appendJsonText(std::string& out, std::string_view utf8) {
    for (char c : utf8) {
        auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
}

// Whether the cell looks the same when drawn with attribute attr.
bool fits(const Cell& c, int attr) {
    if (c.ch == ' ') return c.bg % 8 == (attr / 16) % 8;
    return attrOf(c) == attr;
}

// The attribute a full update clears to: the commonest background among blank cells.
int clearAttr(const Screen& s) {
    std::array<int, 8> blanks{};
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= s.width; ++c)
            if (s.at(r, c).ch == ' ') ++blanks[s.at(r, c).bg % 8];
    std::size_t best = 0;
    for (std::size_t bg = 1; bg < blanks.size(); ++bg)
        if (blanks[bg] > blanks[best]) best = bg;
    return 7 + 16 * static_cast<int>(best);
}

// Unneeded cells of the run's attribute this close together are sent inside the run: a run
// of its own costs more than they do.
constexpr int kBridge = 4;

void appendRuns(std::string& out, const Screen& now, const Screen* shown, int clear,
                int* lastAttrOut) {
    const Cell cleared{' ', static_cast<unsigned char>(clear % 16),
                       static_cast<unsigned char>(clear / 16)};
    auto needed = [&](int r, int c) {
        const Cell& cell = now.at(r, c);
        return shown ? !looksAlike(cell, shown->at(r, c)) : !looksAlike(cell, cleared);
    };
    bool first = true;
    int lastAttr = -1;
    for (int r = 1; r <= kRows; ++r) {
        int c = 1;
        while (c <= now.width) {
            if (!needed(r, c)) {
                ++c;
                continue;
            }
            const int attr = attrOf(now.at(r, c));
            int end = c;  // the last needed cell of the run
            for (int k = c + 1; k <= now.width && fits(now.at(r, k), attr); ++k) {
                if (needed(r, k)) {
                    end = k;
                } else if (k - end > kBridge) {
                    break;
                }
            }
            std::string text;
            for (int k = c; k <= end; ++k) appendUtf8(text, cp437ToUnicode(now.at(r, k).ch));
            out += first ? "[" : ",[";
            first = false;
            out += std::to_string(r) + "," + std::to_string(c) + ",";
            if (attr != lastAttr) out += std::to_string(attr) + ",";
            lastAttr = attr;
            out += '"';
            appendJsonText(out, text);
            out += "\"]";
            c = end + 1;
        }
    }
    if (lastAttrOut != nullptr && lastAttr >= 0) *lastAttrOut = lastAttr;
}

}  // namespace

int streamAttribute(const Cell& c) {
    return (c.fg % 16) + 16 * (c.bg % 8) + (c.fg >= 16 ? 128 : 0);
}

std::string streamNoticeLine(std::string_view text) {
    std::string out = "{\"t\":\"notice\",\"text\":\"";
    appendJsonText(out, text);
    out += "\"}\n";
    return out;
}

std::string streamScreenUpdate(const Screen& now, const Screen* shown, bool cursorShown,
                               int* lastAttr) {
    if (shown && shown->width != now.width) shown = nullptr;
    std::string out = "{\"t\":\"screen\",\"w\":" + std::to_string(now.width);
    int clear = 0;
    if (shown) {
        out += ",\"full\":0";
    } else {
        clear = clearAttr(now);
        out += ",\"full\":1,\"clear\":" + std::to_string(clear);
    }
    out += ",\"runs\":[";
    appendRuns(out, now, shown, clear, lastAttr);
    const int row = now.row < 1 ? 1 : now.row > kRows ? kRows : now.row;
    const int col = now.col < 1 ? 1 : now.col > now.width ? now.width : now.col;
    out += "],\"cur\":[" + std::to_string(row) + "," + std::to_string(col) + "," +
           (cursorShown ? "1" : "0") + "]}\n";
    return out;
}

namespace {

// The cells from column first to last of row r as the protocol's JSON string, quotes included.
std::string quotedCells(const Screen& s, int r, int first, int last) {
    std::string text;
    for (int c = first; c <= last; ++c) appendUtf8(text, cp437ToUnicode(s.at(r, c).ch));
    std::string out = "\"";
    appendJsonText(out, text);
    out += '"';
    return out;
}

bool allFit(const Screen& s, int r, int first, int last, int attr) {
    for (int c = first; c <= last; ++c)
        if (!fits(s.at(r, c), attr)) return false;
    return true;
}

}  // namespace

std::string streamShortUpdate(const Screen& now, const Screen& shown, int pageAttr) {
    if (now.width != shown.width || now.row != shown.row || pageAttr < 0) return {};
    const int r = now.row;
    if (r < 1 || r > kRows || shown.col < 1 || now.col < 1 || now.col > now.width + 1) return {};
    // The changed cells: all on the cursor's row, from first to last (0: none).
    int first = 0, last = 0;
    for (int row = 1; row <= kRows; ++row) {
        for (int c = 1; c <= now.width; ++c) {
            if (looksAlike(now.at(row, c), shown.at(row, c))) continue;
            if (row != r) return {};
            if (first == 0) first = c;
            last = c;
        }
    }
    std::string best;
    auto consider = [&best](std::string line) {
        if (best.empty() || line.size() < best.size()) best = std::move(line);
    };
    // A typed key's echo: the cells from the old cursor to the new one, the cursor moving on.
    if (now.col > shown.col && (first == 0 || (first >= shown.col && last < now.col)) &&
        allFit(now, r, shown.col, now.col - 1, pageAttr))
        consider(quotedCells(now, r, shown.col, now.col - 1));
    const int col = now.col > now.width ? now.width : now.col;  // as a full update has it
    if (first == 0) {
        consider(std::to_string(col));  // the cursor alone moved
    } else if (allFit(now, r, first, last, pageAttr)) {
        consider("[" + std::to_string(first) + "," + quotedCells(now, r, first, last) + "," +
                 std::to_string(col) + "]");
    }
    if (!best.empty()) best += '\n';
    return best;
}

std::string streamToneLine(float hz, double seconds) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "{\"t\":\"tone\",\"hz\":%.6g,\"ms\":%.6g}\n",
                  static_cast<double>(hz), seconds * 1000.0);
    return buf;
}

std::string streamEndLine(std::string_view how, std::string_view detail) {
    std::string out = "{\"t\":\"end\",\"how\":\"";
    appendJsonText(out, how);
    out += '"';
    if (how == "handover") {
        out += ",\"to\":\"";
        appendJsonText(out, cp437ToUtf8(detail));
        out += '"';
    } else if (!detail.empty()) {
        out += ",\"message\":\"";
        appendJsonText(out, cp437ToUtf8(detail));
        out += '"';
    }
    out += "}\n";
    return out;
}

StreamRequest parseStreamLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxStreamLine) return {};
    if (line == "redraw") return {StreamRequest::Kind::Redraw, {}};
    constexpr std::string_view kKey = "key ", kChar = "char ";
    if (line.starts_with(kKey)) {
        struct Named {
            std::string_view name;
            KeyCode code;
        };
        static constexpr Named kNames[] = {
            {"enter", KeyCode::Enter},
            {"backspace", KeyCode::Backspace},
            {"delete", KeyCode::Delete},
            {"left", KeyCode::Left},
            {"right", KeyCode::Right},
            {"end", KeyCode::End},
            {"ctrl-end", KeyCode::EraseToEnd},
            {"ctrl-e", KeyCode::EraseToEnd},
            {"insert", KeyCode::Insert},
            {"esc", KeyCode::Escape},
            {"tab", KeyCode::Tab},
            {"interrupt", KeyCode::Interrupt},
            // Keys the line editor has no use for: refused with the warning sound, as a
            // terminal's are.
            {"up", KeyCode::Other},
            {"down", KeyCode::Other},
            {"home", KeyCode::Other},
            {"pageup", KeyCode::Other},
            {"pagedown", KeyCode::Other},
            {"f1", KeyCode::Other},
            {"f2", KeyCode::Other},
            {"f3", KeyCode::Other},
            {"f4", KeyCode::Other},
            {"f5", KeyCode::Other},
            {"f6", KeyCode::Other},
            {"f7", KeyCode::Other},
            {"f8", KeyCode::Other},
            {"f9", KeyCode::Other},
            {"f10", KeyCode::Other},
            {"f11", KeyCode::Other},
            {"f12", KeyCode::Other},
        };
        const std::string_view name = line.substr(kKey.size());
        for (const Named& n : kNames)
            if (n.name == name) return {StreamRequest::Kind::Key, Key{n.code}};
        return {};
    }
    if (line.starts_with(kChar)) {
        const std::string_view hex = line.substr(kChar.size());
        if (hex.empty() || hex.size() > 6) return {};
        long u = 0;
        for (char c : hex) {
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return {};
            u = u * 16 + d;
        }
        if (u < 32 || u == 127 || u > 0x10FFFF) return {};
        // A character the screen cannot show is refused by the line editor, with the warning
        // sound, as a terminal's is.
        const int code = unicodeToCp437(static_cast<char32_t>(u));
        if (code < 32) return {StreamRequest::Kind::Key, Key{KeyCode::Other}};
        return {StreamRequest::Kind::Key, charKey(static_cast<unsigned char>(code))};
    }
    return {};
}

}  // namespace console
