// Unit cost, extra costs, profit and the best try, against the worked examples.
#include <gtest/gtest.h>

#include "conlab/conlab.h"

namespace conlab {
namespace {

// A run whose concept n has been entered and its shares computed.
ConlabRun evaluated(int n, float ease, float power, float price) {
    ConlabRun run;
    initProductTable(run);
    resetMarket(run);
    run.bestTry.profit = -1000.0f;
    run.conceptCount = n;
    run.conceptLog[static_cast<size_t>(n)] = ConceptTry{ease, power, price};
    run.productTable[kPlayer].easeOfUse = ease;
    run.productTable[kPlayer].power = power;
    run.productTable[kPlayer].priceThousands = price / 1000.0f;
    computeMarketShares(run);
    evaluateConcept(run);
    return run;
}

TEST(EvaluateConcept, WorkedExamples) {
    struct Case {
        int n;
        float ease, power, price;
        float sharePercent, unitCost, extraCost, profit;
    };
    const Case cases[] = {
        {1, 3.5f, 3.5f, 1000, 25.3138f, 0.84f, 0, 40.5021f},
        {1, 2, 2, 500, 59.0334f, 0.2742857f, 0, 133.2469f},
        {1, 1.5f, 4.9f, 1000, 21.8376f, 1.5958857f, 25, -155.1272f},
        {10, 3.5f, 3.5f, 1000, 25.3138f, 0.84f, 6, 34.5021f},
        {1, 1, 1, 1000, 0, 0.0685714f, 0, 0},
        {1, 70, 70, 20000, 25.3138f, 336.0f, 0, -79991.56f},
        {12, 0, 0, 1000, 0, 0, 12, -12},
    };
    for (const Case& c : cases) {
        ConlabRun run = evaluated(c.n, c.ease, c.power, c.price);
        const ConceptTry& t = run.conceptLog[static_cast<size_t>(c.n)];
        const std::string what = std::to_string(c.n) + ": " + std::to_string(c.ease) + "," +
                                 std::to_string(c.power) + " at " + std::to_string(c.price);
        EXPECT_NEAR(t.sharePercent, c.sharePercent, 0.0001f) << what;
        EXPECT_NEAR(t.unitCost, c.unitCost, 1e-6f * (1 + c.unitCost)) << what;
        EXPECT_EQ(run.extraCost, c.extraCost) << what;
        EXPECT_NEAR(t.profit, c.profit, 0.0001f * (1 + std::abs(c.profit))) << what;
    }
}

TEST(EvaluateConcept, UnitCostGrowsFasterThanLinearly) {
    EXPECT_EQ(unitCostOf(0, 0), 0.0f);
    EXPECT_FLOAT_EQ(unitCostOf(0, 4), 4.0f * unitCostOf(0, 2));
    EXPECT_FLOAT_EQ(unitCostOf(3.5f, 3.5f), 0.84f);
}

TEST(EvaluateConcept, PrototypeAndAdvertisingCharges) {
    struct Case {
        int n;
        float power;  // at ease of use 2 and price 1000
        float extraCost;
    };
    const Case cases[] = {
        {1, 4.0f, 0},  {8, 4.0f, 0},  {9, 4.0f, 3},  {10, 4.0f, 6},   {50, 4.0f, 126},
        {1, 4.6f, 25}, {1, 4.59f, 0}, {9, 4.6f, 28}, {50, 4.9f, 151},
    };
    for (const Case& c : cases) {
        ConlabRun run = evaluated(c.n, 2, c.power, 1000);
        EXPECT_EQ(run.extraCost, c.extraCost) << "concept " << c.n << " power " << c.power;
    }
}

TEST(BestTry, TakesEveryFieldOfAMoreProfitableTry) {
    ConlabRun run = evaluated(1, 2, 2, 500);
    const BestTry& b = run.bestTry;
    EXPECT_NEAR(b.profit, 133.2469f, 0.0001f);
    EXPECT_EQ(b.unitCost, run.conceptLog[1].unitCost);
    EXPECT_EQ(b.extraCost, 0.0f);
    EXPECT_EQ(b.priceThousands, 0.5f);
    EXPECT_EQ(b.easeOfUse, 2.0f);
    EXPECT_EQ(b.power, 2.0f);
    EXPECT_EQ(b.plannedEaseOfUse, 2.0f);
    EXPECT_EQ(b.plannedPower, 2.0f);
    for (int k = 1; k <= kProducts; ++k) EXPECT_EQ(b.shares[k], run.marketShares[k]) << k;
}

TEST(BestTry, EarliestOfEqualsStaysAndWorseOnesNeverReplaceIt) {
    // Ease of use 5 at $1000 sits exactly at the copy limit: it is worked with as 4.999 and
    // planned as 5. Typing 4.999 next time gives the same working concept and profit.
    ConlabRun run;
    initProductTable(run);
    resetMarket(run);
    run.bestTry.profit = -1000.0f;
    auto enter = [&run](int n, float plannedEase, float workingEase, float power) {
        run.conceptCount = n;
        run.conceptLog[static_cast<size_t>(n)] = ConceptTry{plannedEase, power, 1000};
        run.productTable[kPlayer] = MarketProduct{"", workingEase, power, 1};
        computeMarketShares(run);
        evaluateConcept(run);
    };
    enter(1, 5, 4.999f, 3);
    enter(2, 4.999f, 4.999f, 3);
    ASSERT_EQ(run.conceptLog[2].profit, run.conceptLog[1].profit);
    EXPECT_EQ(run.bestTry.plannedEaseOfUse, 5.0f);
    EXPECT_EQ(run.bestTry.easeOfUse, 4.999f);

    // A worse one is logged and leaves the best alone; evaluating it again changes nothing.
    enter(3, 1, 1, 1);
    const ConceptTry once = run.conceptLog[3];
    evaluateConcept(run);
    EXPECT_EQ(run.conceptLog[3].profit, once.profit);
    EXPECT_EQ(run.conceptLog[3].unitCost, once.unitCost);
    EXPECT_EQ(run.conceptLog[3].sharePercent, once.sharePercent);
    EXPECT_EQ(run.bestTry.plannedEaseOfUse, 5.0f);
    EXPECT_EQ(run.bestTry.profit, run.conceptLog[1].profit);

    // A strictly better one takes over.
    enter(4, 4.5f, 4.5f, 2.5f);
    EXPECT_EQ(run.bestTry.profit, run.conceptLog[4].profit);
    EXPECT_EQ(run.bestTry.plannedEaseOfUse, 4.5f);
}

TEST(BestTry, NoTryAtOrBelowMinusThousandBecomesBest) {
    ConlabRun run = evaluated(1, 70, 70, 20000);
    EXPECT_EQ(run.bestTry.profit, -1000.0f);
    EXPECT_EQ(run.bestTry.unitCost, 0.0f);
    EXPECT_EQ(run.bestTry.priceThousands, 0.0f);
    EXPECT_EQ(run.bestTry.shares[kPlayer], 0.0f);
}

}  // namespace
}  // namespace conlab
