// The colours both programs show, read from the screens a whole run draws: on a colour display
// each element in its own colour and no colour but the program's; on any other display
// nothing but white, steady or blinking, on black.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "conlab/conlab.h"
#include "console/testing.h"
#include "forecast/forecast.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

namespace {

using Colours = std::set<int>;
using Strings = std::vector<std::string>;

// One thing on a screen that a program draws in a colour of its own: found as the text at its
// row and column on the first screen that shows it there.
struct Element {
    const char* what;
    int row, col;
    std::string text;
    int colour;  // its foreground on a colour display
    int mono;    // and on any other display
};

// n copies of a drawing character.
std::string repeated(int n, std::string_view glyph) {
    std::string out;
    for (int i = 0; i < n; ++i) out += glyph;
    return out;
}

// One program, answers that take it over every screen it colours, and what it shows.
struct Program {
    const char* name;
    console::ProgramBody body;
    const char* next;  // the program it hands over to
    Strings answers;
    Colours colours;  // every foreground its colour display shows
    int background;   // and the background there
    std::vector<Element> elements;
};

const Program& forecastProgram() {
    static const Program p{
        "forecast",
        forecast::runForecast,
        "MENU1",
        // Example mode: name, six forecasts, no change, the comparison column and chart, the
        // explorer's chart and its end.
        {"k", "ANN", "5", "6", "7", "8", "9", "10", "N", "", "", "", "5", "", "6", ""},
        {13, 29, 9, 10, 11},
        0,
        {
            {"title", 3, 12, "VIDELUNA", 13, 7},
            {"the second title line", 7, 10, "LIFE CYCLE FORECASTING", 29, 23},
            {"ordinary text", 1, 1, "Please enter your name.", 13, 7},
            {"the comparison column's heading", 3, 55, "ACTUAL SALES", 9, 7},
            {"the comparison column's 1991 figure", 14, 55, "  10.0MM", 9, 7},
            {"the prompt to plot the comparison", 24, 1,
             "Hit enter to plot your forecasts compared to actual sales.", 29, 23},
            {"the chart's title", 1, 1, "SALES(MM units)", 11, 7},
            {"the chart's axis label", 2, 1, " 25 ┤", 11, 7},
            {"the chart's baseline", 22, 5, "└──", 11, 7},
            {"the actual sales' legend", 1, 60, "██ ACTUAL SALES", 10, 7},
            {"the forecasts' legend", 3, 60, "░░ FORECASTS BY", 9, 7},
            {"the student's name in the legend", 4, 63, "ANN", 9, 7},
            {"the explorer's legend", 3, 60, "░░ FORECASTS FOR", 9, 7},
            {"the chart's closing prompt", 24, 1, "HIT ENTER WHEN READY.", 13, 7},
        },
    };
    return p;
}

const Program& conlabProgram() {
    static const Program p{
        "conlab",
        conlab::runConlab,
        "DESIGN",
        // The title, the first pass of the instruction screens, a name, one concept, its
        // result and map, and the quit.
        {"", "", "", "", "", "", "", "", "", "ADA", "3.5", "3.5", "1000", "", "Q"},
        {11, 27, 15, 10},
        5,
        {
            {"title", 3, 13, "K Y B E R N A T A", 11, 7},
            {"the second title line", 7, 10, "NEW PRODUCT DEVELOPMENT", 27, 23},
            {"ordinary text", 1, 1, "CONGRATULATIONS!!!", 11, 7},
            {"the map's axis", 1, 1, "POWERFUL/$000", 15, 7},
            {"the map's baseline", 22, 1, "└───", 15, 7},
            {"a competitor on the map", 2, 13, "KYBERNATA (1.0,5.0)", 10, 7},
            {"the concept on the map", 8, 44, "ADA (3.5,3.5)", 10, 7},
            {"the histogram's heading", 7, 1, "CUSTOMER TRADEOFFS", 15, 7},
            {"the histogram's frame", 20, 3, "└" + repeated(63, "─") + "┘", 15, 7},
            {"the histogram's labels", 22, 63, "POWER", 15, 7},
            {"the histogram's bar", 11, 4, repeated(63, "▄"), 10, 7},
            {"the histogram's prompt", 24, 1, "HIT ENTER WHEN READY.", 11, 7},
            {"the result's profit line", 20, 20, "PROFIT FOR ADA IS", 27, 23},
            {"the result's heading", 1, 1, "POSITION OF ADA", 11, 7},
            {"the command prompt", 24, 1, "ENTER=TEST ANOTHER CONCEPT", 11, 7},
        },
    };
    return p;
}

// A whole run of the program on the display type, to its hand-over.
struct WholeRun {
    testsupport::ScratchDir dir{"colours-test"};
    testsupport::ScriptedRun run;

    WholeRun(const Program& p, std::string_view displayType) {
        dir.write("NP-DATA", std::string(displayType) + "\r\n");
        run.answers(p.answers);
        run.run(p.body, p.name, dir.path(), testsupport::findsIn("/suite/bin", {p.next}));
    }
};

// The UTF-8 characters of a screen row, one a column.
std::vector<std::string> glyphsOf(const console::Screen& s, int r) {
    std::vector<std::string> out;
    for (int c = 1; c <= s.width; ++c) {
        std::string g;
        console::appendUtf8(g, console::cp437ToUnicode(s.at(r, c).ch));
        out.push_back(g);
    }
    return out;
}

// Whether the text stands at (row, col), one character a column.
bool showsAt(const console::Screen& s, int row, int col, std::string_view text) {
    const std::vector<std::string> glyphs = glyphsOf(s, row);
    size_t c = static_cast<size_t>(col - 1);
    for (size_t i = 0; i < text.size(); ++c) {
        const size_t len = console::nextUtf8(text.substr(i)).second;
        if (c >= glyphs.size() || glyphs[c] != text.substr(i, len)) return false;
        i += len;
    }
    return true;
}

// The foregrounds of the text's visible characters at (row, col): a blank shows none.
Colours coloursAt(const console::Screen& s, int row, int col, std::string_view text) {
    Colours out;
    int c = col;
    for (size_t i = 0; i < text.size(); ++c) {
        const size_t len = console::nextUtf8(text.substr(i)).second;
        if (text[i] != ' ') out.insert(s.at(row, c).fg);
        i += len;
    }
    return out;
}

struct Seen {
    Colours foregrounds;  // of every visible character
    Colours backgrounds;  // of every cell
    Colours borders;
};

// What every screen of the run showed while it waited for an answer.
Seen seenIn(const testsupport::ScriptedRun& run) {
    Seen seen;
    for (const console::Screen& s : run.tb.prompts) {
        seen.borders.insert(s.border);
        for (int r = 1; r <= console::kRows; ++r)
            for (int c = 1; c <= s.width; ++c) {
                if (s.at(r, c).ch != ' ') seen.foregrounds.insert(s.at(r, c).fg);
                seen.backgrounds.insert(s.at(r, c).bg);
            }
    }
    return seen;
}

struct DisplayCase {
    const Program& program;
    const char* displayType;
    bool colour;
};

// Only display type 1 is a colour display; every other value, fractions and negatives
// included, is monochrome.
std::vector<DisplayCase> displayCases() {
    std::vector<DisplayCase> cases;
    for (const Program* p : {&forecastProgram(), &conlabProgram()})
        for (const char* type : {"1", "0", "2", "-1", "1.5"})
            cases.push_back({*p, type, std::string_view(type) == "1"});
    return cases;
}

TEST(Colours, EachDisplayShowsOnlyItsProgramsColours) {
    for (const DisplayCase& c : displayCases()) {
        const std::string what = std::string(c.program.name) + " on display type " + c.displayType;
        WholeRun r(c.program, c.displayType);
        ASSERT_TRUE(r.run.handedOverTo(c.program.next)) << what << ": " << r.run.outcome.message;
        const Seen seen = seenIn(r.run);
        const Colours background{c.colour ? c.program.background : 0};
        const Colours foregrounds = c.colour ? c.program.colours : Colours{7, 23};
        EXPECT_EQ(seen.foregrounds, foregrounds) << what;
        EXPECT_EQ(seen.backgrounds, background) << what;
        EXPECT_EQ(seen.borders, background) << what;
    }
}

TEST(Colours, EachElementInItsColour) {
    for (const DisplayCase& c : displayCases()) {
        const std::string what = std::string(c.program.name) + " on display type " + c.displayType;
        WholeRun r(c.program, c.displayType);
        for (const Element& e : c.program.elements) {
            const std::optional<size_t> at = r.run.findScreen(
                [&](const console::Screen& s) { return showsAt(s, e.row, e.col, e.text); });
            ASSERT_TRUE(at) << what << ": no screen shows " << e.what;
            EXPECT_EQ(coloursAt(r.run.screen(*at), e.row, e.col, e.text),
                      Colours{c.colour ? e.colour : e.mono})
                << what << ": " << e.what;
        }
    }
}

}  // namespace
