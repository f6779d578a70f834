// The stream protocol's messages: the page's lines as keys, and screen updates that rebuild
// the screen exactly on the page's side.
#include "console/stream.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>

#include "tests/support/pagemodel.h"

namespace console {
namespace {

TEST(StreamLines, OnlyTheNamedLinesBecomeKeys) {
    using Kind = StreamRequest::Kind;
    struct Case {
        const char* line;
        Kind kind;
        Key key;
    };
    const Case cases[] = {
        {"key enter", Kind::Key, Key{KeyCode::Enter}},
        {"key backspace", Kind::Key, Key{KeyCode::Backspace}},
        {"key delete", Kind::Key, Key{KeyCode::Delete}},
        {"key left", Kind::Key, Key{KeyCode::Left}},
        {"key right", Kind::Key, Key{KeyCode::Right}},
        {"key end", Kind::Key, Key{KeyCode::End}},
        {"key ctrl-end", Kind::Key, Key{KeyCode::EraseToEnd}},
        {"key ctrl-e", Kind::Key, Key{KeyCode::EraseToEnd}},
        {"key insert", Kind::Key, Key{KeyCode::Insert}},
        {"key esc", Kind::Key, Key{KeyCode::Escape}},
        {"key tab", Kind::Key, Key{KeyCode::Tab}},
        {"key interrupt", Kind::Key, Key{KeyCode::Interrupt}},
        {"key enter\r", Kind::Key, Key{KeyCode::Enter}},
        {"char 41", Kind::Key, charKey('A')},
        {"char 7e", Kind::Key, charKey('~')},
        {"char E9", Kind::Key, charKey(0x82)},   // é
        {"char 2588", Kind::Key, charKey(219)},  // the full block
        {"char 000041", Kind::Key, charKey('A')},
        {"redraw", Kind::Redraw, {}},
        // Everything else is dropped.
        {"", Kind::Ignored, {}},
        {"key", Kind::Ignored, {}},
        {"key Enter", Kind::Ignored, {}},
        {"key enter ", Kind::Ignored, {}},
        {"key up", Kind::Ignored, {}},
        {"key  enter", Kind::Ignored, {}},
        {"char", Kind::Ignored, {}},
        {"char ", Kind::Ignored, {}},
        {"char 1f600", Kind::Ignored, {}},  // no such character on the screen
        {"char 7", Kind::Ignored, {}},      // a control character
        {"char d", Kind::Ignored, {}},
        {"char 7f", Kind::Ignored, {}},
        {"char 0000041", Kind::Ignored, {}},
        {"char 41 42", Kind::Ignored, {}},
        {"char -41", Kind::Ignored, {}},
        {"char 110000", Kind::Ignored, {}},
        {"redraw now", Kind::Ignored, {}},
        {"{\"t\":\"key\"}", Kind::Ignored, {}},
        {"char 41                                  ", Kind::Ignored, {}},
    };
    for (const Case& c : cases) {
        StreamRequest r = parseStreamLine(c.line);
        EXPECT_EQ(r.kind, c.kind) << '"' << c.line << '"';
        if (c.kind == Kind::Key) {
            EXPECT_EQ(r.key, c.key) << '"' << c.line << '"';
        }
    }
}

TEST(StreamUpdate, FullUpdateOfASmallScreen) {
    Screen s;
    s.fg = 11;
    s.bg = 5;
    s.clear();
    s.putChars("AB");
    s.fg = 27;  // 11, blinking
    s.row = 3;
    s.col = 79;
    s.putChars("\xdb");  // the full block
    s.row = 24;
    s.col = 7;
    // Blanks in background 5 are what the page clears to (7 + 16 x 5); "AB" is 11 on 5 and
    // the block blinks.
    EXPECT_EQ(streamScreenUpdate(s, nullptr, true),
              "{\"t\":\"screen\",\"w\":80,\"full\":1,\"clear\":87,"
              "\"runs\":[[1,1,91,\"AB\"],[3,79,219,\"\xe2\x96\x88\"]],\"cur\":[24,7,1]}\n");
}

TEST(StreamUpdate, ChangedCellsOnlyAndTextEscaped) {
    Screen before;
    before.clear();
    Screen after = before;
    after.putChars("say \"hi\" \\ ");
    after.row = 10;
    after.col = 1;
    after.putChars("x");
    EXPECT_EQ(streamScreenUpdate(after, &before, false),
              "{\"t\":\"screen\",\"w\":80,\"full\":0,"
              "\"runs\":[[1,1,7,\"say \\\"hi\\\" \\\\\"],[10,1,\"x\"]],\"cur\":[10,2,0]}\n");
    EXPECT_EQ(streamScreenUpdate(after, &after, false),
              "{\"t\":\"screen\",\"w\":80,\"full\":0,\"runs\":[],\"cur\":[10,2,0]}\n");
}

using testsupport::PageModel;

// Whether the page shows what the screen holds (blanks by their background only).
void expectShows(const PageModel& page, const Screen& s) {
    ASSERT_EQ(page.width, s.width);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= s.width; ++c) {
            const Cell& cell = s.at(r, c);
            auto [u, attr] = page.cells[r - 1][c - 1];
            const int want = (cell.fg % 16) + 16 * (cell.bg % 8) + (cell.fg >= 16 ? 128 : 0);
            ASSERT_EQ(u, cp437ToUnicode(cell.ch)) << r << "," << c;
            if (cell.ch == ' ') {
                ASSERT_EQ((attr / 16) % 8, cell.bg % 8) << r << "," << c;
            } else {
                ASSERT_EQ(attr, want) << r << "," << c;
            }
        }
    }
}

// Random screens changing a little or a lot: after every update the page shows the screen.
TEST(StreamUpdate, UpdatesRebuildTheScreenOnThePage) {
    std::mt19937 rng(7);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 40; ++trial) {
        Screen s;
        s.width = pick(2) ? 80 : 40;
        s.clear();
        PageModel page;
        Screen shown;
        bool first = true;
        for (int frame = 0; frame < 30; ++frame) {
            const int edits = pick(4) == 0 ? 400 : pick(12);
            for (int e = 0; e < edits; ++e) {
                Cell& c = s.at(1 + pick(kRows), 1 + pick(s.width));
                const unsigned char chars[] = {' ', 'a', 'Z', '"', '\\', 176, 219, 196, 0x82};
                c.ch = chars[pick(9)];
                c.fg = static_cast<unsigned char>(pick(32));
                c.bg = static_cast<unsigned char>(pick(16));
            }
            if (pick(10) == 0) {
                s.width = s.width == 80 ? 40 : 80;  // a width change always redraws whole
                s.clearBlack();
            }
            page.apply(streamScreenUpdate(s, first ? nullptr : &shown, true));
            expectShows(page, s);
            shown = s;
            first = false;
        }
    }
}

// A typed key's echo: the short form only where it says all that changed.
TEST(StreamUpdate, TypedKeyGoesInTheShortFormOnlyWhenThatIsAllThatChanged) {
    Screen prompt;
    prompt.fg = 11;
    prompt.bg = 5;
    prompt.clear();
    prompt.row = 24;
    prompt.putChars("NAME? ");
    const int attr = 11 + 16 * 5;
    Screen typed = prompt;
    typed.putChars("J\"");
    EXPECT_EQ(streamTypedEcho(typed, prompt, attr), "\"J\\\"\"\n");
    EXPECT_EQ(streamTypedEcho(typed, prompt, 7), "");  // the page draws in other colours
    Screen elsewhere = typed;
    elsewhere.at(1, 1).ch = 'x';
    EXPECT_EQ(streamTypedEcho(elsewhere, prompt, attr), "");
    Screen back = prompt;  // Backspace: the cursor moves left
    back.col -= 1;
    back.at(24, back.col).ch = ' ';
    EXPECT_EQ(streamTypedEcho(back, prompt, attr), "");
    Screen nextRow = prompt;
    nextRow.row = 23;
    EXPECT_EQ(streamTypedEcho(nextRow, prompt, attr), "");
}

// The backend's way: the short form where it fits, else an update; the page keeps up.
TEST(StreamUpdate, EchoesAndUpdatesTogetherRebuildTheScreen) {
    Screen s;
    s.fg = 11;
    s.bg = 5;
    s.clear();
    s.row = 24;
    s.putChars("Enter a name. ");
    PageModel page;
    int pageAttr = -1;
    page.apply(streamScreenUpdate(s, nullptr, true, &pageAttr));
    Screen shown = s;
    size_t echoes = 0;
    for (unsigned char c : std::string("Jos\x82 M\x81ller")) {
        s.putChar(c);
        std::string line = streamTypedEcho(s, shown, pageAttr);
        if (line.empty()) {
            page.apply(streamScreenUpdate(s, &shown, true, &pageAttr));
        } else {
            ++echoes;
            page.applyTyped(line.substr(0, line.size() - 1));
        }
        shown = s;
        expectShows(page, s);
    }
    EXPECT_EQ(echoes, 11u);  // every key of the name went in the short form
    s.fg = 14;  // a prompt in another colour: a whole update, then echoes in its colour
    s.putChars("?");
    page.apply(streamScreenUpdate(s, &shown, true, &pageAttr));
    shown = s;
    s.putChars("y");
    ASSERT_EQ(streamTypedEcho(s, shown, pageAttr), "\"y\"\n");
    page.applyTyped("\"y\"");
    expectShows(page, s);
}

TEST(StreamLines, TonesAndEnds) {
    EXPECT_EQ(streamToneLine(1760.0f, 0.4375), "{\"t\":\"tone\",\"hz\":1760,\"ms\":437.5}\n");
    EXPECT_EQ(streamToneLine(500.0f, 0.055), "{\"t\":\"tone\",\"hz\":500,\"ms\":55}\n");
    EXPECT_EQ(streamEndLine("handover", "DESIGN"),
              "{\"t\":\"end\",\"how\":\"handover\",\"to\":\"DESIGN\"}\n");
    EXPECT_EQ(streamEndLine("failure", "Overflow in conlab"),
              "{\"t\":\"end\",\"how\":\"failure\",\"message\":\"Overflow in conlab\"}\n");
    EXPECT_EQ(streamEndLine("ended", ""), "{\"t\":\"end\",\"how\":\"ended\"}\n");
}

}  // namespace
}  // namespace console
