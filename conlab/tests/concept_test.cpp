// Concept entry: dialogue, defaults, the zero code, refused answers, notices, copy limits.
#include <gtest/gtest.h>

#include "conlab/conlab.h"
#include "harness.h"

namespace conlab {
namespace {

using console::screenRows;

bool hasRow(const std::vector<std::string>& rows, std::string_view text) {
    for (const std::string& r : rows)
        if (r == text) return true;
    return false;
}

// testConcept on its own: a Console over the test backend, with the screen kept at every
// rest of a tune (where a notice is held on the screen).
struct ConceptEntry {
    console::TestBackend tb;
    std::vector<std::vector<std::string>> rests;
    console::Console con{restRecording(), "conlab"};
    ConlabRun run;

    console::Backend restRecording() {
        console::Backend b = tb.backend();
        auto present = b.present;
        b.present = [this, present](const console::Screen& s, console::Presentation why) {
            // A notice may be presented more than once while it is held; count it once.
            if (why == console::Presentation::Rest &&
                (rests.empty() || rests.back() != screenRows(s)))
                rests.push_back(screenRows(s));
            present(s, why);
        };
        return b;
    }

    // Enters concept n after `previous` with the given answers.
    void enter(int n, std::initializer_list<std::string_view> answers,
               ConceptTry previous = {.easeOfUse = 0, .power = 0, .price = 1000}) {
        initProductTable(run);
        run.conceptCount = n;
        run.conceptLog[static_cast<size_t>(n - 1)] = previous;
        tb.lines(answers);
        testConcept(con, run);
    }
    std::vector<std::string> rows() const { return screenRows(con.screen()); }
    // True when a row reading exactly `text` was on the screen at some prompt or at the end.
    bool seen(std::string_view text) const {
        for (const console::Screen& s : tb.prompts)
            if (hasRow(screenRows(s), text)) return true;
        return hasRow(rows(), text);
    }
    const ConceptTry& slot() const { return run.conceptLog[static_cast<size_t>(run.conceptCount)]; }
    const MarketProduct& working() const { return run.productTable[kPlayer]; }
};

TEST(ConceptEntry, FirstConceptWithEmptyAnswersTakesTheDefaults) {
    ConceptEntry c;
    c.enter(1, {"", "", ""});
    const std::vector<std::string> want = {
        "YOU WILL NOW BE ASKED TO ENTER THE EASE OF USE AND POWER FOR YOUR PRODUCT.",
        "ENTER EASE OF USE AND POWER AS DECIMAL NUMBERS.  FOR EXAMPLE, 5   OR 5.02.",
        "",
        "ENTER EASE OF USE FOR YOUR PRODUCT.  (Default =  0 )",
        "",
        "Default value of  0  has been chosen.  Enter 999 for 00.0 ease of use.",
        "",
        "ENTER POWER FOR YOUR PRODUCT.  (Default =  0 )",
        "",
        "Default value of  0  has been chosen.  Enter 999 for 00.0 power.",
        "",
        "",
        "YOU WILL NOW BE ASKED TO ENTER THE PRICE OF YOUR PRODUCT.  ENTER YOUR PRICE AS",
        "A DECIMAL NUMBER AND THEN HIT ENTER.  DO NOT ENTER THE DOLLAR SIGN ($).",
        "FOR EXAMPLE:    1000",
        "",
        "",
        "ENTER THE PRICE OF YOUR PRODUCT.  (Default =  1000 )",
        "",
    };
    std::vector<std::string> rows = c.rows();
    rows.resize(want.size());
    EXPECT_EQ(rows, want);
    EXPECT_EQ(c.con.screen().row, 20);
    // The answer is typed after two blanks on the line that shows the default.
    EXPECT_EQ(c.tb.prompts[0].row, 4);
    EXPECT_EQ(c.tb.prompts[0].col, 55);
    EXPECT_EQ(c.slot().easeOfUse, 0.0f);
    EXPECT_EQ(c.slot().power, 0.0f);
    EXPECT_EQ(c.slot().price, 1000.0f);
    EXPECT_EQ(c.working().priceThousands, 1.0f);
    EXPECT_TRUE(c.rests.empty());
}

// A concept's two positions and its price: as the log keeps the plan (price in dollars), or
// as the market model works with them (price in $000).
struct Concept {
    float ease = 0;
    float power = 0;
    float price = 0;
};

TEST(ConceptEntry, AnswersGiveThePlanAndTheWorkingValues) {
    struct Case {
        const char* what;
        int n = 1;  // the concept's number
        std::initializer_list<std::string_view> answers;
        ConceptTry previous = {.easeOfUse = 0, .power = 0, .price = 1000};
        Concept plan;     // what the log keeps and offers the next concept
        Concept working;  // what the market model computes with, price in $000
        int notices = 0;  // limit notices held on the screen by the tune's rest
    };
    const Case cases[] = {
        {.what = "999 stands for 0",
         .answers = {"999", "999", ""},
         .plan = {.ease = 0, .power = 0, .price = 1000},
         .working = {.ease = 0, .power = 0, .price = 1}},
        {.what = "0 takes the previous plan",
         .n = 2,
         .answers = {"", "", ""},
         .previous = {.easeOfUse = 2.5f, .power = 3.5f, .price = 750},
         .plan = {.ease = 2.5f, .power = 3.5f, .price = 750},
         .working = {.ease = 2.5f, .power = 3.5f, .price = 0.75f}},
        {.what = "negative positions are asked again",
         .answers = {"-1", "2", "-0.5", "3", "800"},
         .plan = {.ease = 2, .power = 3, .price = 800},
         .working = {.ease = 2, .power = 3, .price = 0.8f}},
        {.what = "a price not above zero is asked again",
         .answers = {"1", "1", "-5", ""},
         .plan = {.ease = 1, .power = 1, .price = 1000},
         .working = {.ease = 1, .power = 1, .price = 1}},
        {.what = "text is refused by the reader",
         .answers = {"abc", "2", "2", "$500", "500"},
         .plan = {.ease = 2, .power = 2, .price = 500},
         .working = {.ease = 2, .power = 2, .price = 0.5f}},
        {.what = "ease of use above the limit",
         .answers = {"6", "1", "1000"},
         .plan = {.ease = 4.99999f, .power = 1, .price = 1000},
         .working = {.ease = 4.99999f, .power = 1, .price = 1},
         .notices = 1},
        {.what = "ease of use at the limit: only the working value moves",
         .answers = {"5", "1", "1000"},
         .plan = {.ease = 5, .power = 1, .price = 1000},
         .working = {.ease = 4.999f, .power = 1, .price = 1}},
        {.what = "power at the limit: only the working value moves",
         .answers = {"1", "5", "1000"},
         .plan = {.ease = 1, .power = 5, .price = 1000},
         .working = {.ease = 1, .power = 4.999f, .price = 1}},
        {.what = "both above the limits",
         .answers = {"7", "7", "1000"},
         .plan = {.ease = 4.99999f, .power = 4.99999f, .price = 1000},
         .working = {.ease = 4.99999f, .power = 4.99999f, .price = 1},
         .notices = 2},
        {.what = "a price of half a dollar",
         .answers = {".003", ".001", ".5"},
         .plan = {.ease = 4.99999f * 0.0005f, .power = 0.001f, .price = 0.5f},
         .working = {.ease = 4.99999f * 0.0005f, .power = 0.001f, .price = 0.0005f},
         .notices = 1},
        {.what = "huge positions at a modest price are limited",
         .answers = {"1E+30", "1E+38", "2000"},
         .plan = {.ease = 4.99999f * 2, .power = 4.99999f * 2, .price = 2000},
         .working = {.ease = 4.99999f * 2, .power = 4.99999f * 2, .price = 2},
         .notices = 2},
    };
    for (const Case& k : cases) {
        ConceptEntry c;
        c.enter(k.n, k.answers, k.previous);
        EXPECT_EQ(c.slot().easeOfUse, k.plan.ease) << k.what;
        EXPECT_EQ(c.slot().power, k.plan.power) << k.what;
        EXPECT_EQ(c.slot().price, k.plan.price) << k.what;
        EXPECT_EQ(c.working().easeOfUse, k.working.ease) << k.what;
        EXPECT_EQ(c.working().power, k.working.power) << k.what;
        EXPECT_EQ(c.working().priceThousands, k.working.price) << k.what;
        EXPECT_EQ(c.rests.size(), static_cast<size_t>(k.notices)) << k.what;
        EXPECT_TRUE(c.tb.keys.empty()) << k.what << ": answers left over";
    }
}

TEST(ConceptEntry, MessagesOfRefusedAnswers) {
    ConceptEntry c;
    c.enter(1, {"-1", "2", "-3", "2", "0", "-2", "x", "400"},
            {.easeOfUse = 0, .power = 0, .price = 0});
    EXPECT_TRUE(c.seen("Please enter a position on ease of use that is not negative."));
    EXPECT_TRUE(c.seen("Please enter a position on power that is not negative."));
    // A default price of 0 is no price either.
    EXPECT_TRUE(c.seen("Please enter a price that is greater than zero."));
    EXPECT_TRUE(c.seen("?Redo from start"));
    EXPECT_EQ(c.slot().price, 400.0f);
}

TEST(ConceptEntry, PriceTooLargeForTheCostArithmeticIsRefused) {
    ConceptEntry c;
    c.enter(1, {"1E+30", "1E+30", "1E+30", "1E+21", "1E+20"});
    EXPECT_TRUE(c.seen("Please enter a price that is not greater than 1E+20."));
    EXPECT_EQ(c.slot().price, 1.0E+20f);
    EXPECT_EQ(c.tb.prompts.size(), 5u);
    // The largest price with the costliest positions it allows stays within the number range.
    computeMarketShares(c.run);
    evaluateConcept(c.run);
    const float margin = (c.working().priceThousands - c.slot().unitCost) * 1000.0f;
    EXPECT_LT(c.slot().unitCost * 1000.0f, console::kNumberMax);
    EXPECT_GT(margin, -console::kNumberMax);
    EXPECT_GT(c.slot().profit, -console::kNumberMax);
    EXPECT_LT(c.slot().profit, console::kNumberMax);
}

TEST(ConceptEntry, LimitNoticesAreHeldForTheRest) {
    ConceptEntry c;
    c.enter(1, {"7", "7", "1000"});
    ASSERT_EQ(c.rests.size(), 2u);
    EXPECT_EQ(c.rests[0][0],
              "THE MAX POSITION ON EASE OF USE/$000 IS LIMITED BY THE ADVERTISING COPY TO 5.0.");
    EXPECT_EQ(c.rests[0][1], "EASE OF USE IS THUS REDUCED TO:  5");
    EXPECT_EQ(c.rests[1][0],
              "THE MAXIMUM POSITION ON POWER/$000 IS LIMITED BY THE ADVERTISING COPY TO 5.0.");
    EXPECT_EQ(c.rests[1][1], "POWER IS THUS REDUCED TO:  5");
    EXPECT_GE(c.tb.clock, 6.0);  // two rests of three seconds, passed on the virtual clock
    EXPECT_EQ(c.rows()[0], "");  // cleared after the second tune
}

TEST(ConceptEntry, LaterConceptsShowThePreviousPlan) {
    ConceptEntry c;
    c.enter(2, {"", "", "20000"}, {.easeOfUse = 4.99999f, .power = 10, .price = 12345.5f});
    const std::vector<std::string> rows = c.rows();
    EXPECT_EQ(rows[0], "Your previous plan called for ease of use and power of 5.00 and %10.00.");
    EXPECT_EQ(rows[1], "");
    EXPECT_EQ(rows[2], "ENTER EASE OF USE FOR YOUR PRODUCT.  (Default =  4.99999 )");
    EXPECT_TRUE(hasRow(rows, "Your previous plan called for a price of %12345.50."));
    EXPECT_TRUE(hasRow(rows, "ENTER THE PRICE OF YOUR PRODUCT.  (Default =  12345.5 )  20000"));
}

TEST(ConceptEntry, NinthConceptShowsTheCostNoticeForThreeSeconds) {
    ConceptEntry c;
    c.enter(9, {"", "", ""}, {.easeOfUse = 2, .power = 2, .price = 1000});
    ASSERT_EQ(c.rests.size(), 1u);
    EXPECT_EQ(c.rests[0][0], "THIS AND SUBSEQUENT CONCEPT/PROTOTYPE TESTS COST $3 MM.");
    EXPECT_GE(c.tb.clock, 3.0);
    // Cleared after the tune: the previous-plan line starts the screen.
    EXPECT_EQ(screenRows(c.tb.prompts[0])[0],
              "Your previous plan called for ease of use and power of 2.00 and 2.00.");
}

TEST(ConceptEntry, FiftiethConceptShowsTheLimitNoticeInstead) {
    ConceptEntry c;
    c.enter(50, {"", "", "", ""}, {.easeOfUse = 2, .power = 2, .price = 1000});
    EXPECT_TRUE(c.rests.empty());
    const std::vector<std::string> first = screenRows(c.tb.prompts[0]);
    EXPECT_EQ(first[0], "YOU ARE LIMITED TO 50 PRODUCT CONCEPTS.  THISIS THE FIFTIETH.");
    EXPECT_EQ(first[2], "HIT ENTER WHEN READY.");
    EXPECT_EQ(c.tb.prompts[0].col, 23);  // one trailing blank
    const std::vector<std::string> rows = c.rows();
    EXPECT_EQ(rows[3], "Your previous plan called for ease of use and power of 2.00 and 2.00.");
}

}  // namespace
}  // namespace conlab
