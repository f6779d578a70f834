// The random generator: a 24-bit linear congruential state, 5 when a program starts.
#pragma once

#include <cstdint>

namespace console {

struct Random {
    std::uint32_t x = 5;

    // Sets the upper 16 bits of the state to n (as a 16-bit pattern), keeps the low 8.
    void randomize(int n) { x = ((static_cast<std::uint32_t>(n) & 0xFFFFu) << 8) | (x & 0xFFu); }
    // Advances the state and returns the next number in [0, 1).
    float next() {
        x = (214013u * x + 1744579u) & 0xFFFFFFu;
        return static_cast<float>(x) / 16777216.0f;
    }
};

}  // namespace console
