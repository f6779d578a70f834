// The number reader on any line: no crash, a number within the range, blanks and tabs that
// change nothing wherever they stand, and any float written out reading back as itself.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/numbers.h"
#include "finding.h"

namespace {

using console::NumberAnswer;
using console::parseNumberAnswer;

bool same(const NumberAnswer& a, const NumberAnswer& b) {
    if (a.kind != b.kind) return false;
    return a.kind != NumberAnswer::Kind::Number ||
           std::memcmp(&a.value, &b.value, sizeof a.value) == 0;
}

std::string describe(const NumberAnswer& a) {
    if (a.kind == NumberAnswer::Kind::NotANumber) return "refused";
    if (a.kind == NumberAnswer::Kind::Overflow) return "overflow";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(a.value));
    return buf;
}

void checkLine(std::string_view line) {
    const NumberAnswer a = parseNumberAnswer(line);
    if (a.kind == NumberAnswer::Kind::Number) {
        fuzz::require(std::isfinite(a.value) && std::fabs(a.value) <= console::kNumberMax,
                      "a number answer outside the number range", fuzz::escaped(line));
    }
    std::string squeezed;
    for (char c : line)
        if (c != ' ' && c != '\t') squeezed += c;
    const NumberAnswer b = parseNumberAnswer(squeezed);
    fuzz::require(same(a, b), "blanks or tabs changed the number read",
                  fuzz::escaped(line) + " -> " + describe(a) + ", without them " + describe(b));
}

// A normal float within the range, written with its shortest digits and with nine, in E and
// D exponent forms, must read back as exactly that float. The range ends at the typed value
// 1.701412E+38, so the float nearest it (1.70141204E+38 in nine digits) is left out.
void checkRoundTrip(float v) {
    constexpr float kLargestTypable = 1.7014119e38f;
    if (!std::isfinite(v) || std::fabs(v) > kLargestTypable || std::fabs(v) < 1.2e-38f) return;
    char shortest[64];
    auto res = std::to_chars(shortest, shortest + sizeof shortest, v);
    std::string forms[3] = {std::string(shortest, res.ptr), {}, {}};
    char nine[64];
    std::snprintf(nine, sizeof nine, "%.8E", static_cast<double>(v));
    forms[1] = nine;
    forms[2] = nine;
    forms[2][forms[2].find('E')] = 'd';
    for (const std::string& text : forms) {
        const NumberAnswer a = parseNumberAnswer(text);
        fuzz::require(
            a.kind == NumberAnswer::Kind::Number && std::memcmp(&a.value, &v, sizeof v) == 0,
            "a written float does not read back as itself", text + " -> " + describe(a));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    checkLine(line);
    if (size >= 4) {
        float v;
        std::memcpy(&v, data, sizeof v);
        checkRoundTrip(v);
    }
    return 0;
}
