// The market model: the outcome and the shares of every case against the worked examples.
#include <gtest/gtest.h>

#include "conlab/conlab.h"

namespace conlab {
namespace {

struct ShareCase {
    const char* what;
    float ease, power, price;
    MarketOutcome outcome;
    float doduzo, player, rocon, kybernata;  // percent
};

const char* nameOf(MarketOutcome o) {
    switch (o) {
        case MarketOutcome::ConceptOut:
            return "concept out";
        case MarketOutcome::RoconOut:
            return "ROCON out";
        case MarketOutcome::SlotOrder:
            return "slot order";
        case MarketOutcome::ConceptBeyondRocon:
            return "concept beyond ROCON";
    }
    return "?";
}

ConlabRun withConcept(float ease, float power, float price) {
    ConlabRun run;
    initProductTable(run);
    resetMarket(run);
    run.productTable[kPlayer].easeOfUse = ease;
    run.productTable[kPlayer].power = power;
    run.productTable[kPlayer].priceThousands = price / 1000.0f;
    return run;
}

TEST(MarketShares, WorkedExamplesOfEveryOutcome) {
    using enum MarketOutcome;
    const ShareCase cases[] = {
        {"no concept yet", 0, 0, 1000, ConceptOut, 44.228f, 0, 31.548f, 24.224f},
        {"one dimension at 1 per $000", 1, 4, 1000, ConceptOut, 44.228f, 0, 31.548f, 24.224f},
        {"on the D,ODUZO-KYBERNATA line", 3, 3, 1000, ConceptOut, 44.228f, 0, 31.548f, 24.224f},
        {"equal power to ROCON", 2.3f, 4.6f, 1000, RoconOut, 40.967f, 40.030f, 0, 19.003f},
        {"below ROCON on both", 1.9f, 4.5f, 1000, RoconOut, 46.146f, 21.571f, 0, 32.283f},
        {"at both copy limits", 4.99999f, 4.99999f, 1000, RoconOut, 0.0002f, 99.9997f, 0, 0.0002f},
        {"beyond ROCON on the axis", 1.9f, 4.9f, 1000, ConceptOut, 44.228f, 0, 31.548f, 24.224f},
        {"ROCON squeezed out", 2, 2, 500, RoconOut, 20.483f, 59.033f, 0, 20.483f},
        {"the shares in slot order stand", 3.5f, 3.5f, 1000, SlotOrder, 34.404f, 25.314f, 16.058f,
         24.224f},
        {"concept beyond ROCON", 1.5f, 4.9f, 1000, ConceptBeyondRocon, 44.228f, 21.838f, 21.367f,
         12.567f},
    };
    for (const ShareCase& c : cases) {
        ConlabRun run = withConcept(c.ease, c.power, c.price);
        computeMarketShares(run);
        EXPECT_EQ(nameOf(run.market.outcome), std::string(nameOf(c.outcome))) << c.what;
        EXPECT_NEAR(100.0f * run.marketShares[kDoduzo], c.doduzo, 0.0006f) << c.what;
        EXPECT_NEAR(100.0f * run.marketShares[kPlayer], c.player, 0.0006f) << c.what;
        EXPECT_NEAR(100.0f * run.marketShares[kRocon], c.rocon, 0.0006f) << c.what;
        EXPECT_NEAR(100.0f * run.marketShares[kKybernata], c.kybernata, 0.0006f) << c.what;
        float sum = 0;
        for (int k = 1; k <= kProducts; ++k) sum += run.marketShares[k];
        EXPECT_NEAR(sum, 1.0f, 1e-5f) << c.what;
    }
}

TEST(MarketShares, BoundaryAnglesOfTheWorkedExamples) {
    struct AngleCase {
        float ease, power, price;
        size_t i, j;
        float degrees;
    };
    const AngleCase cases[] = {
        {0, 0, 1000, 1, 3, 39.806f},       {0, 0, 1000, 3, 4, 68.199f},
        {3.5f, 3.5f, 1000, 1, 2, 30.964f}, {3.5f, 3.5f, 1000, 2, 3, 53.746f},
        {3.5f, 3.5f, 1000, 2, 4, 59.036f}, {1.5f, 4.9f, 1000, 1, 2, 41.906f},
        {1.5f, 4.9f, 1000, 2, 4, 78.690f}, {2, 2, 500, 2, 3, 73.301f},
        {2, 2, 500, 2, 4, 71.565f},        {1.9f, 4.9f, 1000, 2, 3, 18.435f},
        {1.9f, 4.9f, 1000, 1, 2, 38.480f},
    };
    for (const AngleCase& c : cases) {
        ConlabRun run = withConcept(c.ease, c.power, c.price);
        computeMarketShares(run);
        EXPECT_NEAR(run.market.boundaryAngle[c.i][c.j], c.degrees, 0.0006f)
            << c.ease << "," << c.power << " A(" << c.i << "," << c.j << ")";
    }
}

TEST(MarketShares, LineThroughTwoProductsGivesEqualAnglesAndAZeroGapIsReplaced) {
    ConlabRun run = withConcept(3, 3, 1000);
    computeMarketShares(run);
    EXPECT_EQ(run.market.boundaryAngle[1][2], run.market.boundaryAngle[2][4]);
    EXPECT_FLOAT_EQ(run.market.boundaryAngle[1][2], 45.0f);

    ConlabRun level = withConcept(2.3f, 4.6f, 1000);
    computeMarketShares(level);
    EXPECT_EQ(level.market.powerGap[2][3], 0.000001f);
    EXPECT_NEAR(level.market.boundaryAngle[2][3], -90.0f, 0.001f);
}

TEST(MarketShares, CompetitorsAndResetForANewConcept) {
    ConlabRun run;
    run.productTag = "TAGNAME";
    initProductTable(run);
    EXPECT_EQ(run.productTable[kDoduzo].name, "D,ODUZO");
    EXPECT_EQ(run.productTable[kPlayer].name, "TAGNAME");
    EXPECT_EQ(run.productTable[kRocon].name, "ROCON");
    EXPECT_EQ(run.productTable[kKybernata].name, "KYBERNATA");
    EXPECT_EQ(run.productTable[kRocon].power, 4.6f);
    for (int k = 1; k <= kProducts; ++k) run.productTable[k].priceThousands = 7;
    resetMarket(run);
    for (int k = 1; k <= kProducts; ++k) EXPECT_EQ(run.productTable[k].priceThousands, 1.0f) << k;
    EXPECT_EQ(run.market.boundaryAngle[0][1], 0.0f);
    EXPECT_EQ(run.market.boundaryAngle[4][5], 90.0f);
}

}  // namespace
}  // namespace conlab
