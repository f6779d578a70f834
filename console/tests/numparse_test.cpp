// Typed answers: numbers with their refusals and overflows, texts, letter choices.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/numbers.h"

namespace console {
namespace {

using Kind = NumberAnswer::Kind;

const char* kindName(Kind k) {
    switch (k) {
        case Kind::Number:
            return "Number";
        case Kind::NotANumber:
            return "NotANumber";
        case Kind::Overflow:
            return "Overflow";
    }
    return "?";
}

struct NumberCase {
    std::string line;
    Kind kind;
    float value;
};

void expectAnswers(const std::vector<NumberCase>& cases) {
    for (const NumberCase& c : cases) {
        const NumberAnswer got = parseNumberAnswer(c.line);
        const std::string shown = c.line.size() > 40 ? c.line.substr(0, 40) + "..." : c.line;
        EXPECT_STREQ(kindName(got.kind), kindName(c.kind)) << '"' << shown << '"';
        if (got.kind == Kind::Number && c.kind == Kind::Number) {
            EXPECT_EQ(got.value, c.value) << '"' << shown << '"';
            EXPECT_FALSE(std::signbit(got.value) && got.value == 0) << '"' << shown << '"';
        }
    }
}

TEST(ParseNumberAnswer, ReadsTheNumberForms) {
    // clang-format off
    expectAnswers({
        {"", Kind::Number, 0},
        {"   \t ", Kind::Number, 0},
        {"42", Kind::Number, 42},
        {"  5  ", Kind::Number, 5},
        {"5 6", Kind::Number, 56},  // blanks are ignored, between digits too
        {"1 000", Kind::Number, 1000},
        {"\t7\t", Kind::Number, 7},
        {"- 5", Kind::Number, -5},
        {"+3.25", Kind::Number, 3.25f},
        {"5.", Kind::Number, 5},
        {".5", Kind::Number, 0.5f},
        {"-.5", Kind::Number, -0.5f},
        {"-", Kind::Number, 0},
        {"+", Kind::Number, 0},
        {".", Kind::Number, 0},
        {"-0", Kind::Number, 0},
        {"007", Kind::Number, 7},
        {"0.1", Kind::Number, 0.1f},
        {"1E3", Kind::Number, 1000},
        {"1e+3", Kind::Number, 1000},
        {"2.5E-1", Kind::Number, 0.25f},
        {"1D3", Kind::Number, 1000},
        {"5d-3", Kind::Number, 0.005f},
        {"5E", Kind::Number, 5},
        {"1 E 2", Kind::Number, 100},
        {"5!", Kind::Number, 5},
        {"5#", Kind::Number, 5},
        {"5%", Kind::Number, 5},
        {"5 !", Kind::Number, 5},
        {"1E2#", Kind::Number, 100},
    });
    // clang-format on
}

TEST(ParseNumberAnswer, RefusesWhatIsNotOneNumber) {
    // clang-format off
    expectAnswers({
        {"1,000", Kind::NotANumber, 0},
        {"5,6", Kind::NotANumber, 0},
        {"5a", Kind::NotANumber, 0},
        {"$1000", Kind::NotANumber, 0},
        {"abc", Kind::NotANumber, 0},
        {"--5", Kind::NotANumber, 0},
        {"1.2.3", Kind::NotANumber, 0},
        {"1E5E5", Kind::NotANumber, 0},
        {"5!!", Kind::NotANumber, 0},
        {"5!3", Kind::NotANumber, 0},
        {"E5", Kind::NotANumber, 0},
        {"Y", Kind::NotANumber, 0},
        {"5\r", Kind::NotANumber, 0},
        {"1E40x", Kind::NotANumber, 0},
    });
    // clang-format on
}

TEST(ParseNumberAnswer, HexAndOctalAreSixteenBitWholeNumbers) {
    // clang-format off
    expectAnswers({
        {"&H10", Kind::Number, 16},
        {"&h1f", Kind::Number, 31},
        {"& H 1F", Kind::Number, 31},
        {"&H7FFF", Kind::Number, 32767},
        {"&H8000", Kind::Number, -32768},
        {"&HFFFF", Kind::Number, -1},
        {"&H0000FFFF", Kind::Number, -1},
        {"&H10000", Kind::Overflow, 0},
        {"&HFFFFFFFFFFFFFFFFFFFFFFFF", Kind::Overflow, 0},
        {"&O17", Kind::Number, 15},
        {"&o17", Kind::Number, 15},
        {"&17", Kind::Number, 15},
        {"&177777", Kind::Number, -1},
        {"&77777", Kind::Number, 32767},
        {"&200000", Kind::Overflow, 0},
        {"&H10%", Kind::Number, 16},
        // Without a digit after it, the base prefix starts no number.
        {"&", Kind::NotANumber, 0},
        {" & ", Kind::NotANumber, 0},
        {"&H", Kind::NotANumber, 0},
        {"&h", Kind::NotANumber, 0},
        {"&O", Kind::NotANumber, 0},
        {"&o", Kind::NotANumber, 0},
        {"&H!", Kind::NotANumber, 0},
        {"&%", Kind::NotANumber, 0},
        {"&H0", Kind::Number, 0},
        {"&0", Kind::Number, 0},
        {"&8", Kind::NotANumber, 0},
        {"&HG", Kind::NotANumber, 0},
        {"&H1.5", Kind::NotANumber, 0},
    });
    // clang-format on
}

TEST(ParseNumberAnswer, RangeLimits) {
    // clang-format off
    expectAnswers({
        {"1E40", Kind::Overflow, 0},
        {"-1E40", Kind::Overflow, 0},
        {"1.701412E+38", Kind::Number, kNumberMax},
        {"-1.701412E+38", Kind::Number, -kNumberMax},
        {"1.7014121E+38", Kind::Overflow, 0},
        {"170141200000000000000000000000000000000", Kind::Number, kNumberMax},
        {"170141200000000000000000000000000000001", Kind::Overflow, 0},
        {"3E-39", Kind::Number, 3E-39f},
        {"2.9E-39", Kind::Number, 0},  // below the smallest number
        {"1E-45", Kind::Number, 0},
        {"1e999999999", Kind::Overflow, 0},
        {"1e99999999999999999999999999999", Kind::Overflow, 0},
        {"1e-999999999", Kind::Number, 0},
        {"0e999999999", Kind::Number, 0},
        {std::string(255, '9'), Kind::Overflow, 0},
        {"." + std::string(255, '1'), Kind::Number, 1.0f / 9.0f},
        {"0." + std::string(50, '0') + "1E50", Kind::Number, 0.1f},
    });
    // clang-format on
}

// The nearest float, ties to the even one, however many digits decide it.
TEST(ParseNumberAnswer, RoundsToTheNearestFloat) {
    // clang-format off
    expectAnswers({
        {"16777217", Kind::Number, 16777216.0f},  // a tie: to even
        {"16777219", Kind::Number, 16777220.0f},
        {"16777217.0000000001", Kind::Number, 16777218.0f},
        // The deciding digit lies beyond any number of digits kept for the conversion.
        {"16777217." + std::string(300, '0') + "1", Kind::Number, 16777218.0f},
        {"16777217." + std::string(300, '0'), Kind::Number, 16777216.0f},
        {"1" + std::string(100000, '0') + "E-100000", Kind::Number, 1.0f},
    });
    // clang-format on
}

// The exact point halfway between two neighbouring floats (a double holds it exactly)
// goes to the one with the even mantissa; a trace more goes to the upper one. Near the
// smallest numbers such a point has over a hundred significant digits.
TEST(ParseNumberAnswer, HalfwayPointsOfEveryMagnitude) {
    const float lows[] = {0.5f,     0.5f + 0x1p-24f,   1.0f,     16777216.0f,
                          3.0e-39f, 3.0e-39f + 1e-45f, 2.3e-38f, 1.0e-30f,
                          123.456f, 1.0e38f,           1.7e38f};
    for (float low : lows) {
        const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
        const double half = (static_cast<double>(low) + static_cast<double>(high)) / 2;
        char buf[200];
        std::snprintf(buf, sizeof buf, "%.130e", half);
        std::string text(buf);
        const size_t e = text.find('e');
        const std::string above = text.substr(0, e) + "1" + text.substr(e);

        std::uint32_t bits;
        std::memcpy(&bits, &low, sizeof bits);
        const float even = (bits & 1) == 0 ? low : high;
        EXPECT_EQ(parseNumberAnswer(text).value, even) << text;
        EXPECT_EQ(parseNumberAnswer(above).value, high) << above;
    }
}

TEST(ParseNumberAnswer, LongLinesAreQuick) {
    const std::string digits(2'000'000, '7');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(parseNumberAnswer(digits).kind, Kind::Overflow);
    EXPECT_EQ(parseNumberAnswer("." + digits).value, 7.0f / 9.0f);
    EXPECT_EQ(parseNumberAnswer(digits + "x").kind, Kind::NotANumber);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

// Whatever is typed, a number read is inside the number range and never a tiny leftover.
TEST(ParseNumberAnswer, ArbitraryLinesStayInRange) {
    std::mt19937 rng(4242);
    const std::string alphabet = "0123456789999.+-eEdD&HhOoF!#% ,\tx";
    int numbers = 0;
    for (int n = 0; n < 50000; ++n) {
        std::string line;
        const int len = static_cast<int>(rng() % 16);
        for (int i = 0; i < len; ++i) line.push_back(alphabet[rng() % alphabet.size()]);
        const NumberAnswer got = parseNumberAnswer(line);
        if (got.kind != Kind::Number) continue;
        ++numbers;
        ASSERT_TRUE(std::isfinite(got.value)) << line;
        ASSERT_LE(std::fabs(got.value), kNumberMax) << line;
        ASSERT_TRUE(got.value == 0 || std::fabs(got.value) >= 0x1p-128f) << line;
    }
    EXPECT_GT(numbers, 1000);  // the lines are not all refused
}

struct TextCase {
    const char* line;
    std::optional<std::string> want;
};

TEST(ParseTextAnswer, PlainAndQuotedForms) {
    const TextCase cases[] = {
        {"", ""},
        {"     ", ""},  // a name of only blanks
        {"  y  ", "y"},
        {"\t Jones", "Jones"},
        {"MiXeD case", "MiXeD case"},
        {"Smith\t", "Smith\t"},  // trailing tabs stay
        {"Smith \t ", "Smith \t"},
        {"y,", std::nullopt},
        {"SMITH, JOHN", std::nullopt},
        {",", std::nullopt},
        {"\"SMITH, JOHN\"", "SMITH, JOHN"},
        {"  \" a b \"   ", " a b "},
        {"\"open to the end, ", "open to the end, "},
        {"\"\"", ""},
        {"\"abc\"x", std::nullopt},
        {"\"abc\" ,", std::nullopt},
        {"\"abc\"\t", std::nullopt},
        {"a\"b", "a\"b"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(parseTextAnswer(c.line), c.want) << '"' << c.line << '"';
    }
}

TEST(IsAnswer, ExactlyTheLetterInEitherCase) {
    EXPECT_TRUE(isAnswer("Y", 'Y'));
    EXPECT_TRUE(isAnswer("y", 'Y'));
    EXPECT_TRUE(isAnswer("N", 'n'));
    EXPECT_FALSE(isAnswer("N", 'Y'));
    EXPECT_FALSE(isAnswer("YES", 'Y'));
    EXPECT_FALSE(isAnswer("", 'Y'));
    EXPECT_FALSE(isAnswer(" y", 'Y'));
    EXPECT_FALSE(isAnswer("\xd9", 'Y'));  // not a letter in any case
}

}  // namespace
}  // namespace console
