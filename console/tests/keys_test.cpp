// The key decoder: terminal bytes and their arrival times in, editing keys out.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

struct Feed {
    std::string bytes;
    double t;
};

// Feeds the chunks in order, then lets the decoder sit idle long enough to settle.
std::vector<Key> decode(const std::vector<Feed>& feeds) {
    KeyDecoder d;
    std::vector<Key> out;
    double t = 0;
    for (const Feed& f : feeds) {
        d.feed(f.bytes, f.t, out);
        t = f.t;
    }
    d.idle(t + 1, out);
    EXPECT_FALSE(d.pending());
    return out;
}

std::vector<Key> decode(const std::string& bytes) { return decode({{bytes, 0}}); }

Key k(KeyCode c) { return Key{c}; }
const Key kOther = k(KeyCode::Other);

std::string describe(const std::vector<Key>& keys) {
    std::string s;
    for (Key key : keys)
        s += std::to_string(static_cast<int>(key.code)) + ":" + std::to_string(key.ch) + " ";
    return s;
}

TEST(KeyDecoder, SingleKeys) {
    struct Case {
        const char* bytes;
        Key want;
    };
    const Case cases[] = {
        {"a", charKey('a')},
        {"~", charKey('~')},
        {"\r", k(KeyCode::Enter)},
        {"\n", k(KeyCode::Enter)},
        {"\t", k(KeyCode::Tab)},
        {"\x7f", k(KeyCode::Backspace)},
        {"\x08", k(KeyCode::Backspace)},
        {"\x05", k(KeyCode::EraseToEnd)},
        {"\x03", k(KeyCode::Interrupt)},
        {"\x01", kOther},
        {"\x1c", kOther},
        // CSI and SS3 forms of the same keys
        {"\x1b[D", k(KeyCode::Left)},
        {"\x1bOD", k(KeyCode::Left)},
        {"\x1b[C", k(KeyCode::Right)},
        {"\x1bOC", k(KeyCode::Right)},
        {"\x1b[3~", k(KeyCode::Delete)},
        {"\x1b[2~", k(KeyCode::Insert)},
        {"\x1b[4~", k(KeyCode::End)},
        {"\x1b[8~", k(KeyCode::End)},
        {"\x1b[F", k(KeyCode::End)},
        {"\x1bOF", k(KeyCode::End)},
        {"\x1b[1;5F", k(KeyCode::EraseToEnd)},
        {"\x1b[4;5~", k(KeyCode::EraseToEnd)},
        {"\x1b[8^", k(KeyCode::EraseToEnd)},
        {"\x1bO5F", k(KeyCode::EraseToEnd)},
        {"\x1b[1;2F", k(KeyCode::End)},
        {"\x1bOM", k(KeyCode::Enter)},
        // Home, Up, Down and the word moves are refused keys
        {"\x1b[1~", kOther},
        {"\x1b[7~", kOther},
        {"\x1b[H", kOther},
        {"\x1bOH", kOther},
        {"\x1b[A", kOther},
        {"\x1b[B", kOther},
        {"\x1bOA", kOther},
        {"\x1b[1;5D", kOther},
        {"\x1b[1;3C", kOther},
        // other sequences
        {"\x1b[5~", kOther},
        {"\x1b[15~", kOther},
        {"\x1b[[A", kOther},
        {"\x1b[?1;2c", kOther},
        {"\x1b[200~", kOther},
        // UTF-8 text becomes its code page 437 code
        {"\xc3\xa9", charKey(130)},      // é
        {"\xe2\x94\x82", charKey(179)},  // │
        {"\xe2\x96\x88", charKey(219)},  // █
        {"\xc2\xa0", charKey(255)},      // no-break space
        {"\xe2\x82\xac", kOther},        // € has no code
        {"\xf0\x9f\x98\x80", kOther},    // nor has an emoji
        {"\xc2\x85", kOther},            // a C1 control
    };
    for (const Case& c : cases) {
        std::vector<Key> got = decode(c.bytes);
        ASSERT_EQ(got.size(), 1u) << testing::PrintToString(std::string(c.bytes)) << " "
                                  << describe(got);
        EXPECT_EQ(got[0], c.want) << testing::PrintToString(std::string(c.bytes)) << " "
                                  << describe(got);
    }
}

TEST(KeyDecoder, SeveralKeysInOneChunk) {
    EXPECT_EQ(decode("ab\x1b[Dc\x1b[3~\r"),
              (std::vector<Key>{charKey('a'), charKey('b'), k(KeyCode::Left), charKey('c'),
                                k(KeyCode::Delete), k(KeyCode::Enter)}));
    // A pasted answer arrives whole, line end included.
    EXPECT_EQ(decode("12\r"), (std::vector<Key>{charKey('1'), charKey('2'), k(KeyCode::Enter)}));
}

TEST(KeyDecoder, BrokenAndInvalidInput) {
    struct Case {
        std::string bytes;
        std::vector<Key> want;
    };
    const std::vector<Case> cases = {
        // A control byte ends an unfinished sequence and still counts on its own.
        {"\x1b[1;5\x03", {kOther, k(KeyCode::Interrupt)}},
        {"\x1b[\r", {kOther, k(KeyCode::Enter)}},
        // Esc before a control byte or another Esc stood alone.
        {"\x1b\r", {k(KeyCode::Escape), k(KeyCode::Enter)}},
        {"\x1b\x1b[D", {k(KeyCode::Escape), k(KeyCode::Left)}},
        // There are no Alt keys: Esc before a byte that starts no sequence is the Escape key,
        // then that byte's own key.
        {"\x1bJ", {k(KeyCode::Escape), charKey('J')}},
        {"\x1bx", {k(KeyCode::Escape), charKey('x')}},
        {"\x1b ", {k(KeyCode::Escape), charKey(' ')}},
        {"\x1b~", {k(KeyCode::Escape), charKey('~')}},
        {"\x1b\x7f", {k(KeyCode::Escape), k(KeyCode::Backspace)}},
        {"\x1b\xc3\xa9", {k(KeyCode::Escape), charKey(130)}},
        {"\x1bJohn", {k(KeyCode::Escape), charKey('J'), charKey('o'), charKey('h'), charKey('n')}},
        // Bytes that are no UTF-8 are unknown keys, and a broken character gives way to
        // the byte that broke it.
        {"\xff", {kOther}},
        {"\x80", {kOther}},
        {"\xc3(", {kOther, charKey('(')}},
        {"\xe0\x80\xaf", {kOther}},  // overlong
        {"\xed\xa0\x80", {kOther}},  // surrogate
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.bytes), c.want)
            << testing::PrintToString(c.bytes) << " " << describe(decode(c.bytes));
}

TEST(KeyDecoder, EndlessSequenceIsCutOff) {
    // Whether it arrives at once or byte by byte, it is not held back for ever.
    const std::string endless = "\x1b[" + std::string(100, '1');
    std::vector<Feed> byByte;
    for (char c : endless) byByte.push_back({std::string(1, c), 0});
    for (const std::vector<Key>& got : {decode(endless), decode(byByte)}) {
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), kOther);
        EXPECT_LT(got.size(), endless.size() - 20);
        for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i], charKey('1'));
    }
}

TEST(KeyDecoder, LoneEscIsDecidedByTheTimeout) {
    struct Case {
        const char* name;
        std::vector<Feed> feeds;
        std::vector<Key> want;
    };
    const std::vector<Case> cases = {
        {"rest of the sequence in time", {{"\x1b", 0}, {"[D", 0.01}}, {k(KeyCode::Left)}},
        {"rest of the sequence too late",
         {{"\x1b", 0}, {"[D", 0.06}},
         {k(KeyCode::Escape), charKey('['), charKey('D')}},
        {"esc then a letter too late",
         {{"\x1b", 0}, {"x", 0.2}},
         {k(KeyCode::Escape), charKey('x')}},
        {"esc then a letter at once",
         {{"\x1b", 0}, {"J", 0.01}},
         {k(KeyCode::Escape), charKey('J')}},
        {"esc then a letter at the same moment",
         {{"\x1b", 0}, {"J", 0}},
         {k(KeyCode::Escape), charKey('J')}},
        {"sequence trickling in",
         {{"\x1b", 0}, {"[", 0.04}, {"3", 0.08}, {"~", 0.12}},
         {k(KeyCode::Delete)}},
        {"split after the parameters", {{"\x1b[1;", 1.0}, {"5F", 1.001}}, {k(KeyCode::EraseToEnd)}},
        {"split after SS3", {{"\x1bO", 0}, {"D", 0.001}}, {k(KeyCode::Left)}},
        {"unfinished sequence timed out", {{"\x1b[", 0}, {"D", 0.5}}, {kOther, charKey('D')}},
        {"UTF-8 split across chunks", {{"\xe2\x94", 0}, {"\x82", 0.01}}, {charKey(179)}},
        {"UTF-8 left unfinished", {{"\xe2\x94", 0}, {"a", 0.3}}, {kOther, charKey('a')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decode(c.feeds), c.want) << c.name << ": " << describe(decode(c.feeds));
}

TEST(KeyDecoder, IdleDecidesOnlyAtTheDeadline) {
    KeyDecoder d;
    std::vector<Key> out;
    d.feed("\x1b", 2.0, out);
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(d.pending());
    EXPECT_DOUBLE_EQ(d.deadline(), 2.0 + KeyDecoder::kEscTimeout);
    d.idle(2.049, out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.idle(d.deadline(), out);
    EXPECT_EQ(out, std::vector<Key>{k(KeyCode::Escape)});
    EXPECT_FALSE(d.pending());
    // A complete key holds nothing back, so no timeout is needed after it.
    d.feed("\x1b[C", 3.0, out);
    EXPECT_FALSE(d.pending());
    EXPECT_EQ(out.back(), k(KeyCode::Right));
}

}  // namespace
}  // namespace console
