// MENU1 in-process: what "NP-DATA" holds when an exercise starts, the display switch, the
// screen in both display types, and refused choices.
#include <gtest/gtest.h>

#include "scratch.h"
#include "suite/suite.h"

namespace suite {
namespace {

using namespace suite::testing;
using console::RunOutcome;

const char* const kConlabRecord = "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n";

struct MenuRun {
    Scratch dir;
    console::TestBackend tb;
    RunOutcome outcome;

    MenuRun(std::optional<std::string> npData, bool colourTerminal,
            const std::vector<std::string>& answers) {
        if (npData) dir.writeData(*npData);
        auto body = [colourTerminal](console::Console& con) { runMenuFor(con, colourTerminal); };
        outcome = runIn(dir, tb, "MENU1", body, answers);
    }
};

TEST(MenuStart, HandsOverOnceNpDataHoldsADisplayType) {
    struct Case {
        const char* what;
        std::optional<std::string> before;
        bool colourTerminal;
        const char* answer;
        const char* program;
        std::string after;
    };
    const Case cases[] = {
        {"no file, colour terminal", std::nullopt, true, "1", "forecast", "1\r\n"},
        {"no file, monochrome terminal", std::nullopt, false, "2", "conlab", "0\r\n"},
        {"empty file", "", true, "2", "conlab", "1\r\n"},
        {"first value 2", "2\r\n", false, "1", "forecast", "0\r\n"},
        {"first value 1.5", "1.5,7\r\n", true, "1", "forecast", "1\r\n"},
        {"a word", "COLOUR\r\n", true, "2", "conlab", "1\r\n"},
        {"binary bytes", std::string("\x00\xff\x01", 3), false, "2", "conlab", "0\r\n"},
        {"saved 0 stays on a colour terminal", "0\r\n", true, "1", "forecast", "0\r\n"},
        {"saved 1 stays on a monochrome terminal", "1\r\n", false, "2", "conlab", "1\r\n"},
        {"conlab's record stays", kConlabRecord, false, "1", "forecast", kConlabRecord},
        {"0.5 rounds to 1", std::nullopt, true, "0.5", "forecast", "1\r\n"},
        {"2.4 rounds to 2", std::nullopt, true, "2.4", "conlab", "1\r\n"},
    };
    for (const Case& c : cases) {
        MenuRun run(c.before, c.colourTerminal, {c.answer});
        EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::HandOver)
            << c.what << ": " << run.outcome.message;
        EXPECT_EQ(run.outcome.program, c.program) << c.what;
        EXPECT_EQ(run.outcome.programPath, fs::path("/suite/bin") / c.program) << c.what;
        EXPECT_EQ(run.dir.readData(), c.after) << c.what;
        EXPECT_EQ(run.tb.prompts.size(), 1u) << c.what;
    }
}

TEST(MenuScreen, ShowsTheChoicesAndTheDisplayTypeInItsColours) {
    MenuRun colour("1\r\n", false, {"4"});
    ASSERT_EQ(colour.tb.prompts.size(), 1u);
    const console::Screen& c = colour.tb.prompts[0];
    EXPECT_EQ(row(c, 2), std::string(24, ' ') + "MARKETING MANAGEMENT SIMULATIONS");
    EXPECT_EQ(row(c, 6), std::string(9, ' ') + "1  LIFE-CYCLE SALES FORECASTING (FORECAST)");
    EXPECT_EQ(row(c, 8), std::string(9, ' ') + "2  NEW-PRODUCT POSITIONING (CONLAB)");
    EXPECT_EQ(row(c, 10), std::string(9, ' ') + "3  SWITCH TO MONOCHROME DISPLAY");
    EXPECT_EQ(row(c, 12), std::string(9, ' ') + "4  LEAVE THE SUITE");
    EXPECT_EQ(row(c, 16), std::string(9, ' ') + "DISPLAY: COLOUR (TYPE 1)");
    EXPECT_EQ(row(c, 17), "");  // the type is saved already
    EXPECT_EQ(row(c, 20), std::string(9, ' ') + "WHICH ONE (1 TO 4)?");
    EXPECT_EQ(c.at(2, 25).fg, 10);
    EXPECT_EQ(c.at(6, 10).fg, 13);
    EXPECT_EQ(c.width, 80);
    EXPECT_EQ(colour.outcome.kind, RunOutcome::Kind::Ended);

    MenuRun mono(std::nullopt, false, {"4"});
    const console::Screen& m = mono.tb.prompts[0];
    EXPECT_EQ(row(m, 10), std::string(9, ' ') + "3  SWITCH TO COLOUR DISPLAY");
    EXPECT_EQ(row(m, 16), std::string(9, ' ') + "DISPLAY: MONOCHROME (TYPE 0)");
    EXPECT_EQ(row(m, 17), std::string(9, ' ') +
                              "(FROM THIS TERMINAL; SAVED IN NP-DATA WHEN AN EXERCISE STARTS)");
    EXPECT_EQ(m.at(2, 25).fg, 7);
    EXPECT_EQ(m.at(6, 10).fg, 7);
    // Leaving starts nothing and writes nothing.
    EXPECT_EQ(mono.outcome.kind, RunOutcome::Kind::Ended);
    EXPECT_EQ(mono.dir.readData(), std::nullopt);
}

TEST(MenuSwitch, RewritesNpDataWithTheOtherTypeAndRedraws) {
    MenuRun run(kConlabRecord, false, {"3", "3", "3", "4"});
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::Ended) << run.outcome.message;
    ASSERT_EQ(run.tb.prompts.size(), 4u);
    const char* shown[] = {"DISPLAY: COLOUR (TYPE 1)", "DISPLAY: MONOCHROME (TYPE 0)",
                           "DISPLAY: COLOUR (TYPE 1)", "DISPLAY: MONOCHROME (TYPE 0)"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(row(run.tb.prompts[i], 16), std::string(9, ' ') + shown[i]) << i;
        EXPECT_EQ(run.tb.prompts[i].at(6, 10).fg, i % 2 == 0 ? 13 : 7) << i;
    }
    // The hand-off record gives way to the one value the exercises read.
    EXPECT_EQ(run.dir.readData(), "0\r\n");

    // With nothing saved the switch starts from what the terminal shows.
    MenuRun fresh(std::nullopt, true, {"3", "1"});
    EXPECT_EQ(row(fresh.tb.prompts[1], 16), std::string(9, ' ') + "DISPLAY: MONOCHROME (TYPE 0)");
    EXPECT_EQ(row(fresh.tb.prompts[1], 17), "");
    EXPECT_EQ(fresh.outcome.program, "forecast");
    EXPECT_EQ(fresh.dir.readData(), "0\r\n");
}

TEST(MenuChoice, OutOfRangeIsRefusedAndAskedAgainInPlace) {
    MenuRun run(std::nullopt, true, {"0", "5", "4.5", "-0.6", "4"});
    ASSERT_EQ(run.outcome.kind, RunOutcome::Kind::Ended) << run.outcome.message;
    ASSERT_EQ(run.tb.prompts.size(), 5u);
    for (size_t i = 1; i < 5; ++i) {
        const console::Screen& s = run.tb.prompts[i];
        EXPECT_EQ(row(s, 20), std::string(9, ' ') + "WHICH ONE (1 TO 4)?")
            << i;  // the refused answer is gone
        EXPECT_EQ(row(s, 21), "") << i;
        EXPECT_EQ(row(s, 22), std::string(9, ' ') + "PLEASE ANSWER 1, 2, 3 OR 4.") << i;
        EXPECT_EQ(row(s, 2), std::string(24, ' ') + "MARKETING MANAGEMENT SIMULATIONS") << i;
    }
    EXPECT_EQ(run.dir.readData(), std::nullopt);

    // A choice beyond the whole-number range is refused like any other; it never ends the run.
    MenuRun huge(std::nullopt, true, {"40000", "1E+30", "4"});
    EXPECT_EQ(huge.outcome.kind, RunOutcome::Kind::Ended);
    EXPECT_EQ(row(huge.tb.prompts.back(), 22), std::string(9, ' ') + "PLEASE ANSWER 1, 2, 3 OR 4.");
}

TEST(MenuStart, NpDataThatCannotBeWrittenStopsTheRunWithAMessage) {
    Scratch dir;
    fs::create_directory(dir.dataFile());
    console::TestBackend tb;
    RunOutcome out =
        runIn(dir, tb, "MENU1", [](console::Console& con) { runMenuFor(con, true); }, {"1"});
    EXPECT_EQ(out.kind, RunOutcome::Kind::Failure);
    EXPECT_EQ(out.message, "Device I/O Error");
    // The message and the program's name start the line below the answered prompt; the menu
    // stays on the screen above them.
    const console::Screen& s = tb.last;
    EXPECT_EQ(row(s, 2), std::string(24, ' ') + "MARKETING MANAGEMENT SIMULATIONS");
    EXPECT_EQ(row(s, 20), std::string(9, ' ') + "WHICH ONE (1 TO 4)? 1");
    EXPECT_EQ(row(s, 21), "Device I/O Error in MENU1");
    EXPECT_EQ(row(s, 22), "");
    EXPECT_EQ(s.row, 22);
    EXPECT_EQ(s.col, 1);
    EXPECT_NE(out.detail.find("NP-DATA in " + dir.path().string() + " is a directory"),
              std::string::npos)
        << out.detail;
    EXPECT_TRUE(fs::is_directory(dir.dataFile()));
}

}  // namespace
}  // namespace suite
