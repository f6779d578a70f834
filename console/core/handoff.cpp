// Reading the hand-off record: strict about its form, so a damaged file is named as such
// instead of being shown as if conlab had written it.
#include "console/handoff.h"

#include <array>

#include "console/files.h"
#include "console/lineedit.h"
#include "console/numbers.h"
#include "console/screen.h"

namespace console {

namespace {

constexpr int kNumberFields = 6;  // the fields before the name
constexpr std::array<const char*, 8> kFieldNames = {
    "DISPLAY TYPE", "EASE OF USE", "POWER", "SHARE", "UNIT COST", "PROFIT", "NAME", "CLOSING 1"};

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// Skips a run of digits from i; returns where it stops.
size_t skipDigits(std::string_view s, size_t i) {
    while (i < s.size() && isDecimalDigit(s[i])) ++i;
    return i;
}

// The record form of a number: an optional "-", digits with at most one point (at least
// one digit), and an optional exponent "E", sign, digits. Nothing else, no blanks.
bool isRecordNumber(std::string_view s) {
    size_t i = s.starts_with('-') ? 1 : 0;
    const size_t wholeEnd = skipDigits(s, i);
    size_t end = wholeEnd;
    if (end < s.size() && s[end] == '.') end = skipDigits(s, end + 1);
    const bool anyDigit = wholeEnd > i || end > wholeEnd + 1;
    if (!anyDigit) return false;
    if (end < s.size() && s[end] == 'E') {
        size_t e = end + 1;
        if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
        end = skipDigits(s, e);
        if (end == e) return false;
    }
    return end == s.size();
}

std::string fieldLabel(int n) {
    return "FIELD " + std::to_string(n) + " (" + kFieldNames[static_cast<size_t>(n - 1)] + ")";
}

// One numeric field n; the error text is left empty when it reads.
float readField(std::string_view text, int n, std::string& error) {
    if (text.empty()) {
        error = fieldLabel(n) + " IS EMPTY.";
        return 0;
    }
    if (!isRecordNumber(text)) {
        error = fieldLabel(n) + " IS NOT A NUMBER.";
        return 0;
    }
    console::NumberAnswer a = console::parseNumberAnswer(text);
    if (a.kind != console::NumberAnswer::Kind::Number) {
        error = fieldLabel(n) + " IS BEYOND THE NUMBER RANGE.";
        return 0;
    }
    return a.value;
}

std::string endsAfter(int n) {
    return "THE RECORD ENDS AFTER FIELD " + std::to_string(n) + "; IT SHOULD HAVE 8.";
}

// The one record line, without its CR LF; sets error when the text is not one such line.
std::string_view recordLine(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "THE FILE IS EMPTY.";
        return {};
    }
    for (char c : text) {
        auto ch = static_cast<unsigned char>(c);
        if ((ch < 32 && ch != '\r' && ch != '\n') || ch == 127) {
            error = "THE FILE HOLDS CONTROL CHARACTERS, NOT A RECORD LINE.";
            return {};
        }
    }
    const size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
        error = "THE RECORD HAS NO LINE END; IT MAY HAVE BEEN CUT SHORT.";
        return {};
    }
    if (lf == 0 || text[lf - 1] != '\r') {
        error = "THE RECORD LINE DOES NOT END WITH CARRIAGE RETURN AND LINE FEED.";
        return {};
    }
    if (lf + 1 != text.size()) {
        error = "THE FILE HOLDS MORE THAN THE ONE RECORD LINE.";
        return {};
    }
    std::string_view line = text.substr(0, lf - 1);
    if (line.find('\r') != std::string_view::npos) {
        error = "THE RECORD LINE HOLDS A STRAY CARRIAGE RETURN.";
        return {};
    }
    return line;
}

// Fields 1 to 6; returns the position after the sixth field's comma.
size_t readNumberFields(std::string_view line, HandOffRecord& r, std::string& error) {
    std::array<float*, kNumberFields> into = {&r.displayType, &r.easeOfUse, &r.power,
                                              &r.share,       &r.unitCost,  &r.profit};
    size_t pos = 0;
    for (int n = 1; n <= kNumberFields; ++n) {
        const size_t comma = line.find(',', pos);
        if (comma == std::string_view::npos) {
            // A lone last field still reads, to name the first fault in it.
            readField(line.substr(pos), n, error);
            if (error.empty()) error = endsAfter(n);
            return 0;
        }
        *into[static_cast<size_t>(n - 1)] = readField(line.substr(pos, comma - pos), n, error);
        if (!error.empty()) return 0;
        pos = comma + 1;
    }
    return pos;
}

// The name as the screen shows it (code page 437), from the UTF-8 text of the file. conlab
// writes at most the longest line a student can type, counted in characters.
std::string readName(std::string_view text, std::string& error) {
    size_t characters = 0;
    for (std::string_view rest = text; !rest.empty(); ++characters) {
        auto [code, length] = console::nextUtf8(rest);
        if (code < 0) {
            error = fieldLabel(7) + " IS NOT UTF-8 TEXT.";
            return {};
        }
        rest.remove_prefix(length);
    }
    if (characters > static_cast<size_t>(console::kMaxLine)) {
        error =
            fieldLabel(7) + " HAS MORE THAN " + std::to_string(console::kMaxLine) + " CHARACTERS.";
        return {};
    }
    return console::utf8ToCp437(text);
}

// Field 7, the name between double quotes (a quote inside it is not escaped, so the last
// quote of the line closes it), then field 8.
void readNameAndClosing(std::string_view rest, HandOffRecord& r, std::string& error) {
    if (rest.empty() || rest[0] != '"') {
        error = fieldLabel(7) + " DOES NOT START WITH A DOUBLE QUOTE.";
        return;
    }
    const size_t close = rest.rfind('"');
    if (close == 0) {
        error = fieldLabel(7) + " HAS NO CLOSING DOUBLE QUOTE.";
        return;
    }
    std::string_view after = rest.substr(close + 1);
    if (after.empty()) {
        error = endsAfter(7);
        return;
    }
    if (after[0] != ',') {
        error = fieldLabel(7) + " IS NOT FOLLOWED BY A COMMA.";
        return;
    }
    after.remove_prefix(1);
    if (after.find(',') != std::string_view::npos) {
        error = "THE RECORD HAS MORE THAN 8 FIELDS.";
        return;
    }
    r.playerName = readName(rest.substr(1, close - 1), error);
    if (!error.empty()) return;
    r.closing = readField(after, 8, error);
    if (error.empty() && r.closing != 1.0f) error = fieldLabel(8) + " IS NOT THE NUMBER 1.";
}

}  // namespace

HandOffReading parseHandOff(std::string_view text) {
    HandOffReading out;
    std::string_view line = recordLine(text, out.error);
    if (!out.error.empty()) return out;
    HandOffRecord r;
    const size_t nameStart = readNumberFields(line, r, out.error);
    if (!out.error.empty()) return out;
    readNameAndClosing(line.substr(nameStart), r, out.error);
    if (!out.error.empty()) return out;
    if (!(r.share >= 0.0f && r.share <= 1.0f)) {
        out.error = fieldLabel(4) + " IS NOT A FRACTION FROM 0 TO 1.";
        return out;
    }
    out.record = std::move(r);
    return out;
}

std::optional<float> firstValue(std::string_view text) {
    const console::FirstField f = console::readFirstField(text);
    if (f.kind != console::FirstField::Kind::Number) return std::nullopt;
    return f.value;
}

}  // namespace console
