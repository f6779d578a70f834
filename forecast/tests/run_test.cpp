// Whole runs of forecast in both modes, checked at their key screens, and the start-up
// answers that choose the mode and the market.
#include <gtest/gtest.h>

#include "harness.h"

namespace forecast {
namespace {

using testing::Play;

std::vector<std::string> wholeNormalRun() {
    std::vector<std::string> a = testing::untilDrill({"3", "4", "5", "6", "7", "8"});
    for (const char* s : {".76", "N", "", "", "5", "", "6", ""}) a.push_back(s);
    return a;
}

TEST(WholeRun, NormalModeOnAColourDisplay) {
    Play play("1", 0);
    play.answer(wholeNormalRun());
    play.run();
    ASSERT_TRUE(play.handedOver()) << play.outcome.message;
    EXPECT_EQ(play.outcome.programPath, "/suite/MENU1");
    ASSERT_EQ(play.prompts(), 25u);

    // Title: 40 columns, the blinking line, the tune before the prompt.
    const console::Screen& title = play.at(0);
    EXPECT_EQ(title.width, 40);
    EXPECT_EQ(play.row(0, 3), "           VIDELUNA");
    EXPECT_EQ(play.row(0, 7), "         LIFE CYCLE FORECASTING");
    EXPECT_EQ(play.row(0, 17), "      Version 1.1  July 25, 1987");
    EXPECT_EQ(play.row(0, 24), "Hit enter when ready.");
    EXPECT_EQ(title.col, 25);
    for (int r : {1, 2, 4, 5, 6, 8, 14, 19, 23}) EXPECT_EQ(play.row(0, r), "") << r;
    for (int r = 15; r <= 18; ++r) EXPECT_NE(play.row(0, r), "") << r;
    EXPECT_EQ(title.at(7, 10).fg, 29);
    EXPECT_EQ(title.at(3, 12).fg, 13);
    EXPECT_EQ(title.at(17, 7).fg, 13);
    EXPECT_EQ(title.at(24, 1).fg, 13);
    ASSERT_FALSE(play.tb.tones.empty());
    EXPECT_FLOAT_EQ(play.tb.tones.front().hz, 1760.0f);
    EXPECT_DOUBLE_EQ(play.tb.tones.front().seconds, 0.4375);

    EXPECT_EQ(play.at(1).width, 40);
    EXPECT_EQ(play.row(1, 1), "Please enter your name.");

    // Introduction, in 80 columns.
    EXPECT_EQ(play.at(2).width, 80);
    EXPECT_EQ(play.row(2, 1), "A CHALLENGE!");
    for (int r : {2, 6, 13, 17, 21, 22}) EXPECT_EQ(play.row(2, r), "") << r;
    for (int r : {3, 7, 14, 18}) EXPECT_TRUE(play.row(2, r).starts_with("     ")) << r;
    EXPECT_EQ(play.row(2, 23), "Hit enter when you are ready to begin.");
    EXPECT_EQ(play.at(2).at(1, 1).fg, 13);

    // History of the market drawn at second 0.
    EXPECT_EQ(play.row(3, 5), "          1982                 2.8MM");  // 208.761 * 0.0135616
    EXPECT_EQ(play.cols(12, 4, 63), "ANN");

    // Tutorial screens.
    EXPECT_EQ(play.row(13, 23), "HIT ENTER WHEN READY.");
    EXPECT_EQ(play.row(13, 5), "");
    EXPECT_EQ(play.row(14, 4),
              "the first part of this simulation, the market potential, M, was 208.8MM units.");
    EXPECT_EQ(play.row(14, 9), "P is the rate at which they purchase the product.");
    EXPECT_EQ(play.row(14, 15),
              "     The sales reported in part 1 were based on the following values of the");
    EXPECT_EQ(play.row(14, 16), "parameters:");
    EXPECT_EQ(play.row(14, 18), "          M = 208.8MM");
    EXPECT_EQ(play.row(14, 19), "          P =   0.014");
    EXPECT_EQ(play.row(14, 20), "          Q =   0.534");
    EXPECT_EQ(play.row(15, 1), "     To present the model we will make the following definitions:");
    EXPECT_EQ(play.row(15, 3), "          S(t) = the sales in year t");
    EXPECT_EQ(play.row(15, 4), "          Y(t) = the total sales up to and including year t");
    EXPECT_EQ(play.row(15, 22), "          rate of sales = P  +  Q * ( Y(t)/M )");
    EXPECT_EQ(play.row(15, 24), "HIT ENTER WHEN READY.");
    EXPECT_EQ(play.row(16, 5), "          S(t) = [ P  +  Q * ( Y(t)/M ) ]  *  ( M  -  Y(t) )");
    EXPECT_EQ(play.row(16, 7), "This is the basic Bass Model.");
    EXPECT_EQ(play.row(16, 14),
              "          S(t) = P*M  +  ( Q  -  P ) * Y(t-1)  -  (Q/M) * Y(t-1) * Y(t-1)");
    EXPECT_EQ(play.row(16, 18),
              "For example, if M = 51 MM, P = .01, and Q = .51, the model predicts:");
    EXPECT_EQ(play.row(16, 20), "          S(t) = .51  +  .50 * Y(t-1)  - .01 * Y(t-1) * Y(t-1)");
    EXPECT_EQ(play.row(16, 24), "HIT ENTER WHEN READY.");
    EXPECT_TRUE(play.row(19, 2).ends_with("BASED ON MODEL"));

    // Explorer introduction with this run's market, then the menu.
    EXPECT_EQ(play.row(20, 5), "          M = 208.8MM");
    EXPECT_EQ(play.row(20, 6), "          P =   0.014");
    EXPECT_EQ(play.row(20, 7), "          Q =   0.534");
    EXPECT_EQ(play.row(20, 8), "");
    EXPECT_TRUE(play.row(20, 9).starts_with("     "));
    EXPECT_EQ(play.row(20, 15), "");
    EXPECT_EQ(play.row(20, 23), "HIT ENTER WHEN READY.");
    EXPECT_TRUE(play.row(21, 5).ends_with("(M = 208.8MM )"));
    EXPECT_EQ(play.cols(22, 4, 63), "M = 208.8MM");
    EXPECT_TRUE(play.row(23, 10).starts_with("          6.  Quit"));

    // Closing screen and the hand-over; the screen is left as it is.
    EXPECT_TRUE(play.row(24, 1).starts_with("     You have completed"));
    EXPECT_EQ(play.row(24, 6), "");
    EXPECT_TRUE(play.row(24, 7).starts_with("     "));
    EXPECT_EQ(play.row(24, 10), "");
    EXPECT_EQ(play.row(24, 23), "HIT ENTER TO RETURN TO THE MAIN MENU.");
    EXPECT_EQ(play.endRow(1), play.row(24, 1));
}

TEST(WholeRun, ExampleModeOnAMonochromeDisplay) {
    Play play("0", 30);
    play.answer({"K", ""}).answer(std::vector<std::string>{"5", "6", "7", "8", "9", "10"});
    play.answer({"N", "", "", "", "6", ""});
    play.run();
    ASSERT_TRUE(play.handedOver()) << play.outcome.message;
    ASSERT_EQ(play.prompts(), 14u);
    EXPECT_EQ(play.at(0).at(7, 10).fg, 23);
    EXPECT_EQ(play.at(0).at(3, 12).fg, 7);
    // No introduction: the history of the example market follows the name.
    EXPECT_EQ(play.row(2, 1), "THE SALES IN THE FIRST FOUR YEARS WERE:");
    EXPECT_EQ(play.row(2, 5), "          1982                 2.2MM");
    EXPECT_EQ(play.at(10).at(24, 1).fg, 23);
    // An empty name leaves the legend's second line blank.
    EXPECT_EQ(testing::columns(play.at(11), 4, 60), "");
    // Straight from the comparison chart to the explorer menu.
    EXPECT_TRUE(play.row(12, 5).ends_with("(M = 102.2MM )"));
    EXPECT_TRUE(play.row(13, 1).starts_with("     You have completed"));
    for (size_t i = 0; i < play.prompts(); ++i)
        for (int r = 1; r <= 25; ++r)
            for (int c = 1; c <= 80; ++c) {
                int fg = play.at(i).at(r, c).fg;
                ASSERT_TRUE(fg == 7 || fg == 23) << "prompt " << i << " at " << r << "," << c;
                ASSERT_EQ(play.at(i).at(r, c).bg, 0);
            }
}

TEST(WholeRun, TheFirstAnswerChoosesTheMode) {
    struct Case {
        const char* answer;
        bool example;
    };
    const Case cases[] = {{"", false}, {"KK", false}, {"x", false},
                          {"k", true}, {"K", true},   {"  k  ", true}};
    for (const Case& c : cases) {
        Play play("1", 0);
        play.answer({c.answer, "ANN", ""});
        play.run();
        EXPECT_EQ(play.row(2, 1),
                  c.example ? "THE SALES IN THE FIRST FOUR YEARS WERE:" : "A CHALLENGE!")
            << c.answer;
        if (c.example) {
            EXPECT_EQ(play.row(2, 5), "          1982                 2.2MM");
        }
    }
}

TEST(WholeRun, SameSecondSameMarket) {
    std::string first;
    for (int hour : {0, 9, 17}) {
        Play play("1", 30);
        play.tb.wall.hour = hour;
        play.tb.wall.minute = hour * 3;
        play.answer({"", "", ""});
        play.run();
        std::vector<std::string> rows = play.rows(3);
        std::string history = rows[4] + rows[5] + rows[6] + rows[7];
        if (first.empty()) first = history;
        EXPECT_EQ(history, first) << hour;
    }
    EXPECT_EQ(first.substr(0, 36), "          1982                 4.1MM");  // 237.539 * 0.017394
}

TEST(WholeRun, LongNameIsCutInTheLegend) {
    Play play("1");
    play.answer({"k", "Anne-Marie Bartholomew", "1", "2", "3", "4", "5", "6", "N", "", "", ""});
    play.run();
    EXPECT_EQ(testing::columns(play.at(11), 4, 60), "   Anne-Marie Bartho");
}

}  // namespace
}  // namespace forecast
