// Number output: the plain and record forms, the masks and the text field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "console/numbers.h"

namespace console {
namespace {

struct MaskCase {
    const char* mask;
    float value;
    const char* want;
};

// The layouts the programs rely on, each row computed by hand from the mask rules.
TEST(FormatUsing, MasksLayOutNumbers) {
    const MaskCase cases[] = {
        {"####.#_M_M", 2.2484f, "   2.2MM"},
        {"####.#_M_M", 0.04f, "   0.0MM"},
        {"####.#_M_M", 51.0f, "  51.0MM"},
        {"####.#_M_M", -5.25f, "  -5.3MM"},
        {"####.#_M_M", 9999.95f, "%10000.0MM"},
        {"####.#_M_M", 12345.6f, "%12345.6MM"},
        {"####.#", 0.76f, "   0.8"},
        {"###.#_M_M", 99.96f, "100.0MM"},
        {"###.#_M_M", 1000.0f, "%1000.0MM"},
        {"##.##_M_M", 0.76f, " 0.76MM"},
        {"##.##_M_M", -1.5f, "-1.50MM"},
        {"##.##_M_M", 123.4f, "%123.40MM"},
        {"####.###", 0.0123f, "   0.012"},
        {"####.###", 0.51f, "   0.510"},
        {"###.###", 0.0005f, "  0.001"},
        {"###", 25.0f, " 25"},
        {"###", 0.5f, "  1"},
        {"###", -99.0f, "-99"},
        {"###", 1000.0f, "%1000"},
        {"#.#", 1.25f, "1.3"},
        {"#.#", 10.0f, "%10.0"},
        {"#.##", 0.5f, "0.50"},
        {"#.##", 5.02f, "5.02"},
        {"#.##", 12.5f, "%12.50"},
        {"#.##", -0.5f, "-.50"},
        {"#.##", -1.0f, "%-1.00"},
        {"####.##", 600.0f, " 600.00"},
        {"####.##", 12345.67f, "%12345.67"},
        {"####.##", -1000.0f, "%-1000.00"},
        {"##.#_ _%", 24.2f, "24.2 %"},
        {"##.#_ _%", 0.0f, " 0.0 %"},
        {"##.#_ _%", 100.0f, "%100.0 %"},
        {"###.#_ _%", 24.2f, " 24.2 %"},
        {"###.#_ _%", 100.0f, "100.0 %"},
        {"+##.#_ _%", 3.14f, " +3.1 %"},
        {"+##.#_ _%", 0.0f, " +0.0 %"},
        {"+##.#_ _%", -24.2f, "-24.2 %"},
        {"+##.#_ _%", -0.04f, " -0.0 %"},
        {"+##.#_ _%", 99.96f, "%+100.0 %"},
        {"$$####", 600.0f, "  $600"},
        {"$$####", 1234.5f, " $1235"},
        {"$$####", -600.0f, " -$600"},
        {"$$####", 100000.0f, "%$100000"},
        {"$$####.##", 1000.0f, " $1000.00"},
        {"$$####.##", 0.0f, "    $0.00"},
        {"$$####.##", -12.5f, "  -$12.50"},
        {"$$####.##", 123456.0f, "%$123456.00"},
        {"$$##_ _M_M", 3.0f, "  $3 MM"},
        {"$$##_ _M_M", 150.0f, "$150 MM"},
        {"$$##_ _M_M", -3.0f, " -$3 MM"},
        {"$$###.##_ _M_M", 150.456f, " $150.46 MM"},
        {"$$###.##_ _M_M", -150.456f, "-$150.46 MM"},
        {"$$###.##_ _M_M", -1000.0f, "%-$1000.00 MM"},
        // Up to four characters too wide: all the digits; more: the exponent form in the
        // field's own layout.
        {"###", 1234567.0f, "%1234567"},
        {"###", 12345678.0f, "% 12E+06"},
        {"#.##", 12345.0f, "%12345.00"},
        {"#.##", 123456.0f, "%0.12E+06"},
        {"###", 10000000.0f, "% 10E+06"},
        {"#.##", 1E+10f, "%0.10E+11"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(formatUsing(c.mask, c.value), c.want) << c.mask << " with " << c.value;
    }
}

TEST(FormatUsing, RoundsHalvesAwayFromZeroFromTheStoredValue) {
    const MaskCase cases[] = {
        {"###", 2.5f, "  3"},
        {"###", -2.5f, " -3"},
        {"###", -0.5f, " -1"},
        {"###", 0.49f, "  0"},
        {"##.#", -0.04f, "-0.0"},  // rounds to zero and keeps its sign
        {"##.#", 0.05f, " 0.1"},   // 0.05 is stored a little above 0.05
        {"##.#", 0.15f, " 0.2"},   // 0.15 is stored a little above 0.15
        {"##.#", 0.35f, " 0.3"},   // 0.35 is stored a little below 0.35
        {"#.##", 0.125f, "0.13"},  // an exact half
        {"#.##", -0.125f, "-.13"},
        {"#.##", 0.995f, "1.00"},  // stored a little above the half
        {"###.###", 0.0004f, "  0.000"},
        {"###", 99.5f, "100"},  // the carry adds a digit and still fits
        {"##", 99.5f, "%100"},  // ... or no longer fits
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(formatUsing(c.mask, c.value), c.want) << c.mask << " with " << c.value;
    }
}

TEST(FormatUsing, ExponentFormKeepsTheFieldLayout) {
    const MaskCase cases[] = {
        {"###", 1E+38f, "% 10E+37"},
        {"###", -1E+38f, "%-10E+37"},
        {"###", 9.9999E+09f, "% 10E+09"},  // rounding carries into the exponent
        {"#.##", -1E+10f, "%-.10E+11"},
        {"+##.#", 1E+10f, "%+10.0E+09"},
        {"$$####.##", 1E+10f, "% $1000.00E+07"},
        {"$$####.##", -1E+10f, "%-$1000.00E+07"},
        {"####.##", 123456789.0f, "% 123.46E+06"},
        {"##.#_ _%", 1234567.0f, "% 1.2E+06 %"},
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(formatUsing(c.mask, c.value), c.want) << c.mask << " with " << c.value;
    }
}

// Values the programs never make, and masks they never use, still give a sane text.
TEST(FormatUsing, UnusualValuesAndMasks) {
    const float inf = std::numeric_limits<float>::infinity();
    const MaskCase cases[] = {
        {"##.#", -0.0f, " 0.0"},   // a zero, not a negative number
        {"#.##", 1E-45f, "0.00"},  // the smallest denormal
        {"####.#_M_M", inf, "%INFMM"},
        {"+##.#", inf, "%+INF"},
        {"####.#", -inf, "%-INF"},
        {"###", std::nanf(""), "%NAN"},
        {"", 5.0f, " 5"},  // no field: the plain form
        {"abc", -2.5f, "-2.5abc"},
        {".##", 0.5f, ".50"},  // no position before the point
        {".##", 1.5f, "%1.50"},
        {"#", -0.3f, "%-0"},  // without a point the zero digit is always written
        {"+", 0.0f, "%+0"},
        {"$$", 5.0f, "$5"},
        {"###.", 25.0f, " 25."},
        {"##_", 5.0f, " 5_"},  // a "_" at the end stands for itself
        {"##__x", 5.0f, " 5_x"},
        {"##.#.#", 1.0f, " 1.0.#"},  // only the first field is a field
    };
    for (const MaskCase& c : cases) {
        EXPECT_EQ(formatUsing(c.mask, c.value), c.want) << c.mask << " with " << c.value;
    }
}

TEST(FormatUsing, LongFieldsShowTheExactStoredDigits) {
    const std::string mask = "#." + std::string(60, '#');
    EXPECT_EQ(formatUsing(mask, 0.1f),
              "0.100000001490116119384765625000000000000000000000000000000000");
    const std::string wide(45, '#');
    EXPECT_EQ(formatUsing(wide, 1E+38f), "       99999996802856924650656260769173209088");
}

// Any mask and any float give a text: the literal text at its end, and the field's width
// exactly unless the number overflowed it.
TEST(FormatUsing, ArbitraryMasksGiveSaneText) {
    std::mt19937 rng(12345);
    const std::string alphabet = "#####.$$+_ %M\\,x!&";
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {0.0f,   -0.0f,         1.0f,        -1.0f,  0.5f,
                              1E+38f, -1E+38f,       3.4E+38f,    1E-45f, 1.2E-38f,
                              inf,    std::nanf(""), 123456.789f, -0.004f};
    for (int n = 0; n < 20000; ++n) {
        std::string mask;
        const int len = static_cast<int>(rng() % 12);
        for (int i = 0; i < len; ++i) mask.push_back(alphabet[rng() % alphabet.size()]);
        float v;
        if (n % 3 == 0) {
            v = specials[rng() % std::size(specials)];
        } else {
            const std::uint32_t bits = static_cast<std::uint32_t>(rng());
            std::memcpy(&v, &bits, sizeof v);
        }
        const std::string out = formatUsing(mask, v);
        ASSERT_FALSE(out.empty()) << mask;
        // Only masks made of a field and letters are checked for width; the rest must
        // merely not fail.
        size_t field = 0;
        if (field < mask.size() && mask[field] == '+') ++field;
        if (mask.compare(field, 2, "$$") == 0) field += 2;
        while (field < mask.size() && mask[field] == '#') ++field;
        if (field < mask.size() && mask[field] == '.') {
            for (++field; field < mask.size() && mask[field] == '#';) ++field;
        }
        if (field == 0 || mask.find_first_of("_", field) != std::string::npos) continue;
        const std::string tail = mask.substr(field);
        ASSERT_GE(out.size(), tail.size()) << mask;
        EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << mask << " with " << v;
        if (out[0] != '%') {
            EXPECT_EQ(out.size(), mask.size()) << mask << " with " << v;
        }
    }
}

TEST(FormatUsing, TextFieldCutsAndPads) {
    const std::string field = "\\       \\";
    EXPECT_EQ(formatUsing(field, std::string_view("CONLAB")), "CONLAB   ");
    EXPECT_EQ(formatUsing(field, std::string_view("ABCDEFGHIJK")), "ABCDEFGHI");
    EXPECT_EQ(formatUsing(field, std::string_view("")), "         ");
    EXPECT_EQ(formatUsing(field, std::string_view("ABCDEFGHI")), "ABCDEFGHI");
    // The width runs from one backslash to the other, whatever lies between.
    EXPECT_EQ(formatUsing("\\ \\", std::string_view("ABCDEF")), "ABC");
    EXPECT_EQ(formatUsing("\\\\_ x", std::string_view("ABCDEF")), "AB x");
    EXPECT_EQ(formatUsing("no field", std::string_view("AB")), "ABno field");
    EXPECT_EQ(formatUsing("\\", std::string_view("AB")), "AB\\");
}

struct PlainCase {
    float value;
    const char* want;
};

TEST(PlainNumber, SevenSignificantDigitsFixedOrExponent) {
    const PlainCase cases[] = {
        {0.0f, " 0"},
        {95.0f, " 95"},
        {-2.5f, "-2.5"},
        {0.5f, " .5"},
        {0.762399f, " .762399"},
        {1.0f / 3.0f, " .3333333"},
        {1234567.5f, " 1234568"},
        {9999999.5f, " 1E+07"},
        {12345678.0f, " 1.234568E+07"},
        {0.000123f, " .000123"},
        {0.00001234f, " 1.234E-05"},
        {0.0000001f, " .0000001"},
        {-0.0f, " 0"},
        {1000000.0f, " 1000000"},
        {10000000.0f, " 1E+07"},
        {-1234567.5f, "-1234568"},  // halves away from zero on both sides
        {0.1f, " .1"},
        {100.0f, " 100"},
        {0.00000012f, " 1.2E-07"},
        {1E+38f, " 1E+38"},
        {-kNumberMax, "-1.701412E+38"},
        {1E-45f, " 1.401298E-45"},
        {std::numeric_limits<float>::infinity(), " INF"},
    };
    for (const PlainCase& c : cases) {
        EXPECT_EQ(plainNumber(c.value), c.want) << c.value;
    }
}

// For floats drawn over the whole range, the plain form reads back as the value to
// within half a unit of its seventh digit, and never starts with "0" or ends with ".".
TEST(PlainNumber, CarriesTheValueToSevenDigits) {
    std::mt19937 rng(777);
    for (int n = 0; n < 20000; ++n) {
        const std::uint32_t bits = static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v) || v == 0.0f) continue;
        const std::string plain = plainNumber(v);
        ASSERT_EQ(plain[0], ' ');
        ASSERT_NE(plain[1], '0') << plain;
        ASSERT_NE(plain.back(), '.') << plain;
        const double back = std::strtod(plain.c_str(), nullptr);
        const double exact = static_cast<double>(v);
        const double unit = std::pow(10.0, std::floor(std::log10(exact)) - 6);
        EXPECT_LE(std::fabs(back - exact), unit * 0.5000001) << plain << " for " << exact;
    }
}

TEST(RecordNumber, DropsTheLeadingBlankOnly) {
    EXPECT_EQ(recordNumber(1.0f), "1");
    EXPECT_EQ(recordNumber(-0.5f), "-.5");
    EXPECT_EQ(recordNumber(0.000123f), ".000123");
    EXPECT_EQ(recordNumber(12345678.0f), "1.234568E+07");
    EXPECT_EQ(recordNumber(0.0f), "0");
}

}  // namespace
}  // namespace console
