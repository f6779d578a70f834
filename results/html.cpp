// The class's results as one self-contained HTML page: the table, the tiers, the spread of
// best profits and the perceptual map, drawn as inline SVG. No script, nothing fetched.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "results/cells.h"
#include "results/results.h"

namespace results {

namespace {

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The perceptual map is the game's 80 by 25 character screen, one cell 10 by 20 units.
constexpr int kCellWidth = 10;
constexpr int kCellHeight = 20;
constexpr int kMapColumns = 80;
constexpr int kMapRows = 25;

// The scales of the game's map: D,ODUZO's ease of use and KYBERNATA's power per $000.
constexpr float kEaseScale = 5.0f;
constexpr float kPowerScale = 5.0f;

struct Cell {
    int row;
    int column;
};

// The cell the game prints a product's label at, from its positions per $000: rows 2 (most
// power) to 22, columns 1 (no ease of use) to 63; halves are rounded away from zero.
Cell mapCell(float easePerK, float powerPerK) {
    const float r = std::round((kPowerScale - powerPerK) / kPowerScale * 20.0f) + 2.0f;
    const float c = std::round(easePerK / kEaseScale * 62.0f) + 1.0f;
    // A damaged figure must not put a point off the screen.
    const auto clamp = [](float v, int hi) {
        return std::isfinite(v) ? static_cast<int>(std::clamp(v, 1.0f, static_cast<float>(hi))) : 1;
    };
    return {clamp(r, kMapRows), clamp(c, kMapColumns)};
}

double cellX(int column) { return (column - 1) * kCellWidth; }
double cellY(int row) { return (row - 1) * kCellHeight; }

// Text placed in the grid as the game prints it, from the cell's left edge.
std::string gridText(int row, int column, std::string_view text, std::string_view cls) {
    return "<text class=\"" + std::string(cls) + "\" x=\"" + num(cellX(column)) + "\" y=\"" +
           num(cellY(row) + kCellHeight * 0.75) + "\">" + escapeHtml(text) + "</text>\n";
}

std::string point(Cell cell, std::string_view cls, std::string_view title) {
    return "<circle class=\"" + std::string(cls) + "\" data-row=\"" + std::to_string(cell.row) +
           "\" data-column=\"" + std::to_string(cell.column) + "\" cx=\"" +
           num(cellX(cell.column) + kCellWidth / 2.0) + "\" cy=\"" +
           num(cellY(cell.row) + kCellHeight / 2.0) + "\" r=\"4\"><title>" + escapeHtml(title) +
           "</title></circle>\n";
}

struct Competitor {
    std::string_view name;
    float ease, power;
};
constexpr Competitor kCompetitors[] = {
    {"KYBERNATA", 1.0f, 5.0f}, {"ROCON", 2.0f, 4.6f}, {"D,ODUZO", 5.0f, 1.0f}};

std::string label(std::string_view name, double ease, double power) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " (%.1f,%.1f)", ease, power);
    return std::string(name) + buf;
}

// Best profits fall into bins of $25 MM from -$100 MM to $250 MM, and one bin on each side
// for the rest.
constexpr double kBinWidth = 25;
constexpr double kLowest = -100;
constexpr int kInnerBins = 14;

int binOf(double profit) {
    if (profit < kLowest) return 0;
    const double k = std::floor((profit - kLowest) / kBinWidth);
    return k >= kInnerBins ? kInnerBins + 1 : static_cast<int>(k) + 1;
}

std::string binLabel(int bin) {
    const auto money = [](double v) {
        return (v < 0 ? "-$" : "$") + std::to_string(static_cast<int>(std::abs(v)));
    };
    if (bin == 0) return "under " + money(kLowest) + " MM";
    if (bin == kInnerBins + 1) return money(kLowest + kInnerBins * kBinWidth) + " MM and more";
    const double lo = kLowest + (bin - 1) * kBinWidth;
    return money(lo) + " to under " + money(lo + kBinWidth) + " MM";
}

}  // namespace

std::string htmlTable(const ClassResults& results) {
    std::string out = "<table class=\"results\">\n<thead><tr>";
    for (std::string_view h : kHeadings) out += "<th>" + escapeHtml(h) + "</th>";
    out += "</tr></thead>\n<tbody>\n";
    for (const Student& s : results.students) {
        const auto cells = displayCells(s);
        out += "<tr class=\"tier-" +
               std::string(s.tier == Tier::Below ? "below" : tierName(s.tier)) + "\">";
        for (std::size_t c = 0; c < kColumns; ++c)
            out += std::string(kNumeric[c] ? "<td class=\"number\">" : "<td>") +
                   escapeHtml(cells[c]) + "</td>";
        out += "</tr>\n";
    }
    out += "</tbody>\n</table>\n";
    return out;
}

std::string profitChartSvg(const ClassResults& results) {
    constexpr int kBins = kInnerBins + 2;
    constexpr double kBarWidth = 40, kLeft = 40, kTop = 30, kHeight = 200;
    std::array<int, kBins> counts{};
    std::array<std::vector<const Student*>, kBins> inBin{};
    for (const Student& s : results.students) {
        ++counts[static_cast<std::size_t>(binOf(s.bestProfit))];
        inBin[static_cast<std::size_t>(binOf(s.bestProfit))].push_back(&s);
    }
    const int most = std::max(1, *std::max_element(counts.begin(), counts.end()));
    const double width = kLeft + kBins * kBarWidth + 20;
    std::string out =
        "<svg class=\"profit-chart\" xmlns=\"http://www.w3.org/2000/svg\" "
        "viewBox=\"0 0 " +
        num(width) + " " + num(kTop + kHeight + 60) +
        "\" role=\"img\" aria-label=\"Best profits of the class\">\n";
    out += "<title>Best profits of the class, students per $25 MM</title>\n";
    const double base = kTop + kHeight;
    for (int b = 0; b < kBins; ++b) {
        const int n = counts[static_cast<std::size_t>(b)];
        const double h = kHeight * n / most;
        const double x = kLeft + b * kBarWidth;
        out += "<rect class=\"bar\" data-count=\"" + std::to_string(n) + "\" x=\"" + num(x + 2) +
               "\" y=\"" + num(base - h) + "\" width=\"" + num(kBarWidth - 4) + "\" height=\"" +
               num(h) + "\"><title>" + escapeHtml(binLabel(b)) + ": " + std::to_string(n) +
               (n == 1 ? " student" : " students") + "</title></rect>\n";
        // Each student of the bin is a point of its own, stacked up the bar.
        for (std::size_t i = 0; i < inBin[static_cast<std::size_t>(b)].size(); ++i) {
            const Student& st = *inBin[static_cast<std::size_t>(b)][i];
            const double unit = h / n;
            char profit[32];
            std::snprintf(profit, sizeof profit, st.bestProfit < 0 ? ": -$%.2f MM" : ": $%.2f MM",
                          std::abs(st.bestProfit));
            out += "<circle class=\"student-point\" cx=\"" + num(x + kBarWidth / 2) + "\" cy=\"" +
                   num(base - (static_cast<double>(i) + 0.5) * unit) + "\" r=\"" +
                   num(std::min(4.0, unit / 2)) + "\"><title>" + escapeHtml(st.name) + profit +
                   "</title></circle>\n";
        }
        if (n > 0)
            out += "<text class=\"count\" x=\"" + num(x + kBarWidth / 2) + "\" y=\"" +
                   num(base - h - 4) + "\">" + std::to_string(n) + "</text>\n";
    }
    out += "<line class=\"axis\" x1=\"" + num(kLeft) + "\" y1=\"" + num(base) + "\" x2=\"" +
           num(kLeft + kBins * kBarWidth) + "\" y2=\"" + num(base) + "\"/>\n";
    // Edges of the inner bins, every $50 MM.
    for (int b = 1; b <= kInnerBins + 1; b += 2) {
        const double edge = kLowest + (b - 1) * kBinWidth;
        out += "<text class=\"tick\" x=\"" + num(kLeft + b * kBarWidth) + "\" y=\"" +
               num(base + 16) + "\">" + (edge < 0 ? "-" : "") +
               std::to_string(static_cast<int>(std::abs(edge))) + "</text>\n";
    }
    out += "<text class=\"axis-label\" x=\"" + num(kLeft + kBins * kBarWidth / 2) + "\" y=\"" +
           num(base + 40) + "\">best profit ($MM)</text>\n";
    for (const auto& [profit, name] : {std::pair{100.0, "confidence"}, {150.0, "incentive"}}) {
        const double x = kLeft + (1 + (profit - kLowest) / kBinWidth) * kBarWidth;
        out += "<line class=\"threshold\" data-profit=\"" + num(profit) + "\" x1=\"" + num(x) +
               "\" y1=\"" + num(kTop - 10) + "\" x2=\"" + num(x) + "\" y2=\"" + num(base) +
               // The two labels stand on either side of their lines, clear of each other.
               "\"/>\n<text class=\"threshold-label\"" +
               (profit < 125 ? " text-anchor=\"end\" x=\"" + num(x - 3) : " x=\"" + num(x + 3)) +
               "\" y=\"" + num(kTop - 14) + "\">$" + std::to_string(static_cast<int>(profit)) +
               " MM " + name + "</text>\n";
    }
    out += "</svg>\n";
    return out;
}

std::string mapSvg(const ClassResults& results) {
    std::string out =
        "<svg class=\"perceptual-map\" xmlns=\"http://www.w3.org/2000/svg\" "
        "viewBox=\"0 0 " +
        std::to_string(kMapColumns * kCellWidth) + " " + std::to_string(kMapRows * kCellHeight) +
        "\" role=\"img\" aria-label=\"Perceptual map\">\n";
    out +=
        "<title>Perceptual map: each student's best position and the three competitors</title>\n";
    out += gridText(1, 1, "POWERFUL/$000", "axis-label");
    const double axisX = cellX(1) + kCellWidth / 2.0;
    const double axisY = cellY(22) + kCellHeight / 2.0;
    out += "<line class=\"axis\" x1=\"" + num(axisX) + "\" y1=\"" + num(cellY(2)) + "\" x2=\"" +
           num(axisX) + "\" y2=\"" + num(axisY) + "\"/>\n";
    out += "<line class=\"axis\" x1=\"" + num(axisX) + "\" y1=\"" + num(axisY) + "\" x2=\"" +
           num(cellX(63)) + "\" y2=\"" + num(axisY) + "\"/>\n";
    out += gridText(22, 63, "EASE OF USE/$000", "axis-label");
    for (const Competitor& c : kCompetitors) {
        const Cell cell = mapCell(c.ease, c.power);
        const std::string text =
            label(c.name, static_cast<double>(c.ease), static_cast<double>(c.power));
        out += point(cell, "competitor-point", text);
        out += gridText(cell.row, cell.column + 1, text, "competitor-label");
    }
    for (const Student& s : results.students) {
        const BestPosition& b = s.runs[s.bestRun].report.best;
        const Cell cell =
            mapCell(static_cast<float>(b.easePerThousand), static_cast<float>(b.powerPerThousand));
        out += point(cell, "student-point", label(s.name, b.easePerThousand, b.powerPerThousand));
    }
    out += "</svg>\n";
    return out;
}

std::string htmlPage(const ClassResults& results, std::string_view title) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
        "style-src 'unsafe-inline'\">\n<title>" +
        escapeHtml(title) +
        "</title>\n<style>\n"
        "body{font-family:sans-serif;margin:2em;color:#222}\n"
        "table.results{border-collapse:collapse}\n"
        "table.results th,table.results td{border:1px solid #bbb;padding:.2em .5em}\n"
        "td.number{text-align:right;white-space:nowrap}\n"
        "tr.tier-incentive td{background:#e3f4e3}\ntr.tier-confidence td{background:#eef4fb}\n"
        "svg{max-width:100%;height:auto;display:block;margin:1em 0}\n"
        ".bar{fill:#5b8ec9}.threshold{stroke:#c33;stroke-dasharray:4 3}\n"
        ".axis{stroke:#222}.tick,.count,.axis-label{font-size:12px;text-anchor:middle}\n"
        ".threshold-label{font-size:12px;fill:#c33}\n"
        ".perceptual-map text{font-family:monospace;font-size:14px;text-anchor:start}\n"
        ".student-point{fill:#2a7}.competitor-point{fill:#c33}\n"
        "</style>\n</head>\n<body>\n<h1>" +
        escapeHtml(title) + "</h1>\n";
    out += htmlTable(results);
    out += "<h2>Students by tier</h2>\n<ul class=\"tiers\">\n";
    const auto counts = tierCounts(results);
    for (const TierLine& t : kTierLines)
        out += "<li>" + escapeHtml(tierName(t.tier)) +
               (t.reach.empty() ? "" : " (" + escapeHtml(t.reach) + ")") + ": " +
               std::to_string(counts[static_cast<std::size_t>(t.tier)]) + "</li>\n";
    out += "</ul>\n<h2>Best profits</h2>\n" + profitChartSvg(results);
    out += "<h2>Perceptual map of the best positions</h2>\n" + mapSvg(results);
    if (!results.skipped.empty()) {
        out += "<h2>Skipped files</h2>\n<ul class=\"skipped\">\n";
        for (const Fault& f : results.skipped) out += "<li>" + escapeHtml(f.text()) + "</li>\n";
        out += "</ul>\n";
    }
    out += "</body>\n</html>\n";
    return out;
}

std::string escapeHtml(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace results
