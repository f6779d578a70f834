// What a concept costs to make and to launch, the profit it promises, and the best try.
#include "conlab/conlab.h"

namespace conlab {

namespace {

constexpr float kRoconPower = 4.6f;         // power per $000 from which more advertising is needed
constexpr float kExtraAdvertising = 25.0f;  // $MM
constexpr float kPrototypeCost = 3.0f;      // $MM for each prototype after the free ones

float square(float x) { return x * x; }

float extraCostOf(int conceptCount, float powerPerThousand) {
    float extra = 0.0f;
    if (powerPerThousand >= kRoconPower) extra = extra + kExtraAdvertising;
    if (conceptCount > kFreeTests) {
        extra = extra + kPrototypeCost * static_cast<float>(conceptCount - kFreeTests);
    }
    return extra;
}

}  // namespace

// The cheapest design reaching E and P: returns decrease, so the cost grows faster than
// linearly in each position.
float unitCostOf(float E, float P) {
    float form = (5.0f * square(E) - 6.0f * (E * P)) + 13.0f * square(P);
    return form / 175.0f;
}

void evaluateConcept(ConlabRun& run) {
    const int N = run.conceptCount;
    const MarketProduct& product = run.productTable[kPlayer];
    const float E = product.easeOfUse;
    const float P = product.power;
    const float p = product.priceThousands;
    const float w = P / p;
    const float s = run.marketShares[kPlayer];
    ConceptTry& entry = run.conceptLog[static_cast<size_t>(N)];

    entry.sharePercent = 100.0f * s;
    run.extraCost = extraCostOf(N, w);
    const float unitCost = unitCostOf(E, P);
    entry.unitCost = unitCost;
    const float profit = ((p - unitCost) * s) * 1000.0f - run.extraCost;
    entry.profit = profit;

    // Strictly greater: of several equally profitable tries the earliest stays best.
    if (profit > run.bestTry.profit) {
        run.bestTry = BestTry{profit,          unitCost,    run.extraCost,   p, E, P,
                              entry.easeOfUse, entry.power, run.marketShares};
    }
}

}  // namespace conlab
