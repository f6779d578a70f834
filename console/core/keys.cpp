// The key decoder: terminal bytes (UTF-8 text, control bytes, CSI and SS3 sequences) to keys.
#include "console/keys.h"

#include "console/screen.h"

namespace console {

namespace {

constexpr unsigned char kEsc = 0x1B;
// A sequence longer than this is garbage, not a key; it must not hold input back forever.
constexpr size_t kMaxSequence = 32;

// What the front of the buffer decodes to; used == 0 means more bytes are needed.
struct Step {
    size_t used = 0;
    Key key{};
};

Key keyOf(KeyCode c) { return Key{c}; }

Key controlKey(unsigned char b) {
    switch (b) {
        case '\r':
        case '\n':
            return keyOf(KeyCode::Enter);
        case '\t':
            return keyOf(KeyCode::Tab);
        case 0x08:
        case 0x7F:
            return keyOf(KeyCode::Backspace);
        case 0x05:
            return keyOf(KeyCode::EraseToEnd);
        case 0x03:
            return keyOf(KeyCode::Interrupt);
        default:
            return keyOf(KeyCode::Other);
    }
}

// The numbers of a parameter string such as "1;5"; empty fields count as 1.
struct Params {
    int first = 1;
    int modifier = 1;   // xterm form: 1 + (shift 1 | alt 2 | ctrl 4)
    bool plain = true;  // digits and ';' only (no private marker such as '?' or '<')
};

Params readParams(std::string_view p) {
    Params out;
    int field = 0, value = 0;
    bool any = false;
    auto store = [&] {
        int v = any ? value : 1;
        if (field == 0) out.first = v;
        if (field == 1) out.modifier = v;
        ++field;
        value = 0;
        any = false;
    };
    for (char c : p) {
        if (c >= '0' && c <= '9') {
            if (value < 10000) value = value * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            store();
        } else {
            out.plain = false;
        }
    }
    store();
    return out;
}

bool withCtrl(int modifier) { return modifier > 1 && ((modifier - 1) & 4) != 0; }

// End is also Ctrl-End, which erases to the end of the line.
Key endKey(int modifier) { return keyOf(withCtrl(modifier) ? KeyCode::EraseToEnd : KeyCode::End); }

// The arrows move only unmodified; with Ctrl or Alt they are word moves, which are refused.
Key arrowKey(KeyCode arrow, int modifier) { return keyOf(modifier == 1 ? arrow : KeyCode::Other); }

Key tildeKey(const Params& p) {
    switch (p.first) {
        case 2:
            return keyOf(KeyCode::Insert);
        case 3:
            return keyOf(KeyCode::Delete);
        case 4:
        case 8:
            return endKey(p.modifier);
        default:  // 1 and 7 are Home; the rest are page and function keys
            return keyOf(KeyCode::Other);
    }
}

Key csiKey(std::string_view params, std::string_view intermediates, char final) {
    Params p = readParams(params);
    if (!p.plain || !intermediates.empty()) return keyOf(KeyCode::Other);
    switch (final) {
        case 'C':
            return arrowKey(KeyCode::Right, p.modifier);
        case 'D':
            return arrowKey(KeyCode::Left, p.modifier);
        case 'F':
            return endKey(p.modifier);
        case '~':
            return tildeKey(p);
        case '^':  // rxvt sends Ctrl-End as 8^
            return keyOf(p.first == 4 || p.first == 8 ? KeyCode::EraseToEnd : KeyCode::Other);
        default:  // Up, Down, Home, function keys, reports
            return keyOf(KeyCode::Other);
    }
}

Key ss3Key(std::string_view params, char final) {
    Params p = readParams(params);
    // Some terminals put the modifier straight after the O: ESC O 5 F.
    int modifier = params.find(';') == std::string_view::npos ? p.first : p.modifier;
    if (!p.plain) return keyOf(KeyCode::Other);
    switch (final) {
        case 'C':
            return arrowKey(KeyCode::Right, modifier);
        case 'D':
            return arrowKey(KeyCode::Left, modifier);
        case 'F':
            return endKey(modifier);
        case 'M':  // Enter on the keypad
            return keyOf(KeyCode::Enter);
        default:
            return keyOf(KeyCode::Other);
    }
}

bool isParam(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// A sequence is read up to its final byte. A byte that cannot be part of it ends it as an
// unknown key and is then decoded on its own (so a Ctrl-C inside still interrupts).
Step csiStep(std::string_view v) {
    size_t j = 2;
    if (v.size() > j && v[j] == '[') {  // the Linux console's function keys: ESC [ [ A
        if (v.size() == j + 1) return {};
        return {j + 2, keyOf(KeyCode::Other)};
    }
    size_t paramEnd = j;
    while (j < v.size() && j < kMaxSequence) {
        auto c = static_cast<unsigned char>(v[j]);
        if (isParam(c) && paramEnd == j) {
            paramEnd = ++j;
        } else if (isIntermediate(c)) {
            ++j;
        } else if (isFinal(c)) {
            return {j + 1, csiKey(v.substr(2, paramEnd - 2), v.substr(paramEnd, j - paramEnd),
                                  static_cast<char>(c))};
        } else {
            return {j, keyOf(KeyCode::Other)};
        }
    }
    if (j >= kMaxSequence) return {j, keyOf(KeyCode::Other)};
    return {};
}

Step ss3Step(std::string_view v) {
    size_t j = 2;
    while (j < v.size() && j < kMaxSequence && isParam(static_cast<unsigned char>(v[j]))) ++j;
    if (j >= kMaxSequence) return {j, keyOf(KeyCode::Other)};
    if (j == v.size()) return {};
    auto c = static_cast<unsigned char>(v[j]);
    if (!isFinal(c)) return {j, keyOf(KeyCode::Other)};
    return {j + 1, ss3Key(v.substr(2, j - 2), static_cast<char>(c))};
}

Step escStep(std::string_view v) {
    if (v.size() < 2) return {};
    auto c = static_cast<unsigned char>(v[1]);
    if (c == '[') return csiStep(v);
    if (c == 'O') return ss3Step(v);
    // The line editor has no Alt keys: an Esc that starts no known sequence stood alone,
    // however soon the next key came ("Esc J" typed fast is Esc, then J).
    return {1, keyOf(KeyCode::Escape)};
}

Step utf8Step(std::string_view v) {
    auto lead = static_cast<unsigned char>(v[0]);
    size_t len = lead >= 0xC2 && lead <= 0xDF   ? 2
                 : lead >= 0xE0 && lead <= 0xEF ? 3
                 : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                : 0;
    if (len == 0) return {1, keyOf(KeyCode::Other)};
    char32_t u = lead & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        if (k >= v.size()) return {};
        auto b = static_cast<unsigned char>(v[k]);
        if ((b & 0xC0) != 0x80) return {k, keyOf(KeyCode::Other)};
        u = (u << 6) | (b & 0x3F);
    }
    bool overlong = (len == 3 && u < 0x800) || (len == 4 && u < 0x10000);
    bool invalid = overlong || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF;
    int code = invalid ? -1 : unicodeToCp437(u);
    if (code < 32) return {len, keyOf(KeyCode::Other)};
    return {len, charKey(static_cast<unsigned char>(code))};
}

Step step(std::string_view v) {
    auto b = static_cast<unsigned char>(v[0]);
    if (b == kEsc) return escStep(v);
    if (b < 0x20 || b == 0x7F) return {1, controlKey(b)};
    if (b < 0x80) return {1, charKey(b)};
    return utf8Step(v);
}

}  // namespace

void KeyDecoder::feed(std::string_view bytes, double t, std::vector<Key>& out) {
    // Bytes held back longer than the timeout were complete as they stood.
    if (!buf_.empty() && t >= deadline()) decode(out, true);
    buf_.append(bytes);
    since_ = t;
    decode(out, false);
}

void KeyDecoder::idle(double t, std::vector<Key>& out) {
    if (!buf_.empty() && t >= deadline()) decode(out, true);
}

void KeyDecoder::decode(std::vector<Key>& out, bool flush) {
    std::string_view v(buf_);
    size_t i = 0;
    while (i < v.size()) {
        Step s = step(v.substr(i));
        if (s.used == 0) {
            if (!flush) break;
            // A lone Esc is the Escape key; an unfinished sequence or character is unknown.
            bool loneEsc = v.size() - i == 1 && static_cast<unsigned char>(v[i]) == kEsc;
            out.push_back(keyOf(loneEsc ? KeyCode::Escape : KeyCode::Other));
            i = v.size();
            break;
        }
        out.push_back(s.key);
        i += s.used;
    }
    buf_.erase(0, i);
}

}  // namespace console
