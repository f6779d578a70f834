// conlab's colour scheme: what each display type gives every slot.
#include <gtest/gtest.h>

#include "conlab/conlab.h"

namespace conlab {

// Failures show the four slots.
void PrintTo(const ColourScheme& s, std::ostream* os) {
    *os << "{" << s.normal << ", " << s.blinking << ", " << s.frame << ", " << s.plot << "}";
}

namespace {

TEST(ColourScheme, OnlyDisplayTypeOneGivesColours) {
    struct Case {
        float displayType;
        ColourScheme want;  // normal, blinking, frame, plot
    };
    const Case cases[] = {
        {1.0f, {11, 27, 15, 10}}, {0.0f, {7, 23, 7, 7}}, {2.0f, {7, 23, 7, 7}},
        {-1.0f, {7, 23, 7, 7}},   {1.5f, {7, 23, 7, 7}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseColourScheme(c.displayType), c.want) << c.displayType;
}

}  // namespace
}  // namespace conlab
