// The plain, record and masked forms of a number, and the text field of a mask.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "console/numbers.h"

namespace console {
namespace {

// A magnitude written as 0.digits x 10^point: no leading or trailing zeros in digits,
// which is empty for zero.
struct Decimal {
    std::string digits;
    long long point = 0;
};

void dropTrailingZeros(std::string& digits) {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
}

// The exact decimal value of a finite float's magnitude. A float is a binary fraction whose
// expansion ends within 112 significant digits, so asking the C library for more than that
// leaves it nothing to round: every rounding decision below is made on the true digits.
Decimal exactDecimal(float v) {
    Decimal d;
    if (v == 0.0f) return d;
    char buf[192];
    const int n = std::snprintf(buf, sizeof buf, "%.125e", std::fabs(static_cast<double>(v)));
    if (n <= 0 || n >= static_cast<int>(sizeof buf)) return d;
    const std::string_view text(buf, static_cast<size_t>(n));
    const size_t e = text.find('e');
    if (e == std::string_view::npos) return d;
    // Collect the digits around whatever decimal point the locale prints.
    for (char c : text.substr(0, e)) {
        if (std::isdigit(static_cast<unsigned char>(c))) d.digits.push_back(c);
    }
    long long exponent = 0;
    bool negative = false;
    for (char c : text.substr(e + 1)) {
        if (c == '-') negative = true;
        if (std::isdigit(static_cast<unsigned char>(c))) exponent = exponent * 10 + (c - '0');
    }
    d.point = (negative ? -exponent : exponent) + 1;
    dropTrailingZeros(d.digits);
    return d;
}

// The digit of d at place i, 0 being the first significant one; '0' outside the digits.
char digitAt(const Decimal& d, long long i) {
    return (i >= 0 && i < static_cast<long long>(d.digits.size()))
               ? d.digits[static_cast<size_t>(i)]
               : '0';
}

// Digits of d at places [from, from + count), zeros where d has none.
std::string digitRange(const Decimal& d, long long from, long long count) {
    std::string out;
    for (long long i = 0; i < count; ++i) out.push_back(digitAt(d, from + i));
    return out;
}

// d kept to its first `keep` significant digits, halves away from zero. The digits are
// exact, so a first dropped digit of 5 or more always means "half a unit or more".
Decimal roundedTo(const Decimal& d, long long keep) {
    if (keep >= static_cast<long long>(d.digits.size())) return d;
    Decimal r;
    r.point = d.point;
    if (keep < 0) return r;  // less than half a unit: zero
    r.digits = d.digits.substr(0, static_cast<size_t>(keep));
    if (d.digits[static_cast<size_t>(keep)] >= '5') {
        long long i = keep - 1;
        while (i >= 0 && r.digits[static_cast<size_t>(i)] == '9') {
            r.digits[static_cast<size_t>(i)] = '0';
            --i;
        }
        if (i < 0) {
            r.digits.insert(r.digits.begin(), '1');
            ++r.point;
        } else {
            ++r.digits[static_cast<size_t>(i)];
        }
    }
    dropTrailingZeros(r.digits);
    return r;
}

// "E", the exponent's sign and at least two digits.
std::string exponentText(long long exponent) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "E%c%02lld", exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
    return buf;
}

// The numbers of this system are never infinite or undefined; should one reach the
// output anyway, it is shown as a word rather than as digits it does not have.
std::string nonFiniteWord(float v) { return std::isnan(v) ? "NAN" : "INF"; }

// The number field at the start of a mask.
struct NumberField {
    bool plus = false;
    bool dollar = false;
    bool hasPoint = false;
    long long before = 0;    // "#" before the point
    long long decimals = 0;  // "#" after the point
    size_t length = 0;       // characters of the mask the field takes
    long long positions() const { return before + (dollar ? 2 : 0) + (plus ? 1 : 0); }
};

NumberField readField(std::string_view mask) {
    NumberField f;
    size_t i = 0;
    if (i < mask.size() && mask[i] == '+') {
        f.plus = true;
        ++i;
    }
    if (mask.substr(i, 2) == "$$") {
        f.dollar = true;
        i += 2;
    }
    for (; i < mask.size() && mask[i] == '#'; ++i) ++f.before;
    if (i < mask.size() && mask[i] == '.') {
        f.hasPoint = true;
        for (++i; i < mask.size() && mask[i] == '#'; ++i) ++f.decimals;
    }
    f.length = i;
    return f;
}

// The literal text of a mask: "_" makes the next character stand for itself.
std::string literalText(std::string_view rest) {
    std::string out;
    for (size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] == '_' && i + 1 < rest.size()) ++i;
        out.push_back(rest[i]);
    }
    return out;
}

// The field of a number far too wide for it: the field's own layout of digits, one
// position kept for the sign, and an exponent that makes the shown digits carry the value.
std::string exponentField(const NumberField& f, float v) {
    const bool negative = v < 0;
    long long whole = f.positions() - 1 - (f.dollar ? 1 : 0);
    if (whole < 0) whole = 0;
    if (whole + f.decimals == 0) whole = 1;  // a field with no digit place still shows one
    const Decimal r = roundedTo(exactDecimal(v), whole + f.decimals);
    std::string out;
    if (whole == 0 && !negative && !f.plus) {
        out = std::string(f.dollar ? "$" : "") + "0";
    } else {
        out.push_back(negative ? '-' : f.plus ? '+' : ' ');
        if (f.dollar) out.push_back('$');
        out += digitRange(r, 0, whole);
    }
    if (f.hasPoint) {
        out.push_back('.');
        out += digitRange(r, whole, f.decimals);
    }
    out += exponentText(r.point - whole);
    return out;
}

std::string numberField(const NumberField& f, float v) {
    const long long P = f.positions();
    const bool negative = v < 0;  // a value that rounds to zero keeps its minus sign
    const Decimal exact = exactDecimal(v);
    const Decimal r = roundedTo(exact, exact.point + f.decimals);

    std::string head = negative ? "-" : f.plus ? "+" : "";
    if (f.dollar) head.push_back('$');
    if (r.point > 0 && !r.digits.empty()) {
        head += digitRange(r, 0, r.point);
    } else if (!f.hasPoint || static_cast<long long>(head.size()) + 1 <= P) {
        // Without a point the "0" is the only digit there is, so it is always written.
        head.push_back('0');
    }
    const long long over = static_cast<long long>(head.size()) - P;
    if (over > 4) {
        std::string out = "%";
        out += exponentField(f, v);
        return out;
    }
    std::string out = over > 0 ? "%" : std::string(static_cast<size_t>(-over), ' ');
    out += head;
    if (f.hasPoint) {
        out.push_back('.');
        out += digitRange(r, r.point, f.decimals);
    }
    return out;
}

}  // namespace

std::string plainNumber(float v) {
    std::string out(v < 0 ? "-" : " ");
    if (!std::isfinite(v)) {
        out += nonFiniteWord(v);
        return out;
    }
    const Decimal d = roundedTo(exactDecimal(v), 7);
    if (d.digits.empty()) return out + "0";
    const long long n = static_cast<long long>(d.digits.size());
    const long long k = d.point - n;
    if (k >= -7 && d.point <= 7) {
        if (k >= 0) {
            out += d.digits;
            out.append(static_cast<size_t>(k), '0');
        } else if (d.point > 0) {
            out += d.digits.substr(0, static_cast<size_t>(d.point));
            out.push_back('.');
            out += d.digits.substr(static_cast<size_t>(d.point));
        } else {
            out.push_back('.');
            out.append(static_cast<size_t>(-d.point), '0');
            out += d.digits;
        }
        return out;
    }
    out.push_back(d.digits[0]);
    if (n > 1) {
        out.push_back('.');
        out += d.digits.substr(1);
    }
    out += exponentText(d.point - 1);
    return out;
}

std::string recordNumber(float v) {
    std::string plain = plainNumber(v);
    if (!plain.empty() && plain[0] == ' ') plain.erase(0, 1);
    return plain;
}

std::string formatUsing(std::string_view mask, float v) {
    const NumberField f = readField(mask);
    const std::string tail = literalText(mask.substr(f.length));
    // A mask without a field still shows the number, in its plain form.
    if (f.length == 0) {
        std::string out = plainNumber(v);
        out += tail;
        return out;
    }
    if (!std::isfinite(v)) {
        std::string out = v < 0 ? "%-" : f.plus ? "%+" : "%";
        out += nonFiniteWord(v);
        out += tail;
        return out;
    }
    std::string out = numberField(f, v);
    out += tail;
    return out;
}

std::string formatUsing(std::string_view mask, std::string_view text) {
    const size_t open = mask.find('\\');
    const size_t close =
        open == std::string_view::npos ? std::string_view::npos : mask.find('\\', open + 1);
    // A mask without a text field still shows the whole text, before the literal text.
    if (close == std::string_view::npos) return std::string(text) + literalText(mask);
    const size_t width = close - open + 1;
    std::string field(text.substr(0, width));
    field.resize(width, ' ');
    return literalText(mask.substr(0, open)) + field + literalText(mask.substr(close + 1));
}

}  // namespace console
