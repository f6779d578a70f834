// The hand-off record parser and the first-value reader: tables of texts, and randomized
// records, cuts and damage that every reading must survive.
#include "console/handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "console/numbers.h"
#include "console/screen.h"
#include "suite/suite.h"

namespace suite {
namespace {

using console::firstValue;
using console::HandOffReading;
using console::HandOffRecord;
using console::parseHandOff;

void expectSame(const HandOffRecord& got, const HandOffRecord& want, const std::string& where) {
    EXPECT_EQ(got.displayType, want.displayType) << where;
    EXPECT_EQ(got.easeOfUse, want.easeOfUse) << where;
    EXPECT_EQ(got.power, want.power) << where;
    EXPECT_EQ(got.share, want.share) << where;
    EXPECT_EQ(got.unitCost, want.unitCost) << where;
    EXPECT_EQ(got.profit, want.profit) << where;
    EXPECT_EQ(got.playerName, want.playerName) << where;
    EXPECT_EQ(got.closing, want.closing) << where;
}

TEST(HandOffRecord, ReadsConlabsRecords) {
    struct Case {
        std::string text;
        HandOffRecord want;
    };
    const Case cases[] = {
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n",
         {1, 4.6f, 5, .3125f, .6543211f, 123.4567f, "CONLAB", 1}},
        // the best try never replaced, on a colour display, with the name left empty
        {"1,0,0,0,0,-1000,\"CONLAB\",1\r\n", {1, 0, 0, 0, 0, -1000, "CONLAB", 1}},
        {"0,1,2,1,3,-4.5,\"SMITH, J.\",1\r\n", {0, 1, 2, 1, 3, -4.5f, "SMITH, J.", 1}},
        {"0,1,2,0,3,4,\"\",1\r\n", {0, 1, 2, 0, 3, 4, "", 1}},
        // a quote inside the name is not escaped: the last quote of the line closes it
        {"0,1,2,0,3,4,\"SAY \"HI\", BOB\",1\r\n", {0, 1, 2, 0, 3, 4, "SAY \"HI\", BOB", 1}},
        {"2,1E-30,-1.701412E+38,.0000001,1.234568E+07,1E+07,\" LEADING\",1\r\n",
         {2, 1e-30f, -1.701412e38f, 1e-7f, 12345680.0f, 1e7f, " LEADING", 1}},
        // the name is UTF-8 in the file and code page 437 on the screen: "Ç│█", "José Müller"
        {"1,4.,5,.5,1,1,\"\xc3\x87\xe2\x94\x82\xe2\x96\x88\",1\r\n",
         {1, 4, 5, .5f, 1, 1, "\x80\xb3\xdb", 1}},
        {"1,0,0,0,0,-1000,\"Jos\xc3\xa9 M\xc3\xbcller\",1\r\n",
         {1, 0, 0, 0, 0, -1000, "Jos\x82 M\x81ller", 1}},
        // a character the screen lacks is shown as "?"
        {"1,0,0,0,0,-1000,\"\xe2\x82\xac"
         "5\",1\r\n",
         {1, 0, 0, 0, 0, -1000, "?5", 1}},
    };
    for (const Case& c : cases) {
        HandOffReading r = parseHandOff(c.text);
        ASSERT_TRUE(r.record.has_value()) << c.text << " -> " << r.error;
        EXPECT_EQ(r.error, "") << c.text;
        expectSame(*r.record, c.want, c.text);
    }
}

TEST(HandOffRecord, NamesTheFirstFaultOfADamagedRecord) {
    struct Case {
        std::string text;
        const char* error;
    };
    const Case cases[] = {
        {"", "THE FILE IS EMPTY."},
        {std::string("\x00\x01\xfe\xff garbage\r\n", 14),
         "THE FILE HOLDS CONTROL CHARACTERS, NOT A RECORD LINE."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1",
         "THE RECORD HAS NO LINE END; IT MAY HAVE BEEN CUT SHORT."},
        {"1,4.6,5,.31", "THE RECORD HAS NO LINE END; IT MAY HAVE BEEN CUT SHORT."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\n",
         "THE RECORD LINE DOES NOT END WITH CARRIAGE RETURN AND LINE FEED."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n1\r\n",
         "THE FILE HOLDS MORE THAN THE ONE RECORD LINE."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CON\rLAB\",1\r\n",
         "THE RECORD LINE HOLDS A STRAY CARRIAGE RETURN."},
        {"\r\n", "FIELD 1 (DISPLAY TYPE) IS EMPTY."},
        {"1\r\n", "THE RECORD ENDS AFTER FIELD 1; IT SHOULD HAVE 8."},
        {"1,4.6,5,.3125,.6543211,123.4567\r\n", "THE RECORD ENDS AFTER FIELD 6; IT SHOULD HAVE 8."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\"\r\n",
         "THE RECORD ENDS AFTER FIELD 7; IT SHOULD HAVE 8."},
        {"1,,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n", "FIELD 2 (EASE OF USE) IS EMPTY."},
        {"HELLO WORLD\r\n", "FIELD 1 (DISPLAY TYPE) IS NOT A NUMBER."},
        {"1, 4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n",
         "FIELD 2 (EASE OF USE) IS NOT A NUMBER."},
        {"1,4.6,&H10,.3125,.6543211,123.4567,\"CONLAB\",1\r\n", "FIELD 3 (POWER) IS NOT A NUMBER."},
        {"1,4.6,5,1e-3,.6543211,123.4567,\"CONLAB\",1\r\n", "FIELD 4 (SHARE) IS NOT A NUMBER."},
        {"1,4.6,5,.3125,.6543211,1.2.3,\"CONLAB\",1\r\n", "FIELD 6 (PROFIT) IS NOT A NUMBER."},
        {"1,4.6,5,.3125,1.701413E+38,123.4567,\"CONLAB\",1\r\n",
         "FIELD 5 (UNIT COST) IS BEYOND THE NUMBER RANGE."},
        {"1,4.6,5,.3125,.6543211,-1E+39,\"CONLAB\",1\r\n",
         "FIELD 6 (PROFIT) IS BEYOND THE NUMBER RANGE."},
        {"1,4.6,5,.3125,.6543211,123.4567,CONLAB,1\r\n",
         "FIELD 7 (NAME) DOES NOT START WITH A DOUBLE QUOTE."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB,1\r\n",
         "FIELD 7 (NAME) HAS NO CLOSING DOUBLE QUOTE."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CON\"LAB,1\r\n",
         "FIELD 7 (NAME) IS NOT FOLLOWED BY A COMMA."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1,1\r\n",
         "THE RECORD HAS MORE THAN 8 FIELDS."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",\r\n", "FIELD 8 (CLOSING 1) IS EMPTY."},
        {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",2\r\n",
         "FIELD 8 (CLOSING 1) IS NOT THE NUMBER 1."},
        {"1,4.6,5,1.5,.6543211,123.4567,\"CONLAB\",1\r\n",
         "FIELD 4 (SHARE) IS NOT A FRACTION FROM 0 TO 1."},
        {"1,4.6,5,-.1,.6543211,123.4567,\"CONLAB\",1\r\n",
         "FIELD 4 (SHARE) IS NOT A FRACTION FROM 0 TO 1."},
        // a name in code page 437 bytes, as an older run wrote it
        {"1,0,0,0,0,-1000,\"Jos\x82\",1\r\n", "FIELD 7 (NAME) IS NOT UTF-8 TEXT."},
        {"1,0,0,0,0,-1000,\"\xc3\",1\r\n", "FIELD 7 (NAME) IS NOT UTF-8 TEXT."},
        {"1,0,0,0,0,-1000,\"" + std::string(256, 'A') + "\",1\r\n",
         "FIELD 7 (NAME) HAS MORE THAN 255 CHARACTERS."},
    };
    for (const Case& c : cases) {
        HandOffReading r = parseHandOff(c.text);
        EXPECT_FALSE(r.record.has_value()) << c.text;
        EXPECT_EQ(r.error, c.error) << c.text;
    }
}

// A record as conlab writes it, from values and a name in code page 437.
std::string recordText(const std::vector<float>& v, const std::string& name) {
    std::string s;
    for (size_t i = 0; i < 6; ++i) s += console::recordNumber(v[i]) + ",";
    return s + "\"" + console::cp437ToUtf8(name) + "\"," + console::recordNumber(v[6]) + "\r\n";
}

// The longest name a student can type reads whole however many bytes its characters take.
TEST(HandOffRecord, TheNameLimitCountsCharactersNotBytes) {
    std::string name;
    for (int i = 0; i < 255; ++i) name += "\x82\xdb"[i % 2];  // "é" and "█": two and three bytes
    const std::string text = recordText({1, 0, 0, 0, 0, -1000, 1}, name);
    ASSERT_GT(text.size(), 600u);
    HandOffReading r = parseHandOff(text);
    ASSERT_TRUE(r.record.has_value()) << r.error;
    EXPECT_EQ(r.record->playerName, name);
    EXPECT_EQ(parseHandOff(recordText({1, 0, 0, 0, 0, -1000, 1}, name + "A")).error,
              "FIELD 7 (NAME) HAS MORE THAN 255 CHARACTERS.");
}

float randomNumber(std::mt19937& rng) {
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    std::uniform_int_distribution<int> exponent(-37, 37);
    const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
    return static_cast<float>(rng() % 2 ? v : -v);
}

std::string randomName(std::mt19937& rng) {
    std::string name(rng() % 256, ' ');
    for (char& c : name) {
        // printable ASCII and the upper half, quotes and commas too
        const auto b = static_cast<unsigned>(32 + rng() % 224);
        c = static_cast<char>(b == 127 ? '"' : b);
    }
    return name;
}

TEST(HandOffRecord, ReadsBackEveryRecordConlabCanWrite) {
    std::mt19937 rng(1987);
    std::uniform_real_distribution<float> fraction(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        std::vector<float> v = {randomNumber(rng),
                                randomNumber(rng),
                                randomNumber(rng),
                                fraction(rng),
                                randomNumber(rng),
                                randomNumber(rng),
                                1.0f};
        const std::string name = randomName(rng);
        const std::string text = recordText(v, name);
        HandOffReading r = parseHandOff(text);
        ASSERT_TRUE(r.record.has_value()) << text << " -> " << r.error;
        // What is read is what the record's digits say, to the last bit.
        auto digits = [](float x) {
            return console::parseNumberAnswer(console::recordNumber(x)).value;
        };
        expectSame(*r.record,
                   {digits(v[0]), digits(v[1]), digits(v[2]), digits(v[3]), digits(v[4]),
                    digits(v[5]), name, 1.0f},
                   text);
    }
}

TEST(HandOffRecord, EveryCutOfARecordIsRefused) {
    for (const std::string full : {"1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n",
                                   "0,0,0,0,0,-1000,\"A, \"B\"\",1\r\n"}) {
        for (size_t n = 0; n < full.size(); ++n) {
            HandOffReading r = parseHandOff(full.substr(0, n));
            EXPECT_FALSE(r.record.has_value()) << full.substr(0, n);
            EXPECT_FALSE(r.error.empty()) << full.substr(0, n);
        }
    }
}

// Whatever the bytes, a reading is a record or one screen line saying why not.
TEST(HandOffRecord, DamagedBytesGiveARecordOrOneScreenLine) {
    std::mt19937 rng(25);
    const std::string base = "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n";
    for (int i = 0; i < 20000; ++i) {
        std::string text = base;
        for (unsigned k = 0, edits = 1 + rng() % 4; k < edits; ++k) {
            const size_t at = rng() % (text.size() + 1);
            const char byte = static_cast<char>(rng() % 256);
            switch (rng() % 3) {
                case 0:
                    if (at < text.size()) text[at] = byte;
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<long>(at), byte);
                    break;
                default:
                    if (at < text.size()) text.erase(at, 1);
                    break;
            }
        }
        HandOffReading r = parseHandOff(text);
        ASSERT_NE(r.record.has_value(), !r.error.empty()) << text;
        if (r.record) {
            EXPECT_TRUE(text.ends_with("\r\n")) << text;
            EXPECT_TRUE(r.record->share >= 0.0f && r.record->share <= 1.0f) << text;
            EXPECT_EQ(r.record->closing, 1.0f) << text;
        } else {
            EXPECT_LE(r.error.size(), 75u) << r.error;
            for (char c : r.error) ASSERT_TRUE(c >= 32 && c < 127) << r.error;
        }
    }
}

TEST(FirstValue, ReadsTheDisplayTypeAsTheProgramsDo) {
    struct Case {
        std::string text;
        std::optional<float> want;
    };
    const Case cases[] = {
        {"1\r\n", 1.0f},
        {"0", 0.0f},
        {"  \r\n 1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n", 1.0f},
        {"1\r\nmore lines\r\n", 1.0f},
        {"1 2", 1.0f},
        {"1.5\r\n", 1.5f},
        {"-1\r\n", -1.0f},
        {"", std::nullopt},
        {" \r\n\t", std::nullopt},
        {",1", std::nullopt},
        {"\r\n,1\r\n", std::nullopt},
        {"\r\n1\r\n", 1.0f},
        {"COLOUR\r\n", std::nullopt},
        {std::string("\x00\x01\x02", 3), std::nullopt},
        {"1E+39", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(firstValue(c.text), c.want) << c.text;
}

TEST(TerminalColours, TheStreamsPageColourtermOrARealTerminalThatIsNotDumb) {
    struct Case {
        const char* term;
        const char* colorterm;
        bool tty;
        const char* frontEnd;
        bool want;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true, nullptr, true},
        {"screen", nullptr, true, nullptr, true},
        {"xterm-256color", nullptr, false, nullptr, false},
        {"dumb", nullptr, true, nullptr, false},
        {"", nullptr, true, nullptr, false},
        {nullptr, nullptr, true, nullptr, false},
        {"dumb", "truecolor", false, nullptr, true},
        {nullptr, "24bit", false, nullptr, true},
        {"dumb", "", false, nullptr, false},
        // The server's pipes, no TERM: the page shows colours.
        {nullptr, nullptr, false, "stream", true},
        {"dumb", "", false, "stream", true},
        {"xterm-256color", nullptr, true, "stream", true},
        // Any other value is no stream.
        {nullptr, nullptr, false, "", false},
        {nullptr, nullptr, false, "Stream", false},
        {nullptr, nullptr, false, "stream ", false},
        {nullptr, nullptr, false, "terminal", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showsColours(c.term, c.colorterm, c.tty, c.frontEnd), c.want)
            << (c.term ? c.term : "(unset)") << " / " << (c.colorterm ? c.colorterm : "(unset)")
            << " / " << c.tty << " / " << (c.frontEnd ? c.frontEnd : "(unset)");
    }
}

// MENU1 as the server starts it: no TERM, no COLORTERM, a pipe for its output, and the stream
// front end asked for in its environment.
TEST(TerminalColours, TheProgramsEnvironmentOfTheStreamCountsAsColour) {
    ::unsetenv("TERM");
    ::unsetenv("COLORTERM");
    ::unsetenv("NPSUITE_FRONTEND");
    const bool withoutStream = terminalShowsColours();
    ::setenv("NPSUITE_FRONTEND", "stream", 1);
    EXPECT_TRUE(terminalShowsColours());
    ::unsetenv("NPSUITE_FRONTEND");
    EXPECT_FALSE(withoutStream);
}

}  // namespace
}  // namespace suite
