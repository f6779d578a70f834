// The figures of one student's row, shared by the text table, the CSV and the HTML table.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "results/results.h"

namespace results {

// The columns of a student's row, in order.
inline constexpr std::size_t kColumns = 12;
extern const std::array<std::string_view, kColumns> kHeadings;
// Columns that hold a number (right-aligned in the text table).
extern const std::array<bool, kColumns> kNumeric;

// The cells as a person reads them ("$133.25 MM", "59.0 %") or as plain numbers for a
// gradebook ("133.25", "59.0").
std::array<std::string, kColumns> displayCells(const Student& s);
std::array<std::string, kColumns> plainCells(const Student& s);

// Number of characters (not bytes) of a UTF-8 text.
std::size_t characterCount(std::string_view s);

// The count of students in each tier, by Tier's value.
std::array<std::size_t, 3> tierCounts(const ClassResults& results);
// The tiers from the highest, with the profit each needs.
struct TierLine {
    Tier tier;
    std::string_view reach;
};
extern const std::array<TierLine, 3> kTierLines;

}  // namespace results
