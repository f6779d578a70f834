// The analysis layout and the row of the table of tries, on the screen or in the report.
#include "conlab/layout.h"

namespace conlab {

namespace {

// The market before any concept, in percent: the base of the loss-or-gain column.
constexpr float kCurrentKybernata = 24.2f;
constexpr float kCurrentRocon = 31.5f;
constexpr float kCurrentDoduzo = 44.2f;

constexpr std::string_view kColumnGap = "                             ";  // 29 blanks

void writeCompetitorShare(Out out, std::string_view label, float share, float current) {
    const float percent = 100.0f * share;
    out.lead(label);
    out.masked("##.#_ _%", percent);
    out.text(kColumnGap);
    out.masked("+##.#_ _%", percent - current, true);
}

}  // namespace

void Out::text(std::string_view t, bool lineEnd) const {
    if (file.number == 0) {
        con.printText(t, lineEnd);
    } else {
        con.printText(file, t, lineEnd);
    }
}

void Out::number(float v, bool lineEnd) const {
    if (file.number == 0) {
        con.printNumber(v, lineEnd);
    } else {
        con.printNumber(file, v, lineEnd);
    }
}

void Out::masked(std::string_view mask, float v, bool lineEnd) const {
    if (file.number == 0) {
        con.printUsing(mask, v, lineEnd);
    } else {
        con.printUsing(file, mask, v, lineEnd);
    }
}

void Out::field(std::string_view mask, std::string_view t, bool lineEnd) const {
    if (file.number == 0) {
        con.printUsing(mask, t, lineEnd);
    } else {
        con.printUsing(file, mask, t, lineEnd);
    }
}

void Out::lead(std::string_view t, bool lineEnd) const {
    if (dotted && !t.empty() && t.front() == ' ') {
        std::string marked(t);
        marked.front() = '.';
        text(marked, lineEnd);
    } else {
        text(t, lineEnd);
    }
}

void writePositionAndShares(Out out, std::string_view title, const std::string& name,
                            const Analysis& a) {
    out.text(title);
    out.text(name, true);
    out.lead("                             EASE OF USE           = ");
    out.masked("#.##", a.plannedEaseOfUse, true);
    out.lead("                             POWER                 = ");
    out.masked("#.##", a.plannedPower, true);
    out.lead("                             EASE OF USE PER $000  = ");
    out.masked("#.##", a.easePerThousand, true);
    out.lead("                             POWER PER $000        = ");
    out.masked("#.##", a.powerPerThousand, true);
    out.text("", true);
    out.text("MARKET SHARES                        LOSS OR GAIN", true);
    writeCompetitorShare(out, "     KYBERNATA ", a.shares[kKybernata], kCurrentKybernata);
    writeCompetitorShare(out, "     ROCON     ", a.shares[kRocon], kCurrentRocon);
    // The concept had no share before, so its gain is its share.
    const float percent = 100.0f * a.shares[kPlayer];
    out.lead("     ");
    out.field("\\       \\", name);
    out.masked("###.#_ _%", percent);
    out.text(kColumnGap);
    out.masked("###.#_ _%", percent, true);
    writeCompetitorShare(out, out.dotted ? "     I.ROBOT   " : "     D,ODUZO   ", a.shares[kDoduzo],
                         kCurrentDoduzo);
}

void writePriceAndCosts(Out out, const std::string& name, const Analysis& a) {
    out.text("PRICE AND COSTS FOR ");
    out.text(name, true);
    out.lead("                            PRICE     =");
    out.masked("$$####.##", a.priceThousands * 1000.0f, true);
    out.lead("                            COST      =");
    out.masked("$$####.##", a.unitCost * 1000.0f, true);
    out.lead("                            MARGIN    =");
    out.masked("$$####.##", (a.priceThousands - a.unitCost) * 1000.0f, true);
    out.lead("                            EXTRA COST=");
    out.masked("$$##_ _M_M", a.extraCost, true);
}

void writeProfitLine(Out out, const std::string& name, float profit) {
    out.lead("                   PROFIT FOR ");
    out.text(name);
    out.text(" IS");
    out.masked("$$###.##_ _M_M", profit, true);
}

Analysis bestTryAnalysis(BestTry& best) {
    if (best.priceThousands <= 0.0f) best.priceThousands = 0.000001f;
    Analysis a;
    a.plannedEaseOfUse = best.plannedEaseOfUse;
    a.plannedPower = best.plannedPower;
    a.easePerThousand = best.easeOfUse / best.priceThousands;
    a.powerPerThousand = best.power / best.priceThousands;
    a.shares = best.shares;
    a.priceThousands = best.priceThousands;
    a.unitCost = best.unitCost;
    a.extraCost = best.extraCost;
    a.profit = best.profit;
    return a;
}

void writeTryRow(Out out, int i, const ConceptTry& t) {
    const bool dot = out.dotted;
    out.number(static_cast<float>(i));
    out.text(dot ? "   .   " : "       ");
    out.masked("#.##", t.easeOfUse);
    out.text(dot ? "    .     " : "          ");
    out.masked("#.##", t.power);
    out.text(dot ? "  .   " : "      ");
    out.masked("$$####", t.unitCost * 1000.0f);
    out.text(dot ? "  .   " : "      ");
    out.masked("$$####", t.price);
    out.text(dot ? "  .  " : "     ");
    out.masked("###.#_ _%", t.sharePercent);
    out.text(dot ? "  . " : "    ");
    out.masked("$$###.##_ _M_M", t.profit, true);
}

}  // namespace conlab
