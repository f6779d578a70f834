// The stream protocol's messages: the page's lines as keys, and screen updates that rebuild
// the screen exactly on the page's side.
#include "console/stream.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/memfiles.h"
#include "console/testing.h"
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
        // Keys the line editor refuses, as it refuses a terminal's.
        {"key up", Kind::Key, Key{KeyCode::Other}},
        {"key down", Kind::Key, Key{KeyCode::Other}},
        {"key home", Kind::Key, Key{KeyCode::Other}},
        {"key pageup", Kind::Key, Key{KeyCode::Other}},
        {"key pagedown", Kind::Key, Key{KeyCode::Other}},
        {"key f1", Kind::Key, Key{KeyCode::Other}},
        {"key f2", Kind::Key, Key{KeyCode::Other}},
        {"key f3", Kind::Key, Key{KeyCode::Other}},
        {"key f4", Kind::Key, Key{KeyCode::Other}},
        {"key f5", Kind::Key, Key{KeyCode::Other}},
        {"key f6", Kind::Key, Key{KeyCode::Other}},
        {"key f7", Kind::Key, Key{KeyCode::Other}},
        {"key f8", Kind::Key, Key{KeyCode::Other}},
        {"key f9", Kind::Key, Key{KeyCode::Other}},
        {"key f10", Kind::Key, Key{KeyCode::Other}},
        {"key f11", Kind::Key, Key{KeyCode::Other}},
        {"key f12", Kind::Key, Key{KeyCode::Other}},
        {"key up\r", Kind::Key, Key{KeyCode::Other}},
        {"char 41", Kind::Key, charKey('A')},
        {"char 7e", Kind::Key, charKey('~')},
        {"char E9", Kind::Key, charKey(0x82)},   // é
        {"char 2588", Kind::Key, charKey(219)},  // the full block
        {"char 000041", Kind::Key, charKey('A')},
        // A character the screen cannot show: refused by the line editor, as a terminal's.
        {"char 141", Kind::Key, Key{KeyCode::Other}},  // Ł
        {"char 1f600", Kind::Key, Key{KeyCode::Other}},
        {"char d800", Kind::Key, Key{KeyCode::Other}},  // half of a UTF-16 pair
        {"redraw", Kind::Redraw, {}},
        // Everything else is dropped.
        {"", Kind::Ignored, {}},
        {"key", Kind::Ignored, {}},
        {"key Enter", Kind::Ignored, {}},
        {"key enter ", Kind::Ignored, {}},
        {"key Up", Kind::Ignored, {}},
        {"key UP", Kind::Ignored, {}},
        {"key f13", Kind::Ignored, {}},
        {"key f0", Kind::Ignored, {}},
        {"key f01", Kind::Ignored, {}},
        {"key F1", Kind::Ignored, {}},
        {"key f", Kind::Ignored, {}},
        {"key page-up", Kind::Ignored, {}},
        {"key page up", Kind::Ignored, {}},
        {"key up ", Kind::Ignored, {}},
        {"key upx", Kind::Ignored, {}},
        {"key ctrl-up", Kind::Ignored, {}},
        {"key other", Kind::Ignored, {}},
        {"key  enter", Kind::Ignored, {}},
        {"char", Kind::Ignored, {}},
        {"char ", Kind::Ignored, {}},
        {"char 7", Kind::Ignored, {}},  // a control character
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
            auto [u, attr] = page.cell(r, c);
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

// The short forms only where they say the whole change.
TEST(StreamUpdate, AShortFormOnlyWhenItSaysAllThatChanged) {
    Screen prompt;
    prompt.fg = 11;
    prompt.bg = 5;
    prompt.clear();
    prompt.row = 24;
    prompt.putChars("NAME? ");
    const int attr = 11 + 16 * 5;
    Screen typed = prompt;
    typed.putChars("J\"");
    EXPECT_EQ(streamShortUpdate(typed, prompt, attr), "\"J\\\"\"\n");
    EXPECT_EQ(streamShortUpdate(typed, prompt, 7), "");  // the page draws in other colours
    Screen elsewhere = typed;
    elsewhere.at(1, 1).ch = 'x';
    EXPECT_EQ(streamShortUpdate(elsewhere, prompt, attr), "");
    Screen back = typed;  // Backspace at the end: a blank where the quote was
    back.col -= 1;
    back.at(24, back.col).ch = ' ';
    EXPECT_EQ(streamShortUpdate(back, typed, attr), "[8,\" \",8]\n");
    Screen left = typed;
    left.col -= 2;
    EXPECT_EQ(streamShortUpdate(left, typed, attr), "7\n");
    Screen nextRow = prompt;
    nextRow.row = 23;
    EXPECT_EQ(streamShortUpdate(nextRow, prompt, attr), "");
    Screen otherColour = back;  // an edit in a colour the page would not draw it in
    otherColour.at(24, 7).fg = 14;
    EXPECT_EQ(streamShortUpdate(otherColour, typed, attr), "");
}

// What the page shows after a line and after one update: its cells and its cursor.
struct Shown {
    PageModel page;
    bool operator==(const Shown& o) const {
        return page.width == o.page.width && page.cells == o.page.cells &&
               page.cursorRow == o.page.cursorRow && page.cursorCol == o.page.cursorCol &&
               page.cursorShown == o.page.cursorShown;
    }
};

// The line editor's keys at a prompt, through the console as a program reads an answer: each
// key's update goes in a short form of at most 30 bytes, and the page shows after it exactly
// what it shows after the whole update of the same change.
TEST(StreamUpdate, EditingKeysGoInShortFormsThatDrawAsTheWholeUpdateWould) {
    const Key backspace{KeyCode::Backspace}, del{KeyCode::Delete}, left{KeyCode::Left},
        right{KeyCode::Right}, end{KeyCode::End}, eraseToEnd{KeyCode::EraseToEnd},
        insert{KeyCode::Insert};
    struct Case {
        const char* what;
        std::vector<Key> before;  // typed first
        Key key;                  // the key whose update is checked
    };
    auto typed = [](std::string_view text, std::vector<Key> more = {}) {
        std::vector<Key> keys;
        for (char c : text) keys.push_back(charKey(static_cast<unsigned char>(c)));
        keys.insert(keys.end(), more.begin(), more.end());
        return keys;
    };
    const Case cases[] = {
        {"a typed character", typed("Jo"), charKey('e')},
        {"a typed character over the line", typed("Jo", {left, left}), charKey('M')},
        {"a character inserted in the middle", typed("Jo", {left, insert}), charKey('e')},
        {"Backspace at the end", typed("Joe"), backspace},
        {"Backspace in the middle", typed("Joe", {left}), backspace},
        {"Backspace at the start", typed("Joe", {left, left, left}), backspace},
        {"Delete in the middle", typed("Joe", {left, left}), del},
        {"Delete at the end", typed("Joe"), del},
        {"Left", typed("Joe"), left},
        {"Right", typed("Joe", {left, left}), right},
        {"End", typed("Joe", {left, left, left}), end},
        {"Ctrl-End in the middle", typed("Joe", {left, left}), eraseToEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestBackend tb;
        for (const Key& k : c.before) tb.key(k);
        tb.key(c.key).key(Key{KeyCode::Enter});
        std::vector<Screen> presented;
        Backend b = tb.backend();
        b.present = [&presented, inner = b.present](const Screen& s, Presentation why) {
            presented.push_back(s);
            inner(s, why);
        };
        MemoryFiles files;
        Console con(std::move(b), "TEST", files.files());
        con.setColours(11, 5);
        con.clearScreen();
        con.setCursor(24, 1);
        con.readText("NAME");
        // The prompt, then one presentation after each key but the Enter.
        ASSERT_EQ(presented.size(), c.before.size() + 2);
        PageModel page;
        int pageAttr = -1;
        page.apply(streamScreenUpdate(presented[0], nullptr, true, &pageAttr));
        for (size_t i = 1; i + 1 < presented.size(); ++i) {
            const std::string line = streamShortUpdate(presented[i], presented[i - 1], pageAttr);
            ASSERT_FALSE(line.empty()) << "key " << i;
            ASSERT_TRUE(page.applyLine(line));
        }
        const Screen& before = presented[presented.size() - 2];
        const Screen& after = presented.back();
        const std::string brief = streamShortUpdate(after, before, pageAttr);
        ASSERT_FALSE(brief.empty());
        EXPECT_LE(brief.size(), 30u) << brief;
        Shown viaShort{page}, viaWhole{page};
        ASSERT_TRUE(viaShort.page.applyLine(brief));
        int attrAfter = pageAttr;
        viaWhole.page.apply(streamScreenUpdate(after, &before, true, &attrAfter));
        EXPECT_TRUE(viaShort == viaWhole) << "short form " << brief;
        expectShows(viaShort.page, after);
        EXPECT_EQ(viaShort.page.cursorCol, after.col);
    }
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
    for (char c : std::string("Jos\x82 M\x81ller")) {
        s.putChar(static_cast<unsigned char>(c));
        std::string line = streamShortUpdate(s, shown, pageAttr);
        if (line.empty()) {
            page.apply(streamScreenUpdate(s, &shown, true, &pageAttr));
        } else {
            ++echoes;
            ASSERT_TRUE(page.applyLine(line));
        }
        shown = s;
        expectShows(page, s);
    }
    EXPECT_EQ(echoes, 11u);  // every key of the name went in a short form (the blank as a move)
    s.fg = 14;  // a prompt in another colour: a whole update, then echoes in its colour
    s.putChars("?");
    page.apply(streamScreenUpdate(s, &shown, true, &pageAttr));
    shown = s;
    s.putChars("y");
    ASSERT_EQ(streamShortUpdate(s, shown, pageAttr), "\"y\"\n");
    page.applyTyped("\"y\"");
    expectShows(page, s);
}

// The page's lines as the stream backend turns them into keys, read at a prompt: a key the
// line editor has no use for sounds the warning and leaves the answer as typed, exactly as a
// terminal's does, and the warning goes to the page as tone lines.
TEST(StreamLines, ARefusedKeyFromThePageSoundsTheWarningAndChangesNothing) {
    for (const char* refused :
         {"key up", "key down", "key home", "key pageup", "key pagedown", "key f1", "key f12"}) {
        SCOPED_TRACE(refused);
        TestBackend tb;
        for (const char* line : {"char 4a", "char 6f", refused, "char 65", "key enter"}) {
            const StreamRequest r = parseStreamLine(line);
            ASSERT_EQ(r.kind, StreamRequest::Kind::Key) << line;
            tb.key(r.key);
        }
        MemoryFiles files;
        Console con(tb.backend(), "TEST", files.files());
        con.clearScreen();
        con.setCursor(24, 1);
        EXPECT_EQ(con.readText("NAME"), "Joe");
        std::vector<std::string> sent;
        for (const ToneRecord& t : tb.tones) sent.push_back(streamToneLine(t.hz, t.seconds));
        // The warning: two short tones, 1000 Hz then 500 Hz.
        EXPECT_EQ(sent, (std::vector<std::string>{"{\"t\":\"tone\",\"hz\":1000,\"ms\":55}\n",
                                                  "{\"t\":\"tone\",\"hz\":500,\"ms\":55}\n"}));
    }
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
