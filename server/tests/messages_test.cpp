// The server's message checks: which page lines reach a program, the page's requests, the
// program's end lines the log follows, and the JSON the server writes.
#include "messages.h"

#include <gtest/gtest.h>

#include <set>

namespace npserver {
namespace {

TEST(ProgramLine, OnlyTheProtocolsKeysPass) {
    struct Case {
        std::string line;
        bool passes;
    };
    const std::vector<Case> cases = {
        {"char 41", true},
        {"char e9", true},
        {"char 2591", true},
        {"char 10ffff", true},
        {"char 20", true},
        {"char a0", true},
        {"key enter", true},
        {"key backspace", true},
        {"key ctrl-end", true},
        {"key interrupt", true},
        {"redraw", true},
        // keys a program refuses with the warning sound still reach it
        {"key up", true},
        {"key down", true},
        {"key home", true},
        {"key pageup", true},
        {"key pagedown", true},
        {"key f1", true},
        {"key f2", true},
        {"key f3", true},
        {"key f4", true},
        {"key f5", true},
        {"key f6", true},
        {"key f7", true},
        {"key f8", true},
        {"key f9", true},
        {"key f10", true},
        {"key f11", true},
        {"key f12", true},
        {"key Up", false},
        {"key f13", false},
        {"key f0", false},
        {"key f01", false},
        {"key F1", false},
        {"key page-up", false},
        {"key up ", false},
        // control characters never become keys
        {"char 0", false},
        {"char a", false},
        {"char 1b", false},
        {"char 7f", false},
        {"char 85", false},
        // not a character at all
        {"char 110000", false},
        {"char d800", false},
        {"char 1000000", false},
        {"char ", false},
        {"char 041", false},
        {"char 4A", false},
        {"char -41", false},
        {"char 41 42", false},
        {"char 41\n", false},
        {"key fly", false},
        {"key Enter", false},
        {"key enter ", false},
        {"key enter\nkey enter", false},
        {"key", false},
        {"redraw now", false},
        {"REDRAW", false},
        {"<script>alert(1)</script>", false},
        {"login Ann", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isProgramLine(c.line), c.passes) << c.line;
}

TEST(PageRequest, LoginTakesTheRestResumeTakesATokenOnly) {
    const std::string token(32, 'a');
    const std::string ticket = "AZaz09-_" + std::string(35, 'Q');
    struct Case {
        std::string message;
        PageRequest::Kind kind;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"login Ann", PageRequest::Kind::Login, "Ann"},
        {"login  Ann Lee ", PageRequest::Kind::Login, " Ann Lee "},
        {"login ../x", PageRequest::Kind::Login, "../x"},
        {"resume " + token, PageRequest::Kind::Resume, token},
        {"resume " + std::string(31, 'a'), PageRequest::Kind::None, ""},
        {"resume " + std::string(33, 'a'), PageRequest::Kind::None, ""},
        {"resume " + std::string(32, 'A'), PageRequest::Kind::None, ""},
        {"resume " + std::string(31, 'a') + "g", PageRequest::Kind::None, ""},
        {"login", PageRequest::Kind::None, ""},
        {"key enter", PageRequest::Kind::None, ""},
        // A class code as typed: the server reads it, blanks, dashes and case as they came.
        {"code kxwr-tmpq-hj", PageRequest::Kind::Code, "kxwr-tmpq-hj"},
        {"code KXWR TMPQ HJ", PageRequest::Kind::Code, "KXWR TMPQ HJ"},
        {"code ", PageRequest::Kind::None, ""},
        {"code " + std::string(65, 'K'), PageRequest::Kind::None, ""},
        // A launch's ticket: 43 base64url characters, no padding.
        {"ticket " + ticket, PageRequest::Kind::Ticket, ticket},
        {"ticket " + ticket.substr(1), PageRequest::Kind::None, ""},
        {"ticket " + ticket + "A", PageRequest::Kind::None, ""},
        {"ticket " + ticket.substr(1) + "=", PageRequest::Kind::None, ""},
        {"ticket " + ticket.substr(1) + "+", PageRequest::Kind::None, ""},
    };
    for (const Case& c : cases) {
        const PageRequest r = readPageRequest(c.message);
        EXPECT_EQ(r.kind, c.kind) << c.message;
        EXPECT_EQ(r.value, c.value) << c.message;
    }
}

TEST(EndLine, ReadsEachWayAProgramEnds) {
    struct Case {
        std::string line;
        bool isEnd;
        std::string how, detail;
    };
    const std::vector<Case> cases = {
        {R"({"t":"end","how":"handover","to":"DESIGN"})", true, "handover", "DESIGN"},
        {R"({"t":"end","how":"failure","message":"Overflow in conlab"})", true, "failure",
         "Overflow in conlab"},
        {R"({"t":"end","how":"interrupt","message":"*Break* in conlab"})", true, "interrupt",
         "*Break* in conlab"},
        {R"({"t":"end","how":"failure","message":"a \"quoted\" word"})", true, "failure",
         R"(a \"quoted\" word)"},
        {R"({"t":"end","how":"ended"})", true, "ended", ""},
        {R"({"t":"end","how":"ended"}x)", false, "", ""},
        {R"({"t":"end","how":"failure","message":"cut)", false, "", ""},
        {R"({"t":"screen","w":80,"full":1,"runs":[],"cur":[1,1,0]})", false, "", ""},
        {R"({"t":"tone","hz":1760,"ms":437.5})", false, "", ""},
    };
    for (const Case& c : cases) {
        const std::optional<EndLine> e = readEndLine(c.line);
        ASSERT_EQ(e.has_value(), c.isEnd) << c.line;
        if (!e) continue;
        EXPECT_EQ(e->how, c.how);
        EXPECT_EQ(e->detail, c.detail);
    }
}

TEST(ServerMessages, NamesAndReasonsAreEscapedAsJson) {
    EXPECT_EQ(jsonString("Ann"), R"("Ann")");
    EXPECT_EQ(jsonString("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(jsonString("a\nb\x01"), R"("a\u000ab\u0001")");
    EXPECT_EQ(jsonString("Zoë"), "\"Zoë\"");
    EXPECT_EQ(sessionMessage("ab", "A\"n", true, "conlab"),
              R"({"t":"session","token":"ab","name":"A\"n","resumed":1,"program":"conlab"})");
    EXPECT_EQ(refusedMessage("No."), R"({"t":"refused","reason":"No."})");
    EXPECT_EQ(endedMessage("the suite ended"), R"({"t":"ended","reason":"the suite ended"})");
}

TEST(Token, Is128RandomBitsInHex) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string t = newToken();
        ASSERT_EQ(t.size(), 32u);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        EXPECT_TRUE(seen.insert(t).second) << "repeated " << t;
    }
    EXPECT_TRUE(sameSecret(*seen.begin(), *seen.begin()));
    EXPECT_FALSE(sameSecret(*seen.begin(), *seen.rbegin()));
    EXPECT_FALSE(sameSecret("abc", "abcd"));
}

TEST(ForLog, ShowsOnlyPrintableAscii) {
    EXPECT_EQ(forLog("key enter"), "key enter");
    EXPECT_EQ(forLog("a\nb\x1b"), "a\\x0ab\\x1b");
    EXPECT_EQ(forLog(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
}

}  // namespace
}  // namespace npserver
