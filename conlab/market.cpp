// The market for industrial robots: the product table and the shares each product wins.
#include <cmath>

#include "conlab/conlab.h"

namespace conlab {

namespace {

constexpr float kZeroGap = 0.000001f;
constexpr double kDegreesPerRadian = 57.29577951;

// Shares by slot, each an interval of tradeoff angles in degrees, as fractions of 90.
void setShares(ConlabRun& run, float doduzo, float player, float rocon, float kybernata) {
    run.marketShares[kDoduzo] = doduzo / 90.0f;
    run.marketShares[kPlayer] = player / 90.0f;
    run.marketShares[kRocon] = rocon / 90.0f;
    run.marketShares[kKybernata] = kybernata / 90.0f;
}

// The tradeoff angle at which a customer is indifferent between products i and j.
void computeBoundaries(ConlabRun& run, const float E[], const float P[]) {
    MarketModel& m = run.market;
    for (size_t i = 1; i <= 3; ++i) {
        for (size_t j = i + 1; j <= kProducts; ++j) {
            float gap = P[i] - P[j];
            if (gap == 0.0f) gap = kZeroGap;
            m.powerGap[i][j] = gap;
            m.tieSlope[i][j] = (E[j] - E[i]) / gap;
            m.boundaryAngle[i][j] = static_cast<float>(
                std::atan(static_cast<double>(m.tieSlope[i][j])) * kDegreesPerRadian);
        }
    }
}

// Which products share the axis, from the concept's position per $000 (e, w) and the
// boundary angles; the first test that holds decides. A share of exactly 0 in slot order
// still stands.
MarketOutcome marketOutcome(float e, float w, const PairTable& A, const BySlot<float>& inOrder) {
    if (e <= 1.0f || w <= 1.0f) return MarketOutcome::ConceptOut;
    // On or below the line through D,ODUZO and KYBERNATA: no customer prefers the concept.
    if (!(A[2][4] > A[1][2])) return MarketOutcome::ConceptOut;
    // The concept and ROCON, one higher than the other on both dimensions (or equally
    // powerful, the concept the easier to use).
    if (A[2][3] < 0.0f) return MarketOutcome::RoconOut;
    if (inOrder[kPlayer] < 0.0f) return MarketOutcome::ConceptOut;
    if (inOrder[kRocon] < 0.0f) return MarketOutcome::RoconOut;
    if (A[2][4] <= A[3][4]) return MarketOutcome::SlotOrder;
    return MarketOutcome::ConceptBeyondRocon;
}

}  // namespace

void initProductTable(ConlabRun& run) {
    run.productTable[kDoduzo] = MarketProduct{"D,ODUZO", 5.0f, 1.0f, 1.0f};
    run.productTable[kPlayer] = MarketProduct{run.productTag, 0.0f, 0.0f, 1.0f};
    run.productTable[kRocon] = MarketProduct{"ROCON", 2.0f, 4.6f, 1.0f};
    run.productTable[kKybernata] = MarketProduct{"KYBERNATA", 1.0f, 5.0f, 1.0f};
}

void resetMarket(ConlabRun& run) {
    for (int k = 1; k <= kProducts; ++k) run.productTable[k].priceThousands = 1.0f;
    run.market.boundaryAngle[0][1] = 0.0f;
    run.market.boundaryAngle[4][5] = 90.0f;
}

void computeMarketShares(ConlabRun& run) {
    float E[kProducts + 1] = {};
    float P[kProducts + 1] = {};
    for (int k = 1; k <= kProducts; ++k) {
        const MarketProduct& product = run.productTable[k];
        E[k] = product.easeOfUse / product.priceThousands;
        P[k] = product.power / product.priceThousands;
    }
    computeBoundaries(run, E, P);

    const PairTable& A = run.market.boundaryAngle;
    BySlot<float> inOrder{};  // the shares with the axis read in slot order
    for (int k = 1; k <= kProducts; ++k) {
        const auto s = static_cast<size_t>(k);
        inOrder[k] = (A[s][s + 1] - A[s - 1][s]) / 90.0f;
    }

    const MarketOutcome outcome = marketOutcome(E[kPlayer], P[kPlayer], A, inOrder);
    run.market.outcome = outcome;
    switch (outcome) {
        case MarketOutcome::ConceptOut:
            setShares(run, A[1][3], 0.0f, A[3][4] - A[1][3], 90.0f - A[3][4]);
            break;
        case MarketOutcome::RoconOut:
            setShares(run, A[1][2], A[2][4] - A[1][2], 0.0f, 90.0f - A[2][4]);
            break;
        case MarketOutcome::SlotOrder:
            run.marketShares = inOrder;
            break;
        case MarketOutcome::ConceptBeyondRocon:
            setShares(run, A[1][3], A[2][4] - A[2][3], A[2][3] - A[1][3], 90.0f - A[2][4]);
            break;
    }
}

}  // namespace conlab
