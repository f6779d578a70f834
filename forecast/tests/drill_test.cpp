// The drill: the bounds of a right answer, the worked lines of a wrong one, the offers that
// end it early, the review offer and the way back to the parameter screen.
#include <gtest/gtest.h>

#include "harness.h"

namespace forecast {
namespace {

using testing::Play;

constexpr size_t kFirstQuestion = 17;  // prompt index of the drill's first "? " in normal mode

// The last row of a screen whose text starts with the given text, or 0.
int rowStarting(const console::Screen& s, std::string_view text) {
    for (int r = 24; r >= 1; --r)
        if (console::rowText(s, r).starts_with(text)) return r;
    return 0;
}

TEST(Drill, FirstQuestionIsAskedOnRow14) {
    Play play("1");
    play.answer(testing::untilDrill());
    play.run();
    const console::Screen& s = play.at(kFirstQuestion);
    EXPECT_EQ(console::rowText(s, 5),
              "          S(1983) = .51 + .50 * Y(1982) - .01 * Y(1982) * Y(1982)");
    EXPECT_EQ(console::rowText(s, 7),
              "          S(1983) = .51 + .50 * 0  - .01 * 0 * 0  = .51MM units");
    EXPECT_EQ(console::rowText(s, 9),
              "          Y(1983) =  S(1982) + S(1983) = 0  +  .51  = .51MM units");
    EXPECT_EQ(console::rowText(s, 11),
              "     You are now asked to use the model to forecast the sales in 1984.  Enter");
    EXPECT_EQ(console::rowText(s, 12), "this value as a decimal number, e.g.,.51.");
    EXPECT_EQ(console::rowText(s, 13), "");
    EXPECT_EQ(console::rowText(s, 14), "?");
    EXPECT_EQ(s.row, 14);
    EXPECT_EQ(s.col, 3);
}

// Right means strictly between the bounds, both taken as 32-bit floats.
TEST(Drill, FirstAnswerBounds) {
    struct Case {
        const char* answer;
        bool right;
        const char* shown;  // the answer in the wrong-answer line
    };
    const Case cases[] = {
        {".76", true, ""},        {"0.7400001", true, ""},     {".7799999", true, ""},
        {".74", false, " 0.74"},  {".78", false, " 0.78"},     {"", false, " 0.00"},
        {"-1.5", false, "-1.50"}, {"123.4", false, "%123.40"}, {"0.7", false, " 0.70"}};
    for (const Case& c : cases) {
        Play play("1");
        play.answer(testing::untilDrill()).answer({c.answer});
        play.run();
        const console::Screen& s = play.at(kFirstQuestion + 1);
        EXPECT_EQ(console::rowText(s, 15), "") << c.answer;
        if (c.right) {
            EXPECT_EQ(
                console::rowText(s, 16),
                "Congratulations!  According to the model, sales in 1984 will be 0.76MM units.")
                << c.answer;
            EXPECT_EQ(console::rowText(s, 17),
                      "Do you want to try your hand a forecasting 1985 sales? (Y=yes, N=no)");
            EXPECT_EQ(s.col, 70);
            continue;
        }
        EXPECT_EQ(console::rowText(s, 16),
                  std::string("Good try, but forecast sales are 0.76MM units, not ") + c.shown +
                      "MM units.  That is:")
            << c.answer;
        EXPECT_EQ(console::rowText(s, 17), "");
        EXPECT_EQ(console::rowText(s, 18),
                  "          S(1984) = .51  +  .50 * .51  - .01 * .51 * .51 = 0.762399 = 0.76");
        EXPECT_EQ(console::rowText(s, 19), "");
        EXPECT_EQ(console::rowText(s, 20), "          Y(1984) = 0  +  .51  +  .76  =  1.27");
        EXPECT_EQ(console::rowText(s, 21), "");
        // No offer after a wrong answer: the next question follows.
        EXPECT_EQ(console::rowText(s, 22), "Please enter your forecast for 1985 sales.");
    }
}

TEST(Drill, WrongAnswerShowsTheWorkingOfEachYear) {
    struct Case {
        std::vector<std::string> before;  // answers that reach the question
        const char* wrong;
        const char* line;
        const char* sales;
        const char* total;
    };
    const Case cases[] = {
        {{"0", "0", "0"},
         "3",
         "Good try, but forecast sales are 2.37MM units, not  3.00MM units.  That is:",
         "          S(1987) = .51  +  .50 * 4.05  - .01 * 4.05 * 4.05 = 2.370975 = 2.37",
         "          Y(1987) = 0  +  .51  +  .76  +  1.13  +  1.65  +  2.37=  6.42"},
        {{".76", "Y"},
         "1.15",
         "Good try, but forecast sales are 1.13MM units, not  1.15MM units.  That is:",
         "          S(1985) = .51  +  .50 * 1.27  - .01 * 1.27 * 1.27 = 1.128871 = 1.13",
         "          Y(1985) = 0  +  .51  +  .76  +  1.13  =  2.40"},
        {{".76", "y", "1.13", "Y"},
         "1.63",
         "Good try, but forecast sales are 1.65MM units, not  1.63MM units.  That is:",
         "          S(1986) = .51  +  .50 * 2.40  - .01 * 2.40 * 2.40 = 1.6524 = 1.65",
         "          Y(1986) = 0  +  .51  +  .76  +  1.13  +  1.65  =  4.05"},
    };
    for (const Case& c : cases) {
        Play play("1");
        play.answer(testing::untilDrill()).answer(c.before).answer({c.wrong});
        play.run();
        const console::Screen& s = play.at(kFirstQuestion + c.before.size() + 1);
        int r = rowStarting(s, "Good try");
        ASSERT_NE(r, 0) << c.wrong;
        EXPECT_EQ(console::rowText(s, r), c.line);
        EXPECT_EQ(console::rowText(s, r + 2), c.sales);
        EXPECT_EQ(console::rowText(s, r + 4), c.total);
    }
}

TEST(Drill, ARightAnswerAndAnythingButYesEndsTheDrill) {
    const std::vector<std::string> cases[] = {{".76", "N"},
                                              {".76", "yes"},
                                              {".76", ""},
                                              {"0", "1.13", "n"},
                                              {".76", "Y", "1.10", "1.65", "Yy"}};
    for (const auto& answers : cases) {
        Play play("1");
        play.answer(testing::untilDrill()).answer(answers);
        play.run();
        size_t next = kFirstQuestion + answers.size();
        EXPECT_EQ(play.row(next, 1).substr(0, 15), "SALES(MM units)") << answers.back();
        EXPECT_EQ(play.row(next, 24), "HIT ENTER WHEN READY.");
    }
}

TEST(Drill, FourRightAnswersEndWithoutTheReviewOffer) {
    Play play("1");
    play.answer(testing::untilDrill()).answer({".76", "Y", "1.13", "Y", "1.65", "Y", "2.37", ""});
    play.run();
    const console::Screen& s = play.at(kFirstQuestion + 7);
    EXPECT_EQ(console::rowText(s, 22),
              "Congratulations!  According to the model, sales in 1987 will be 2.37MM units.");
    EXPECT_EQ(console::rowText(s, 23), "");
    EXPECT_EQ(console::rowText(s, 24), "HIT ENTER WHEN READY.");
    EXPECT_EQ(play.row(kFirstQuestion + 8, 1).substr(0, 15), "SALES(MM units)");
}

TEST(Drill, ReviewOfferAfterAWrongLastAnswer) {
    Play play("1");
    play.answer(testing::untilDrill()).answer({"0", "0", "0", "0"});
    play.run();
    const console::Screen& s = play.at(kFirstQuestion + 4);
    EXPECT_EQ(console::rowText(s, 24), "?");
    EXPECT_EQ(console::rowText(s, 23), "");
    EXPECT_EQ(console::rowText(s, 21),
              "forecasting, enter   Y   in response to the prompt.  Otherwise we will continue");
    EXPECT_EQ(console::rowText(s, 19), "");
    EXPECT_EQ(console::rowText(s, 18),
              "          Y(1987) = 0  +  .51  +  .76  +  1.13  +  1.65  +  2.37=  6.42");
}

// The review goes back to the parameter screen, with this run's market, as often as taken.
TEST(Drill, TakingTheReviewRepeatsTheScreensAndTheDrill) {
    Play play("1", 30);
    play.answer(testing::untilDrill())
        .answer({"0", "0", "0", "0", "y", "", "", "", "0", "0", "0", "0", "Y", "", "", "", ".76",
                 "N", ""});
    play.run();
    for (size_t at : {kFirstQuestion + 5, kFirstQuestion + 13}) {
        EXPECT_EQ(play.row(at, 4),
                  "the first part of this simulation, the market potential, M, was 237.5MM units.");
        EXPECT_EQ(play.row(at, 18), "          M = 237.5MM");
        EXPECT_EQ(play.row(at, 19), "          P =   0.017");
        EXPECT_EQ(play.row(at, 20), "          Q =   0.508");
        EXPECT_EQ(play.row(at, 24), "HIT ENTER WHEN READY.");
        EXPECT_EQ(play.row(at + 3, 14), "?");  // the drill again
    }
    EXPECT_EQ(play.row(kFirstQuestion + 18, 1).substr(0, 15), "SALES(MM units)");
    // The model chart does not return to a text screen: the explorer's introduction clears.
    EXPECT_EQ(play.row(kFirstQuestion + 19, 5), "          M = 237.5MM");
}

}  // namespace
}  // namespace forecast
