// The discrete Bass Model of diffusion, its parameter sets and the market drawn at start-up.
#pragma once

#include <array>

#include "console/console.h"

namespace forecast {

// One parameter set: market potential M (millions of units), innovation rate P and
// imitation rate Q (fractions per year).
struct BassParams {
    float M = 0;
    float P = 0;
    float Q = 0;
};

inline constexpr int kModelYears = 15;

// One run of the model: S[t] the sales of model year t, Y[t] the cumulative sales up to
// and including it. Index 0 is the time before the first year and stays 0.
struct SalesPath {
    std::array<float, kModelYears + 1> S{};
    std::array<float, kModelYears + 1> Y{};
};

inline constexpr BassParams kExampleParams{102.2f, 0.022f, 0.498f};
inline constexpr BassParams kTutorialParams{51.0f, 0.01f, 0.51f};

// Runs the model for fifteen years from no sales. Requires M > 0.
SalesPath runBassModel(const BassParams& params);

// The run's market from three draws of the random generator, in the order Q, P, M.
BassParams drawScenario(console::Console& con);

// A result held inside the number range: magnitudes beyond the largest number stay at
// it, and those too small to represent become 0. The explorer can push M, P and Q (and
// so the sales) as far as it likes; this keeps every later step computable.
float withinRange(float v);

}  // namespace forecast
