// The Bass Model run and the scenario draw, in 32-bit floats operation by operation.
#include "forecast/model.h"

#include <cmath>

namespace forecast {

namespace {

constexpr float kSmallest = 0x1p-128f;  // below this a result is 0

bool inRange(float v) { return std::isfinite(v) && std::fabs(v) <= console::kNumberMax; }

// The imitators' term Y*Y*Q/M. Taken in the model's own order whenever that stays in the
// number range; for a market so large that Y*Y would leave it, Y/M is taken first so the
// curve keeps its shape instead of growing without bound.
float imitation(float Y, float Q, float M) {
    float yy = Y * Y;
    float yyq = yy * Q;
    if (inRange(yy) && inRange(yyq)) return withinRange(yyq / M);
    float share = withinRange(Y / M);
    return withinRange(withinRange(share * Y) * Q);
}

}  // namespace

float withinRange(float v) {
    if (std::isnan(v)) return 0.0f;
    if (v > console::kNumberMax) return console::kNumberMax;
    if (v < -console::kNumberMax) return -console::kNumberMax;
    if (std::fabs(v) < kSmallest) return 0.0f;
    return v;
}

SalesPath runBassModel(const BassParams& params) {
    const float M = params.M, P = params.P, Q = params.Q;
    SalesPath path;
    for (size_t t = 1; t < path.S.size(); ++t) {
        const float Yprev = path.Y[t - 1];
        float a = withinRange(M * P);
        float b = imitation(Yprev, Q, M);
        float c = a - b;
        float S = withinRange(withinRange((Q - P) * Yprev) + c);
        if (S < 0.0f) S = 0.0f;
        path.S[t] = S;
        path.Y[t] = withinRange(S + Yprev);
    }
    return path;
}

BassParams drawScenario(console::Console& con) {
    float r1 = con.nextRandom();
    float r2 = con.nextRandom();
    float r3 = con.nextRandom();
    BassParams p;
    p.Q = r1 * 0.8f + 0.4f;
    p.P = r2 * 0.02f + 0.01f;
    p.M = r3 * 200.0f + 100.0f;
    return p;
}

}  // namespace forecast
