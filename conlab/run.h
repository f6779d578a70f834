// The state of one conlab run: the product table, the market, the concept log, the best try.
#pragma once

#include <array>
#include <string>

#include "console/console.h"

namespace conlab {

inline constexpr int kProducts = 4;
inline constexpr int kConceptLimit = 50;
inline constexpr int kFreeTests = 8;

// Slots of the product table, in the market's fixed order.
inline constexpr int kDoduzo = 1;
inline constexpr int kPlayer = 2;
inline constexpr int kRocon = 3;
inline constexpr int kKybernata = 4;

// Four entries addressed by slot number 1 to 4, as the market model counts them.
template <typename T>
struct BySlot {
    std::array<T, kProducts> entries{};
    T& operator[](int slot) { return entries[static_cast<size_t>(slot - 1)]; }
    const T& operator[](int slot) const { return entries[static_cast<size_t>(slot - 1)]; }
};

struct MarketProduct {
    std::string name;
    float easeOfUse = 0;  // absolute units; for the competitors already per $000
    float power = 0;
    float priceThousands = 1;  // price / 1000
};

// One tested concept: the plan as entered and what its evaluation gave.
struct ConceptTry {
    float easeOfUse = 0;
    float power = 0;
    float price = 0;         // dollars
    float unitCost = 0;      // $000 per robot
    float profit = 0;        // $MM
    float sharePercent = 0;  // the concept's share, in percent
};

// The most profitable try so far.
struct BestTry {
    float profit = 0;  // $MM
    float unitCost = 0;
    float extraCost = 0;
    float priceThousands = 0;
    float easeOfUse = 0;  // working values
    float power = 0;
    float plannedEaseOfUse = 0;  // as entered
    float plannedPower = 0;
    BySlot<float> shares{};  // fractions
};

// Pairwise results of the market model, indexed by two slot numbers 0 to 5 (0 and 5 are
// the two ends of the tradeoff axis).
using PairTable = std::array<std::array<float, kProducts + 2>, kProducts + 2>;

// How the concept's position divides the tradeoff axis among the four products.
enum class MarketOutcome {
    ConceptOut,          // the concept wins nobody; the competitors share the axis
    RoconOut,            // the concept takes ROCON's place between D,ODUZO and KYBERNATA
    SlotOrder,           // the axis reads D,ODUZO, concept, ROCON, KYBERNATA
    ConceptBeyondRocon,  // the axis reads D,ODUZO, ROCON, concept, KYBERNATA
};

struct MarketModel {
    PairTable powerGap{};
    PairTable tieSlope{};
    PairTable boundaryAngle{};
    MarketOutcome outcome = MarketOutcome::ConceptOut;  // of the concept last computed
};

// The steps of a run: each shows its screens and returns the step that follows, and one loop
// moves between them. None nests inside another.
enum class Step {
    StartUp,
    Title,
    FirstPass,    // the instruction screens before the name prompt
    StartReview,  // the review menu opened at the end of the first pass
    NameEntry,
    ConceptTest,  // testConcept and the market shares
    Result,       // the profit analysis of the current concept
    Map,
    CommandPrompt,
    PromptReview,  // the review menu opened from the command prompt
    SummaryTable,
    BestStrategy,
    Quit,
};

// conlab's four colours, filled once from the display type.
struct ColourScheme {
    int normal = 7;     // all ordinary text; set again after each coloured passage
    int blinking = 23;  // the second title line and the profit line of the result screen
    int frame = 7;      // the taste histogram's frame and labels, the map's axes
    int plot = 7;       // the taste histogram's bar, the map's product labels
    bool operator==(const ColourScheme&) const = default;
};

struct ConlabRun {
    float displayType = 0;
    bool colourDisplay = false;
    ColourScheme colours{};

    std::string playerName;
    std::string productTag;

    int conceptCount = 0;
    std::array<ConceptTry, kConceptLimit + 1> conceptLog{};
    BestTry bestTry{};
    float extraCost = 0;  // $MM, of the concept last evaluated

    BySlot<MarketProduct> productTable{};
    BySlot<float> marketShares{};
    MarketModel market{};
};

}  // namespace conlab
