// Reading a typed answer: a number with its refusals, a text in its quoted or plain form.
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/numbers.h"

namespace console {
namespace {

using Kind = NumberAnswer::Kind;

// Significant digits kept for the conversion. A point halfway between two floats has at
// most 113 significant digits, so these digits plus a mark for any nonzero digit dropped
// after them round to the same float as the whole typed number.
constexpr size_t kKeptDigits = 120;
// Exponents are counted no further than this: far beyond the range either way.
constexpr long long kExponentLimit = 100000;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Letters are compared in their ASCII forms only, whatever the locale says.
char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Blanks and tabs may stand anywhere in a number, between its digits too.
std::string withoutBlanks(std::string_view line) {
    std::string out;
    for (char c : line) {
        if (!isBlank(c)) out.push_back(c);
    }
    return out;
}

// The number ends at i: one type mark "!", "#" or "%" may follow it, then nothing.
bool endsAt(const std::string& s, size_t i) {
    if (i < s.size() && (s[i] == '!' || s[i] == '#' || s[i] == '%')) ++i;
    return i == s.size();
}

int digitValue(char c) {
    if (isDigit(c)) return c - '0';
    const char up = asciiUpper(c);
    return (up >= 'A' && up <= 'F') ? up - 'A' + 10 : -1;
}

// "&H" hexadecimal, "&O" or "&" octal: a 16-bit pattern, read as a signed whole number.
NumberAnswer readBased(const std::string& s) {
    size_t i = 1;
    int base = 8;
    if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
        base = 16;
        ++i;
    } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
        ++i;
    }
    long value = 0;
    bool tooWide = false;
    const size_t firstDigit = i;
    for (; i < s.size(); ++i) {
        const int d = digitValue(s[i]);
        if (d < 0 || d >= base) break;
        value = value * base + d;
        if (value > 0xFFFF) {
            tooWide = true;
            value = 0xFFFF;  // keeps counting bounded
        }
    }
    // A lone "&", "&H" or "&O" starts no number: only an empty line, a point or a sign is 0.
    if (i == firstDigit || !endsAt(s, i)) return {Kind::NotANumber, 0};
    if (tooWide) return {Kind::Overflow, 0};
    return {Kind::Number, static_cast<float>(value > 0x7FFF ? value - 0x10000 : value)};
}

// A decimal number as sign, 0.digits x 10^point, and whether nonzero digits were dropped.
struct TypedDecimal {
    bool negative = false;
    std::string digits;
    long long point = 0;
    bool dropped = false;
};

// True when the magnitude is above the largest number, 1.701412E+38 = 0.1701412 x 10^39.
bool beyondRange(const TypedDecimal& t) {
    if (t.point != 39) return t.point > 39;
    const std::string largest = "1701412";
    return t.digits > largest || (t.digits == largest && t.dropped);
}

// Reads the mantissa from i, keeping its significant digits; returns where it stops.
size_t readMantissa(const std::string& s, size_t i, TypedDecimal& t, bool& anyDigit) {
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (!isDigit(c)) break;
        anyDigit = true;
        if (t.digits.empty() && c == '0') {
            if (seenPoint) --t.point;  // a leading zero after the point
            continue;
        }
        if (!seenPoint) ++t.point;
        if (t.digits.size() < kKeptDigits) {
            t.digits.push_back(c);
        } else if (c != '0') {
            t.dropped = true;
        }
    }
    return i;
}

// Reads an exponent ("E" or "D", either case, a sign, digits) from i, if there is one.
size_t readExponent(const std::string& s, size_t i, long long& exponent) {
    if (i >= s.size() || std::string_view("EeDd").find(s[i]) == std::string_view::npos) return i;
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    for (; i < s.size() && isDigit(s[i]); ++i) {
        if (exponent < kExponentLimit) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
    return i;
}

NumberAnswer readDecimal(const std::string& s) {
    TypedDecimal t;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t.negative = s[i++] == '-';
    bool anyDigit = false;
    i = readMantissa(s, i, t, anyDigit);
    long long exponent = 0;
    if (anyDigit) i = readExponent(s, i, exponent);
    if (!endsAt(s, i)) return {Kind::NotANumber, 0};

    while (!t.digits.empty() && t.digits.back() == '0') t.digits.pop_back();
    if (t.digits.empty()) return {Kind::Number, 0};  // zero, a lone sign, a lone point
    t.point += exponent;
    if (beyondRange(t)) return {Kind::Overflow, 0};
    if (t.point < -40) return {Kind::Number, 0};  // far below the smallest number

    // Written as whole digits and an exponent, so the locale's decimal point plays no part.
    std::string text = t.digits + (t.dropped ? "1" : "");
    const long long scale = t.point - static_cast<long long>(text.size());
    text.push_back('e');
    text += std::to_string(scale);
    float v = std::strtof(text.c_str(), nullptr);
    if (!(v >= 0x1p-128f)) return {Kind::Number, 0};
    return {Kind::Number, t.negative ? -v : v};
}

}  // namespace

NumberAnswer parseNumberAnswer(std::string_view line) {
    const std::string s = withoutBlanks(line);
    if (!s.empty() && s[0] == '&') return readBased(s);
    return readDecimal(s);
}

std::optional<std::string> parseTextAnswer(std::string_view line) {
    size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    const std::string_view rest = line.substr(start);
    if (!rest.empty() && rest[0] == '"') {
        const size_t close = rest.find('"', 1);
        if (close == std::string_view::npos) return std::string(rest.substr(1));
        for (char c : rest.substr(close + 1)) {
            if (c != ' ') return std::nullopt;
        }
        return std::string(rest.substr(1, close - 1));
    }
    // Only one value is read, so a comma means the student typed more than one.
    if (rest.find(',') != std::string_view::npos) return std::nullopt;
    const size_t last = rest.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(rest.substr(0, last + 1));
}

bool isAnswer(std::string_view text, char letter) {
    return text.size() == 1 && asciiUpper(text[0]) == asciiUpper(letter);
}

}  // namespace console
