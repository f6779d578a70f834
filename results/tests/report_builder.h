// Made-up reports for the results' tests and benchmark: a run's tries are turned into the
// figures conlab would compute (unit cost, extra cost, profit, the best try) and written in
// the report's layout with the Console's masks, with the hand-off record beside it.
#pragma once

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console/numbers.h"

namespace results::testing {

struct PlannedTry {
    float ease = 0, power = 0, price = 1000;  // price in dollars
    float share = 0;                          // the concept's fraction of the market
};

struct MadeRun {
    std::string name = "CONLAB";
    std::string date = "03-14-2024", time = "10:15:00";
    std::vector<PlannedTry> tries;
};

// What conlab keeps of the best try (zeros and -1000 until a try beats that).
struct Best {
    float profit = -1000, unitCost = 0, extraCost = 0, priceThousands = 0;
    float ease = 0, power = 0, share = 0;
};

inline float unitCostOf(const PlannedTry& t) {
    const float e = t.ease, p = t.power;
    return (((5.0f * (e * e)) - (6.0f * (e * p))) + (13.0f * (p * p))) / 175.0f;
}

// $25 MM of advertising from 4.6 power per $000 on, $3 MM a prototype from the ninth.
inline float extraCostOf(const PlannedTry& t, int n) {
    float extra = 0;
    if (t.power / (t.price / 1000.0f) >= 4.6f) extra += 25;
    if (n > 8) extra += static_cast<float>(3 * n - 24);
    return extra;
}

inline float profitOf(const PlannedTry& t, int n) {
    return ((t.price / 1000.0f - unitCostOf(t)) * t.share) * 1000.0f - extraCostOf(t, n);
}

inline Best bestOf(const MadeRun& run) {
    Best b;
    for (std::size_t i = 0; i < run.tries.size(); ++i) {
        const PlannedTry& t = run.tries[i];
        const int n = static_cast<int>(i) + 1;
        const float profit = profitOf(t, n);
        if (profit > b.profit)
            b = {profit,  unitCostOf(t), extraCostOf(t, n), t.price / 1000.0f, t.ease,
                 t.power, t.share};
    }
    return b;
}

inline std::string field9(const std::string& name) {
    std::string out;
    std::size_t taken = 0, i = 0;
    while (i < name.size() && taken < 9) {
        std::size_t len = 1;
        while (i + len < name.size() && (static_cast<unsigned char>(name[i + len]) & 0xC0) == 0x80)
            ++len;
        out += name.substr(i, len);
        i += len;
        ++taken;
    }
    return out + std::string(9 - taken, ' ');
}

inline std::string reportText(const MadeRun& run) {
    using console::formatUsing;
    const std::string crlf = "\r\n";
    std::string s = "DATE = " + run.date + " TIME = " + run.time + " FOR " + run.name + crlf;
    s += crlf + "PART 1 : POSITIONING STRATEGY" + crlf + crlf;
    s += "TRY    EASE OF USE     POWER        COST       PRICE       SHARE         PROFIT" + crlf;
    s += crlf;
    for (std::size_t i = 0; i < run.tries.size(); ++i) {
        const PlannedTry& t = run.tries[i];
        const int n = static_cast<int>(i) + 1;
        s += console::plainNumber(static_cast<float>(n)) + " " + "   .   " +
             formatUsing("#.##", t.ease) + "    .     " + formatUsing("#.##", t.power) + "  .   " +
             formatUsing("$$####", unitCostOf(t) * 1000.0f) + "  .   " +
             formatUsing("$$####", t.price) + "  .  " + formatUsing("###.#_ _%", 100.0f * t.share) +
             "  . " + formatUsing("$$###.##_ _M_M", profitOf(t, n)) + crlf;
    }
    s += crlf;
    Best b = bestOf(run);
    // The competitors share what the concept leaves, in a fixed proportion.
    const float rest = b.profit > -1000 ? 1.0f - b.share : 0.0f;
    const float kybernata = rest * 0.3f, rocon = rest * 0.3f, robot = rest - kybernata - rocon;
    const float price = b.priceThousands > 0 ? b.priceThousands : 0.000001f;
    const std::string gap(29, ' ');
    s += "BEST POSITION OF " + run.name + crlf;
    s += ".                            EASE OF USE           = " + formatUsing("#.##", b.ease) +
         crlf;
    s += ".                            POWER                 = " + formatUsing("#.##", b.power) +
         crlf;
    s += ".                            EASE OF USE PER $000  = " +
         formatUsing("#.##", b.ease / price) + crlf;
    s += ".                            POWER PER $000        = " +
         formatUsing("#.##", b.power / price) + crlf;
    s += crlf + "MARKET SHARES                        LOSS OR GAIN" + crlf;
    const auto competitor = [&](const char* label, float share, float before) {
        return std::string(label) + formatUsing("##.#_ _%", 100.0f * share) + gap +
               formatUsing("+##.#_ _%", 100.0f * share - before) + crlf;
    };
    s += competitor(".    KYBERNATA ", kybernata, 24.2f);
    s += competitor(".    ROCON     ", rocon, 31.5f);
    s += ".    " + field9(run.name) + formatUsing("###.#_ _%", 100.0f * b.share) + gap +
         formatUsing("###.#_ _%", 100.0f * b.share) + crlf;
    s += competitor(".    I.ROBOT   ", robot, 44.2f);
    s += crlf + "PRICE AND COSTS FOR " + run.name + crlf;
    s += ".                           PRICE     =" +
         formatUsing("$$####.##", b.priceThousands * 1000.0f) + crlf;
    s +=
        ".                           COST      =" + formatUsing("$$####.##", b.unitCost * 1000.0f) +
        crlf;
    s += ".                           MARGIN    =" +
         formatUsing("$$####.##", (b.priceThousands - b.unitCost) * 1000.0f) + crlf;
    s += ".                           EXTRA COST=" + formatUsing("$$##_ _M_M", b.extraCost) + crlf;
    s += crlf + ".                  PROFIT FOR " + run.name + " IS" +
         formatUsing("$$###.##_ _M_M", b.profit) + crlf + crlf;
    return s;
}

// The hand-off record conlab writes for the run (display type 1).
inline std::string recordText(const MadeRun& run) {
    const Best b = bestOf(run);
    std::string s = "1," + console::recordNumber(b.ease) + "," + console::recordNumber(b.power) +
                    "," + console::recordNumber(b.share) + "," + console::recordNumber(b.unitCost) +
                    "," + console::recordNumber(b.profit) + ",\"" + run.name + "\",1\r\n";
    return s;
}

// A run as a class plays them, for the benchmarks: 1 to 50 tries with positions and prices
// spread over the map.
inline MadeRun randomRun(const std::string& name, std::mt19937& rng) {
    std::uniform_int_distribution<int> tries(1, 50);
    std::uniform_real_distribution<float> position(0.5f, 4.9f), share(0.0f, 0.8f);
    std::uniform_int_distribution<int> price(400, 1600);
    MadeRun run;
    run.name = name;
    const int n = tries(rng);
    for (int t = 0; t < n; ++t)
        run.tries.push_back(
            {position(rng), position(rng), static_cast<float>(price(rng)), share(rng)});
    return run;
}

}  // namespace results::testing
