// A student's row: the best run's figures as printed in its report.
#include "results/cells.h"

#include <cstdio>

#include "console/screen.h"

namespace results {

namespace {

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

std::string dollars(double v) {
    const std::string digits = fixed(v < 0 ? -v : v, 2);
    return (v < 0 ? "-$" : "$") + digits;
}

std::string triesPerRun(const Student& s) {
    std::string out;
    for (const Run& r : s.runs) {
        if (!out.empty()) out += ", ";
        out += std::to_string(r.report.tries.size());
    }
    return out;
}

}  // namespace

const std::array<std::string_view, kColumns> kHeadings = {
    "Student", "Runs",  "Tries per run", "Best profit", "Tier",  "Ease of use",
    "Power",   "Price", "Ease/$000",     "Power/$000",  "Share", "Unit cost"};
const std::array<bool, kColumns> kNumeric = {false, true, false, true, false, true,
                                             true,  true, true,  true, true,  true};
const std::array<TierLine, 3> kTierLines = {{{Tier::Incentive, "$150 MM and more"},
                                             {Tier::Confidence, "$100 MM to under $150 MM"},
                                             {Tier::Below, ""}}};

std::array<std::string, kColumns> displayCells(const Student& s) {
    const BestPosition& b = s.runs[s.bestRun].report.best;
    return {s.name,
            std::to_string(s.runs.size()),
            triesPerRun(s),
            dollars(b.profit) + " MM",
            std::string(tierName(s.tier)),
            fixed(b.easeOfUse, 2),
            fixed(b.power, 2),
            dollars(b.price),
            fixed(b.easePerThousand, 2),
            fixed(b.powerPerThousand, 2),
            fixed(b.sharePlayer, 1) + " %",
            dollars(b.unitCost)};
}

std::array<std::string, kColumns> plainCells(const Student& s) {
    const BestPosition& b = s.runs[s.bestRun].report.best;
    return {s.name,
            std::to_string(s.runs.size()),
            triesPerRun(s),
            fixed(b.profit, 2),
            std::string(tierName(s.tier)),
            fixed(b.easeOfUse, 2),
            fixed(b.power, 2),
            fixed(b.price, 2),
            fixed(b.easePerThousand, 2),
            fixed(b.powerPerThousand, 2),
            fixed(b.sharePlayer, 1),
            fixed(b.unitCost, 2)};
}

std::size_t characterCount(std::string_view s) {
    std::size_t n = 0;
    while (!s.empty()) {
        s.remove_prefix(console::nextUtf8(s).second);
        ++n;
    }
    return n;
}

std::array<std::size_t, 3> tierCounts(const ClassResults& results) {
    std::array<std::size_t, 3> counts{};
    for (const Student& s : results.students) ++counts[static_cast<std::size_t>(s.tier)];
    return counts;
}

}  // namespace results
