// Whole numbers and the number range: the conversions every screen position passes through.
#include <cmath>

#include "console/failure.h"
#include "console/numbers.h"

namespace console {

int toWhole(float v) {
    if (std::isnan(v)) runFailure(kOverflow);
    float r = std::round(v);  // halves away from zero
    if (r < -32768.0f || r > 32767.0f) runFailure(kOverflow);
    return static_cast<int>(r);
}

int menuChoice(float answer, int lo, int hi) {
    float n = std::round(answer);
    if (!(n >= static_cast<float>(lo) && n <= static_cast<float>(hi))) return 0;
    return static_cast<int>(n);
}

}  // namespace console
