// Layouts the screens share with the report: the analysis of a try and a row of tries.
#pragma once

#include <string>
#include <string_view>

#include "conlab/run.h"
#include "console/console.h"

namespace conlab {

// Where lines go: the screen (file number 0) or an open output file.
struct Out {
    console::Console& con;
    console::File file{};
    // The report marks a line that begins with blanks by a full stop in the first one.
    bool dotted = false;

    void text(std::string_view t, bool lineEnd = false) const;
    void number(float v, bool lineEnd = false) const;
    void masked(std::string_view mask, float v, bool lineEnd = false) const;
    void field(std::string_view mask, std::string_view t, bool lineEnd = false) const;
    // A literal that begins a line: its first blank becomes "." in the report.
    void lead(std::string_view t, bool lineEnd = false) const;
};

// The figures of one analysed try, as the analysis layout shows them.
struct Analysis {
    float plannedEaseOfUse = 0;
    float plannedPower = 0;
    float easePerThousand = 0;
    float powerPerThousand = 0;
    BySlot<float> shares{};
    float priceThousands = 0;
    float unitCost = 0;
    float extraCost = 0;
    float profit = 0;
};

// Lines 1 to 11: the name, the positions and the market shares with their loss or gain.
void writePositionAndShares(Out out, std::string_view title, const std::string& name,
                            const Analysis& a);
// Lines 13 to 17: price, cost, margin and extra cost.
void writePriceAndCosts(Out out, const std::string& name, const Analysis& a);
// The profit line.
void writeProfitLine(Out out, const std::string& name, float profit);
// The figures of the best try; a best try that never came has its price set to 0.000001
// first, so that its positions per $000 can be shown.
Analysis bestTryAnalysis(BestTry& best);

// The heading of the table of tries and one row of it.
inline constexpr const char* kTableHeading =
    "TRY    EASE OF USE     POWER        COST       PRICE       SHARE         PROFIT";
void writeTryRow(Out out, int i, const ConceptTry& t);

}  // namespace conlab
