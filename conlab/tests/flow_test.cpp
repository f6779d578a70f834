// The run flow: title, instruction screens, review paths, name, commands and the run's end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>
#include <sstream>

#include "console/memfiles.h"
#include "harness.h"

namespace conlab {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

constexpr const char* kColour = "1\r\n";
constexpr const char* kMono = "0\r\n";
constexpr const char* kName = "PLEASE ENTER YOUR NAME.";
constexpr const char* kQuestion =
    "DO YOU WANT TO REVIEW ANY OTHER INSTRUCTIONS (Y or N)?  Default = N.";
constexpr const char* kContinue = "HIT ENTER TO CONTINUE.";
constexpr const char* kCommand =
    "ENTER=TEST ANOTHER CONCEPT, Q=QUIT, H=HELP, P=PROFIT ANALYSIS, S=SUMMARY.";
constexpr const char* kReady = "HIT ENTER WHEN READY.";

struct Prompt {
    std::string text;  // the prompt's row, trailing blanks removed
    int row, col;      // where the answer starts
    bool operator==(const Prompt&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Prompt& p) {
    return os << "{\"" << p.text << "\", " << p.row << ", " << p.col << "}";
}

std::vector<Prompt> promptsFrom(const Session& s, size_t from, size_t count) {
    std::vector<Prompt> out;
    for (size_t i = from; i < from + count && i < s.promptCount(); ++i)
        out.push_back(Prompt{s.prompt(i), s.tb.prompts[i].row, s.tb.prompts[i].col});
    return out;
}

size_t tunesPlayed(const Session& s) {
    size_t n = 0;
    for (const console::ToneRecord& t : s.tb.tones) n += t.hz == 1760.0f;
    return n;
}

// Every row of the title screen as the program shows it: the fixed rows hold their texts,
// rows 14 to 17 the credit block (only its version line is fixed), all else is blank.
TEST(TitleScreen, EveryRowFortyColumnsOnBackgroundFiveWithTheBlinkingLine) {
    Session s(kColour, {});
    ASSERT_GE(s.promptCount(), 1u);
    const console::Screen& t = s.tb.prompts[0];
    EXPECT_EQ(t.width, 40);
    EXPECT_EQ(t.border, 5);
    const std::map<int, std::string> fixedRows = {
        {3, "            K Y B E R N A T A"},      {5, "  "},
        {7, "         NEW PRODUCT DEVELOPMENT"},   {16, "      Version 1.1  July 23, 1987"},
        {24, "Hit enter when ready to begin.   "},
    };
    for (int r = 1; r <= 24; ++r) {
        if (r == 14 || r == 15 || r == 17) {
            EXPECT_NE(console::rowText(t, r), "") << "credit row " << r;
            continue;
        }
        auto fixed = fixedRows.find(r);
        std::string want = fixed == fixedRows.end() ? "" : fixed->second;
        want.resize(40, ' ');
        EXPECT_EQ(textAt(t, r, 1, 40), want) << "row " << r;
    }
    // The answer starts after the prompt's three trailing blanks.
    EXPECT_EQ(t.row, 24);
    EXPECT_EQ(t.col, 34);
    EXPECT_EQ(t.at(3, 13).fg, 11);
    EXPECT_EQ(t.at(7, 10).fg, 27);
    EXPECT_EQ(t.at(16, 7).fg, 11);
    EXPECT_EQ(t.at(24, 1).fg, 11);
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(t.at(r, 40).bg, 5) << r;
    EXPECT_EQ(tunesPlayed(s), 1u);
}

TEST(InstructionScreens, FirstPassPromptsInOrderAndNoProseLineWraps) {
    Session s(kColour, firstPass());
    const std::vector<Prompt> want = {
        {"Hit enter when ready to begin.", 24, 34},
        {"HIT ENTER WHEN YOU ARE READY FOR MORE INSTRUCTIONS.", 20, 52},
        {"HIT ENTER TO SEE THE PERCEPTUAL MAP.", 8, 38},
        {kReady, 24, 22},
        {kReady, 10, 22},
        {kReady, 24, 22},
        {kReady, 20, 22},
        {kReady, 24, 22},
        {"HIT ENTER TO BEGIN OR R TO REVIEW INSTRUCTIONS.", 19, 49},
        {kName, 1, 27},
    };
    EXPECT_EQ(promptsFrom(s, 0, want.size()), want);
    for (size_t i = 1; i < 9; ++i) {
        const console::Screen& screen = s.tb.prompts[i];
        EXPECT_EQ(screen.width, 80);
        for (int r = 1; r <= 24; ++r)
            EXPECT_EQ(screen.at(r, 80).ch, ' ') << "screen " << i << " row " << r;
        EXPECT_EQ(screen.at(1, 1).bg, 5) << i;
    }
    const Strings bonus = s.rows(1);
    EXPECT_EQ(bonus[0], "CONGRATULATIONS!!!");
    EXPECT_EQ(bonus[2].substr(0, 6).find_first_not_of(' '), 5u);
    EXPECT_EQ(bonus[12].substr(0, 6).find_first_not_of(' '), 5u);
    const Strings design = s.rows(5);
    EXPECT_EQ(design[11], "PRODUCT DESIGN");
    EXPECT_EQ(design[14], "             * software for robotic control");
    EXPECT_EQ(design[15], "             * electro-mechanical hardware");
    EXPECT_EQ(design[16], "             * information processing hardware");
    const Strings costs = s.rows(6);
    EXPECT_EQ(costs[0], "PROTOTYPE DEVELOPMENT AND TESTING");
    EXPECT_EQ(costs[9], "ADVERTISING COSTS");
}

TEST(InstructionScreens, TasteHistogramLayoutAndColours) {
    Session s(kColour, firstPass());
    const console::Screen& h = s.tb.prompts.at(7);
    const Strings rows = s.rows(7);
    EXPECT_EQ(rows[0], "DEMAND");
    EXPECT_EQ(rows[2].find_first_not_of(' '), 4u);
    EXPECT_EQ(rows[4].substr(rows[4].size() - 8), "That is:");
    // The frame of twelve rows, the flat bar across row 11, the two ends of the tradeoffs.
    const std::string side = "  │" + std::string(63, ' ') + "│";
    std::string bar = "  │", base = "  └";
    for (int i = 0; i < 63; ++i) {
        bar += "▄";
        base += "─";
    }
    const Strings histogram = {
        "CUSTOMER TRADEOFFS",
        side,
        side,
        side,
        bar + "│",  // row 11: the bar, inside the frame
        side,
        side,
        side,
        side,
        side,
        side,
        side,
        side,
        base + "┘",
        "",
        "  EASE OF USE                                                 POWER",
    };
    EXPECT_EQ(Strings(rows.begin() + 6, rows.begin() + 22), histogram);
    EXPECT_EQ(rows[23], kReady);
    EXPECT_EQ(h.at(7, 1).fg, 15);
    for (int r = 8; r <= 19; ++r) {
        EXPECT_EQ(h.at(r, 3).fg, 15) << r;
        EXPECT_EQ(h.at(r, 67).fg, 15) << r;
    }
    EXPECT_EQ(h.at(20, 3).fg, 15);
    EXPECT_EQ(h.at(11, 4).fg, 10);
    EXPECT_EQ(h.at(11, 66).fg, 10);
    EXPECT_EQ(h.at(22, 3).fg, 15);
    EXPECT_EQ(h.at(24, 1).fg, 11);

    Session mono(kMono, firstPass());
    const console::Screen& m = mono.tb.prompts.at(7);
    EXPECT_EQ(m.at(8, 3).fg, 7);
    EXPECT_EQ(m.at(11, 4).fg, 7);
    EXPECT_EQ(m.at(1, 1).bg, 0);
}

// One row of a table on screen 6: a competitor and the figure shown beside it.
struct Figure {
    std::string name;
    float value;
    bool operator==(const Figure&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Figure& f) {
    return os << "{" << f.name << ", " << f.value << "}";
}

// The table under a heading: the indented rows after it, each a name and a figure (the
// figure read without its "%" or "$" and blanks).
std::vector<Figure> tableUnder(const Strings& rows, std::string_view heading) {
    std::vector<Figure> table;
    size_t r = 0;
    while (r < rows.size() && rows[r] != heading) ++r;
    while (r < rows.size() && !rows[r].starts_with("    ")) ++r;
    for (; r < rows.size() && rows[r].starts_with("    "); ++r) {
        std::istringstream cells(rows[r]);
        Figure f{};
        std::string figure, rest;
        cells >> f.name;
        std::getline(cells, rest);
        for (char ch : rest)
            if (ch != ' ' && ch != '$' && ch != '%') figure += ch;
        f.value = std::stof(figure);
        table.push_back(f);
    }
    return table;
}

// Screen 6 shows the current shares and the prices of the three competitors, the same in the
// first pass and when reviewed; the shares are the ones the market model gives the three
// alone, to one decimal.
TEST(InstructionScreens, MarketSharesAndPrices) {
    const std::vector<Figure> shares = {{"KYBERNATA", 24.2f}, {"ROCON", 31.5f}, {"D,ODUZO", 44.2f}};
    const std::vector<Figure> prices = {{"KYBERNATA", 1000}, {"ROCON", 600}, {"D,ODUZO", 800}};

    ConlabRun market;
    initProductTable(market);
    resetMarket(market);
    computeMarketShares(market);  // the player's product, at 0 and 0, wins nothing
    const int slots[] = {kKybernata, kRocon, kDoduzo};
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(std::round(market.marketShares[slots[i]] * 1000.0f) / 10.0f,
                        shares[i].value)
            << shares[i].name;

    struct Use {
        const char* what;
        Strings answers;
        std::string ending;
    };
    const Use uses[] = {
        {"first pass", firstPass(), "HIT ENTER TO BEGIN OR R TO REVIEW INSTRUCTIONS."},
        {"reviewed", firstPass("R") + Strings{"6", "", "N"}, kReady},
    };
    for (const Use& u : uses) {
        Session s(kColour, u.answers);
        const std::optional<size_t> at = s.find(u.ending, 8);
        ASSERT_TRUE(at) << u.what;
        const Strings rows = s.rows(*at);
        EXPECT_EQ(rows[0], "MARKET SHARES") << u.what;
        EXPECT_EQ(rows[2],
                  "As implied by the histogram of tradeoffs, the current market shares are:")
            << u.what;
        EXPECT_EQ(tableUnder(rows, "MARKET SHARES"), shares) << u.what;
        EXPECT_EQ(rows[9], "PRICES") << u.what;
        EXPECT_EQ(rows[11], "Current prices are:") << u.what;
        EXPECT_EQ(tableUnder(rows, "Current prices are:"), prices) << u.what;
        // The figures stand right-aligned in one column, from column 21 to 25.
        for (size_t r : {5u, 6u, 7u, 13u, 14u, 15u}) {
            EXPECT_EQ(rows[r - 1].find_first_not_of(' ', 4 + shares[0].name.size()), 20u) << r;
            EXPECT_EQ(rows[r - 1].size(), 25u) << r;
        }
        // Three empty rows, then the prompt on row 19.
        EXPECT_EQ(s.prompt(*at), u.ending) << u.what;
        EXPECT_EQ(s.tb.prompts[*at].row, 19) << u.what;
    }
}

struct ReviewCase {
    const char* what;
    Strings before;               // answers up to the first prompt compared
    Strings answers;              // then these
    std::vector<Prompt> prompts;  // the prompts from the first one compared on
};

TEST(ReviewMenu, PathsFromTheStartAndFromTheCommandPrompt) {
    const Strings afterConcept = firstConcept("", "3.5", "3.5", "1000") + Strings{""};
    const ReviewCase cases[] = {
        {"R, then no further review: the name follows",
         firstPass("R"),
         {"-1", "n"},
         {{"?", 11, 3}, {kQuestion, 1, 69}, {kName, 1, 27}}},
        {"screen 2 before the name: competitors, tune, short prompt",
         firstPass("r"),
         {"2", "", "N"},
         {{"?", 11, 3}, {kReady, 24, 22}, {kQuestion, 1, 69}, {kName, 1, 27}}},
        {"empty, 2.5 and 7 are refused; Y repeats; screen 6 ends without the R prompt",
         firstPass("R"),
         {"", "2.5", "7", "-1", "Y", "6", "", "yes"},
         {{"?", 11, 3},
          {"?", 13, 3},
          {"?", 15, 3},
          {"?", 17, 3},
          {kQuestion, 1, 69},
          {"?", 11, 3},
          {kReady, 19, 23},
          {kQuestion, 1, 69},
          {kName, 1, 27}}},
        {"screen 3 shows both halves",
         firstPass("R"),
         {"3", "", "", ""},
         {{"?", 11, 3}, {kReady, 10, 22}, {kReady, 24, 22}, {kQuestion, 1, 69}, {kName, 1, 27}}},
        {"H, screen 2: the map with the concept, then the current result",
         afterConcept,
         {"H", "2", "", "", ""},
         {{kCommand, 24, 75},
          {"?", 11, 3},
          {kReady, 24, 24},
          {kQuestion, 1, 69},
          {kContinue, 24, 25},
          {kCommand, 24, 75}}},
        {"H, -1, then the current result",
         afterConcept,
         {"h", "-1", "n", ""},
         {{kCommand, 24, 75},
          {"?", 11, 3},
          {kQuestion, 1, 69},
          {kContinue, 24, 25},
          {kCommand, 24, 75}}},
    };
    for (const ReviewCase& c : cases) {
        Session s(kColour, c.before + c.answers);
        EXPECT_EQ(promptsFrom(s, c.before.size(), c.prompts.size()), c.prompts) << c.what;
    }
}

TEST(ReviewMenu, RefusalMessageAndTheMapsOfTheTwoReviews) {
    Session s(kColour, firstPass("R") + Strings{"", "-1", "n"});
    EXPECT_EQ(s.rows(10)[11], "Please enter 1, 2, 3, 4, 5, or 6.");
    EXPECT_EQ(s.rows(9)[3], "            1. BONUS SCHEME");
    EXPECT_EQ(s.findAll("HIT ENTER TO BEGIN OR R").size(), 1u);

    // Reviewing the map before the name plays the tune again; from the prompt it does not.
    Session none(kColour, firstPass("R") + Strings{"-1", "n"});
    Session map(kColour, firstPass("R") + Strings{"2", "", "n"});
    EXPECT_EQ(tunesPlayed(map), tunesPlayed(none) + 1);
    const Strings cycle = firstConcept("", "3", "3", "1000") + Strings{""};
    Session noneLater(kColour, cycle + Strings{"H", "-1", "n", "", "Q"});
    Session mapLater(kColour, cycle + Strings{"H", "2", "", "n", "", "Q"});
    EXPECT_EQ(tunesPlayed(mapLater), tunesPlayed(noneLater));
    const std::optional<size_t> at = mapLater.find(kReady, cycle.size());
    ASSERT_TRUE(at);
    EXPECT_EQ(textAt(mapLater.tb.prompts[*at], 10, 38, 16), "CONLAB (3.0,3.0)");
    EXPECT_EQ(textAt(map.tb.prompts[*map.find(kReady, 9)], 10, 38, 16), std::string(16, ' '));
}

TEST(NameEntry, RefusedNamesAndTheDefault) {
    struct Case {
        Strings answers;
        std::string name;
        size_t refusals;
    };
    const Case cases[] = {
        {{"AB\"C", "ABC"}, "ABC", 1},
        {{"SMITH, JOHN", "\"SMITH, JOHN\""}, "SMITH, JOHN", 1},
        {{"O\"NEIL", "  O'NEIL  "}, "O'NEIL", 1},
        {{""}, "CONLAB", 0},
        {{"   "}, "CONLAB", 0},
    };
    for (const Case& c : cases) {
        Session s(kMono, firstPass() + c.answers + Strings{"", "", "", "", "Q"});
        EXPECT_EQ(s.findAll(kName).size(), c.refusals + 1) << c.name;
        if (c.refusals > 0) {
            const Strings rows = s.rows(9 + c.refusals);
            EXPECT_EQ(rows[1], "?Redo from start") << c.name;
            EXPECT_EQ(rows[2], kName) << c.name;
        }
        const std::optional<size_t> at = s.find(kContinue);
        ASSERT_TRUE(at) << c.name;
        EXPECT_EQ(s.rows(*at)[0], "POSITION OF " + c.name);
        const std::string data = s.dir.read("NP-DATA");
        EXPECT_NE(data.find(",\"" + c.name + "\",1\r\n"), std::string::npos) << data;
    }
}

TEST(CommandPrompt, OnlySingleLettersAreCommands) {
    // A whole word starts the next concept on a cleared screen.
    Session s(kColour,
              firstConcept("", "2", "2", "500") + Strings{"", "QUIT", "", "", "", "", "q"});
    const std::vector<size_t> commands = s.findAll(kCommand);
    ASSERT_EQ(commands.size(), 2u);
    const Strings next = s.rows(commands[0] + 1);
    EXPECT_EQ(next[0], "Your previous plan called for ease of use and power of 2.00 and 2.00.");
    EXPECT_EQ(s.outcome.kind, console::RunOutcome::Kind::HandOver);
    EXPECT_NE(s.dir.read("NP-SUM").find("\r\n 2    .   2.00"), std::string::npos);
}

TEST(RunEnd, HandsOverToDesignWithTheRecord) {
    Session s(kColour, firstConcept("ADA", "3.5", "3.5", "1000") + Strings{"", "Q"});
    EXPECT_EQ(s.outcome.kind, console::RunOutcome::Kind::HandOver);
    EXPECT_EQ(s.outcome.program, "DESIGN");
    EXPECT_EQ(s.outcome.programPath, fs::path("/suite/bin/DESIGN"));
    EXPECT_EQ(s.dir.read("NP-DATA"), "1,3.5,3.5,.2531379,.84,40.50206,\"ADA\",1\r\n");
}

TEST(RunEnd, InterruptedRunLeavesBothFilesEmpty) {
    for (bool keysRunOut : {false, true}) {
        WorkDir dir("1,4.6,5,.3125,.6543211,123.4567,\"EARLIER\",1\r\n");
        console::TestBackend tb;
        for (const std::string& a : firstConcept("", "2", "2", "500") + Strings{""}) tb.type(a);
        if (!keysRunOut) tb.key(console::Key{console::KeyCode::Interrupt});
        const console::RunOutcome out = runConlabIn(tb, dir.path);
        EXPECT_EQ(out.kind, console::RunOutcome::Kind::Failure);
        EXPECT_EQ(out.message, "*Break*");
        EXPECT_TRUE(fs::exists(dir.path / "NP-SUM"));
        EXPECT_EQ(dir.read("NP-DATA"), "");
        EXPECT_EQ(dir.read("NP-SUM"), "");
    }
}

TEST(RunEnd, FailuresAtStartUpAndInTheQuitSequence) {
    Session empty("", {});
    EXPECT_EQ(empty.outcome.message, "Input past end");
    EXPECT_FALSE(fs::exists(empty.dir.path / "NP-SUM"));

    WorkDir missing("");
    fs::remove(missing.path / "NP-DATA");
    console::TestBackend tb;
    EXPECT_EQ(runConlabIn(tb, missing.path).message, "File not found");

    // A report that cannot be written fails the quit sequence after the record is out: the
    // report is created empty at the start and its disk is full at the quit.
    console::MemoryFiles full;
    full.put("NP-DATA", "1\r\n");
    full.writeFaults["NP-SUM"] = {ENOSPC, 1};
    console::TestBackend q;
    for (const std::string& a : firstConcept("ADA", "3.5", "3.5", "1000") + Strings{"", "Q"})
        q.type(a);
    console::Console con(q.backend(), "conlab", full.files());
    const console::RunOutcome out = console::runGuarded(con, runConlab, [](const std::string&) {
        return std::optional<fs::path>("/suite/bin/DESIGN");
    });
    EXPECT_EQ(out.kind, console::RunOutcome::Kind::Failure);
    EXPECT_EQ(out.message, "Disk full");
    EXPECT_EQ(full.bytes("NP-DATA"), "1,3.5,3.5,.2531379,.84,40.50206,\"ADA\",1\r\n");
    EXPECT_EQ(full.bytes("NP-SUM"), "");
    bool shown = false;
    for (const std::string& row : screenRows(q.last))
        shown = shown || row.rfind("Disk full", 0) == 0;
    EXPECT_TRUE(shown);
}

TEST(RunEnd, ExtremeAnswersNeverEndTheRunNorReachTheFiles) {
    const Strings cases[] = {
        {"1E+30", "1E+30", "1E+30", "1E+20"},
        {"1.7E+38", "1.7E+38", "1E+20"},
        {"1E+38", "1E+38", "1E-30"},
        {"1E+38", "999", ".000001"},
        {"1", "3", "1E-38"},
        {"1E+38", "1E+38", "1.7E+38", "3E+20", "99999999999999999999"},
    };
    for (const Strings& c : cases) {
        Session s(kColour, firstPass() + Strings{"X"} + c + Strings{"", "S", "B", "", "", "Q"});
        EXPECT_EQ(s.outcome.kind, console::RunOutcome::Kind::HandOver)
            << c[0] << " " << s.outcome.message;
        const std::string files = s.dir.read("NP-DATA") + s.dir.read("NP-SUM");
        for (const char* bad : {"inf", "nan", "INF", "NAN"})
            EXPECT_EQ(files.find(bad), std::string::npos) << c[0];
        EXPECT_EQ(s.dir.read("NP-SUM").substr(0, 7), "DATE = ");
    }
}

}  // namespace
}  // namespace conlab
