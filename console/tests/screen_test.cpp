// The screen's write rules: items that do not fit, wrapping, line advance, scrolling, colours.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/testing.h"

namespace console {
namespace {

struct ScreenFixture : ::testing::Test {
    TestBackend tb;
    Console con{tb.backend(), "test"};
    const Screen& s() { return con.screen(); }
};

TEST_F(ScreenFixture, NumberItemMovesToNextLineOnlyWhenItDoesNotFit) {
    struct Case {
        int startCol;
        int expectRow;
        int expectCol;
        int endRow;
        int endCol;
    };
    // " 95 " is four characters: from column 78 it starts on the next line; from 77 it
    // ends in column 80 and the cursor is already at column 1 of the next line.
    for (Case c : {Case{78, 2, 1, 2, 5}, Case{77, 1, 77, 2, 1}}) {
        con.clearScreen();
        con.setCursor(1, c.startCol);
        con.printNumber(95);
        EXPECT_EQ(s().row, c.endRow) << c.startCol;
        EXPECT_EQ(s().col, c.endCol) << c.startCol;
        EXPECT_EQ(s().at(c.expectRow, c.expectCol + 1).ch, '9') << c.startCol;
    }
}

TEST_F(ScreenFixture, FormattedNumberWrapsCharacterByCharacter) {
    con.setCursor(1, 78);
    con.printUsing("####.##", 600.0f);  // " 600.00", seven characters
    EXPECT_EQ(rowText(s(), 1).substr(77), " 60");
    EXPECT_EQ(rowText(s(), 2), "0.00");
}

TEST_F(ScreenFixture, LineOf80CharactersAndALineEndLeavesAnEmptyLine) {
    con.printText(std::string(80, 'x'), true);
    EXPECT_EQ(s().row, 3);
    con.clearScreen();
    con.printText(std::string(79, 'x'), true);
    EXPECT_EQ(s().row, 2);
}

TEST_F(ScreenFixture, LineEndOnRows24And25ScrollsRows1To24Only) {
    con.setCursor(1, 1);
    con.printText("top", true);
    con.setCursor(25, 1);
    con.printText("bottom");
    con.setCursor(24, 1);
    con.printText("row24", true);
    EXPECT_EQ(rowText(s(), 1), "");  // "top" scrolled away
    EXPECT_EQ(rowText(s(), 23), "row24");
    EXPECT_EQ(rowText(s(), 25), "bottom");
    EXPECT_EQ(s().row, 24);
    con.setCursor(25, 7);
    con.printText("", true);
    EXPECT_EQ(rowText(s(), 22), "row24");
    EXPECT_EQ(rowText(s(), 25), "bottom");
    EXPECT_EQ(s().row, 24);
    EXPECT_EQ(s().col, 1);
}

TEST_F(ScreenFixture, WidthChangeClearsToBlackSameWidthDoesNothing) {
    con.setColours(11, 5, 5);
    con.clearScreen();
    EXPECT_EQ(s().at(10, 10).bg, 5);
    con.setCursor(3, 4);
    con.printText("x");
    con.setScreenWidth(80);  // unchanged width
    EXPECT_EQ(s().row, 3);
    EXPECT_EQ(s().at(3, 4).ch, 'x');
    con.setScreenWidth(40);
    EXPECT_EQ(s().row, 1);
    EXPECT_EQ(s().at(3, 4).ch, ' ');
    EXPECT_EQ(s().at(10, 10).bg, 0);
    con.printText("y");
    EXPECT_EQ(s().at(1, 1).bg, 5);  // the current colours stay in force
}

TEST_F(ScreenFixture, OneArgumentColourChangesOnlyTheForeground) {
    con.setColours(11, 5, 5);
    con.setColours(27);
    con.printText("A");
    EXPECT_EQ(s().at(1, 1).fg, 27);
    EXPECT_EQ(s().at(1, 1).bg, 5);
    EXPECT_EQ(s().border, 5);
}

TEST_F(ScreenFixture, OutOfRangeArgumentsAreIllegalFunctionCalls) {
    auto illegal = [](auto f) {
        try {
            f();
        } catch (const RunFailure& e) {
            return e.message == kIllegalFunctionCall;
        }
        return false;
    };
    EXPECT_TRUE(illegal([&] { con.setCursor(0, 1); }));
    EXPECT_TRUE(illegal([&] { con.setCursor(26, 1); }));
    EXPECT_TRUE(illegal([&] { con.setCursor(1, 81); }));
    EXPECT_TRUE(illegal([&] { con.setColours(32); }));
    EXPECT_TRUE(illegal([&] { con.setColours(7, 16); }));
    EXPECT_TRUE(illegal([&] { con.setColours(7, 0, 16); }));
    EXPECT_TRUE(illegal([&] { con.setScreenWidth(60); }));
    EXPECT_TRUE(illegal([&] { charString(256); }));
    con.setScreenWidth(40);
    EXPECT_TRUE(illegal([&] { con.setCursor(1, 41); }));
}

TEST_F(ScreenFixture, DrawingCharactersReadBackAsUnicode) {
    con.printText(charString(192) + repeatChar(3, 196) + charString(217) + charString(219) +
                  charString(176) + charString(220) + charString(179) + charString(180));
    EXPECT_EQ(rowText(s(), 1), "└───┘█░▄│┤");
}

TEST(Cp437, EveryUpperHalfCodeRoundTrips) {
    for (int c = 32; c < 256; ++c) {
        if (c == 127) continue;
        EXPECT_EQ(unicodeToCp437(cp437ToUnicode(static_cast<unsigned char>(c))), c) << c;
    }
    EXPECT_EQ(unicodeToCp437(U'€'), -1);
}

}  // namespace
}  // namespace console
