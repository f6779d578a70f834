// Prompted input: the line editor's keys, refused answers and their messages, the interrupt.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/lineedit.h"
#include "console/testing.h"

namespace console {
namespace {

Key k(KeyCode c) { return Key{c}; }

std::string edit(std::initializer_list<Key> keys, int startColumn = 1) {
    LineEditor ed;
    ed.startColumn = startColumn;
    for (Key key : keys) ed.feed(key);
    return ed.text;
}

TEST(LineEditor, KeysEditTheLine) {
    struct Case {
        const char* name;
        std::initializer_list<Key> keys;
        const char* want;
    };
    const Key a = charKey('a'), b = charKey('b'), c = charKey('c'), x = charKey('x');
    const Case cases[] = {
        {"overwrite is the start mode", {a, b, c, k(KeyCode::Left), k(KeyCode::Left), x}, "axc"},
        {"insert pushes the rest right", {a, b, k(KeyCode::Left), k(KeyCode::Insert), x}, "axb"},
        {"left switches insert off",
         {a, b, k(KeyCode::Left), k(KeyCode::Insert), k(KeyCode::Left), x},
         "xb"},
        {"backspace deletes before", {a, b, c, k(KeyCode::Left), k(KeyCode::Backspace)}, "ac"},
        {"delete deletes at",
         {a, b, c, k(KeyCode::Left), k(KeyCode::Left), k(KeyCode::Delete)},
         "ac"},
        {"end goes to the end",
         {a, b, k(KeyCode::Left), k(KeyCode::Left), k(KeyCode::End), c},
         "abc"},
        {"ctrl-e erases to the end",
         {a, b, c, k(KeyCode::Left), k(KeyCode::Left), k(KeyCode::EraseToEnd)},
         "a"},
        {"esc erases the line", {a, b, k(KeyCode::Escape), c}, "c"},
        {"backspace at the start does nothing", {k(KeyCode::Backspace), a}, "a"},
        {"tab fills to the next multiple of 8", {a, k(KeyCode::Tab), b}, "a       b"},
    };
    for (const Case& t : cases) EXPECT_EQ(edit(t.keys), t.want) << t.name;
    // Tab stops follow the screen column, not the position in the line.
    EXPECT_EQ(edit({k(KeyCode::Tab), a}, 7), "  a");
}

TEST(LineEditor, RefusesOtherKeysAndCharactersBeyond255) {
    LineEditor ed;
    EXPECT_EQ(ed.feed(Key{KeyCode::Other}), LineEditor::Result::Refused);
    for (int i = 0; i < 255; ++i) ASSERT_EQ(ed.feed(charKey('z')), LineEditor::Result::Editing);
    EXPECT_EQ(ed.feed(charKey('z')), LineEditor::Result::Refused);
    ed.feed(Key{KeyCode::Left});
    EXPECT_EQ(ed.feed(charKey('q')), LineEditor::Result::Editing);  // overwrite still fits
    EXPECT_EQ(ed.text.size(), 255u);
    EXPECT_EQ(ed.feed(Key{KeyCode::Enter}), LineEditor::Result::Done);
    EXPECT_EQ(ed.feed(Key{KeyCode::Interrupt}), LineEditor::Result::Break);
}

struct InputFixture : ::testing::Test {
    TestBackend tb;
    Console con{tb.backend(), "test"};
    std::vector<std::string> rows() { return screenRows(con.screen()); }
};

TEST_F(InputFixture, RefusedNumberShowsRedoAndThePromptAgain) {
    tb.lines({"5a", "1E40", " 5 6 "});
    con.printText("Default line", true);
    EXPECT_EQ(con.readNumber("Enter. "), 56.0f);
    std::vector<std::string> r = rows();
    EXPECT_EQ(r[0], "Default line");
    EXPECT_EQ(r[1], "Enter. 5a");
    EXPECT_EQ(r[2], "?Redo from start");
    EXPECT_EQ(r[3], "Enter. 1E40");
    EXPECT_EQ(r[4], "Overflow");
    EXPECT_EQ(r[5], "?Redo from start");
    EXPECT_EQ(r[6], "Enter.  5 6");
    EXPECT_EQ(con.screen().row, 8);
    EXPECT_EQ(tb.prompts.size(), 3u);  // one wait for each line
}

TEST_F(InputFixture, QuestionMarkFlagAndEmptyAnswer) {
    tb.lines({""});
    EXPECT_EQ(con.readNumber("", true), 0.0f);
    EXPECT_EQ(rows()[0], "?");
}

TEST_F(InputFixture, RedoOnRow24ShowsThePromptOnRow24AfterScrolling) {
    tb.lines({"x", "7"});
    con.setCursor(1, 1);
    con.printText("first");
    con.setCursor(24, 1);
    EXPECT_EQ(con.readNumber("? "), 7.0f);
    ASSERT_EQ(tb.prompts.size(), 2u);
    std::vector<std::string> again = screenRows(tb.prompts[1]);  // waiting for the second answer
    EXPECT_EQ(again[21], "? x");
    EXPECT_EQ(again[22], "?Redo from start");
    EXPECT_EQ(again[23], "?");
    EXPECT_EQ(tb.prompts[1].row, 24);
    EXPECT_EQ(tb.prompts[1].col, 3);
    EXPECT_EQ(again[0], "");  // "first" scrolled away
}

TEST_F(InputFixture, TextAnswersWithCommasAndQuotes) {
    tb.lines({"SMITH, JOHN", "\"SMITH, JOHN\"", "  y  "});
    EXPECT_EQ(con.readText("NAME "), "SMITH, JOHN");
    EXPECT_EQ(rows()[1], "?Redo from start");
    EXPECT_EQ(con.readText("? "), "y");
    EXPECT_TRUE(isAnswer("y", 'Y'));
}

TEST_F(InputFixture, EditingKeysReachTheAnswerAndTheScreen) {
    tb.type("abc");
    tb.keys.pop_back();  // no Enter yet
    tb.key(Key{KeyCode::Left})
        .key(Key{KeyCode::Backspace})
        .key(Key{KeyCode::End})
        .key(Key{KeyCode::Enter});
    EXPECT_EQ(con.readText("> "), "ac");
    EXPECT_EQ(rows()[0], "> ac");  // the erased cell is blank again
}

TEST_F(InputFixture, RefusedKeyPlaysTheWarningSound) {
    tb.key(Key{KeyCode::Other}).type("ok");
    EXPECT_EQ(con.readText(""), "ok");
    ASSERT_EQ(tb.tones.size(), 2u);
    EXPECT_EQ(tb.tones[0].hz, 1000.0f);
    EXPECT_EQ(tb.tones[1].hz, 500.0f);
    EXPECT_NEAR(tb.tones[0].seconds, 0.055, 1e-9);
}

TEST(LineEditor, TabAtTheLimitAddsWhatFitsAndRefusesTheRest) {
    struct Case {
        int typed;
        LineEditor::Result want;
        size_t size;
    };
    const Case cases[] = {
        {247, LineEditor::Result::Editing, 255},  // eight blanks fit exactly
        {250, LineEditor::Result::Cut, 255},      // five fit, three are refused
        {255, LineEditor::Result::Refused, 255},  // nothing fits
    };
    for (const Case& c : cases) {
        LineEditor ed;
        ed.text.assign(static_cast<size_t>(c.typed), 'z');
        ed.pos = c.typed;
        // The next Tab stop is eight blanks away.
        ed.startColumn = 1 + (8 - c.typed % 8) % 8;
        EXPECT_EQ(ed.feed(Key{KeyCode::Tab}), c.want) << c.typed;
        EXPECT_EQ(ed.text.size(), c.size) << c.typed;
    }
}

TEST_F(InputFixture, TabCutShortAtTheLimitPlaysTheWarningSound) {
    const std::string typed(250, 'z');
    tb.type(typed);
    tb.keys.pop_back();  // the Tab before Enter
    tb.key(Key{KeyCode::Tab}).key(Key{KeyCode::Enter});
    EXPECT_EQ(con.readText(""), typed);  // the blanks that fit end the answer, so they go
    ASSERT_EQ(tb.tones.size(), 2u);
    EXPECT_EQ(tb.tones[0].hz, 1000.0f);
    EXPECT_EQ(tb.tones[1].hz, 500.0f);
}

TEST_F(InputFixture, LongAnswerWrapsAndScrollsFromRow24) {
    std::string longLine(100, 'q');
    tb.type(longLine);
    con.setCursor(24, 1);
    con.printText("top", false);
    con.setCursor(24, 70);
    EXPECT_EQ(con.readText(""), longLine);
    std::vector<std::string> r = rows();
    EXPECT_EQ(r[20].substr(0, 3), "top");
    EXPECT_EQ(r[20].substr(69), std::string(11, 'q'));
    EXPECT_EQ(r[21], std::string(80, 'q'));
    EXPECT_EQ(r[22], std::string(9, 'q'));
    EXPECT_EQ(r[23], "");
    EXPECT_EQ(con.screen().row, 24);  // the answer's line end scrolled once more
}

TEST_F(InputFixture, InterruptAndEndOfInputEndTheRunWithBreak) {
    for (Key last : {Key{KeyCode::Interrupt}, Key{KeyCode::EndOfInput}}) {
        tb.keys.clear();
        tb.key(charKey('a')).key(last);
        try {
            con.readText("x");
            ADD_FAILURE() << "no break";
        } catch (const RunFailure& f) {
            EXPECT_EQ(f.message, kBreak);
        }
    }
}

}  // namespace
}  // namespace console
