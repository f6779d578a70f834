// The class's results as a text table for the terminal and as CSV for a gradebook.
#include <algorithm>

#include "results/cells.h"
#include "results/results.h"

namespace results {

namespace {

// Names are cut in the text table only, so one long name does not widen every row.
constexpr std::size_t kMaxNameColumn = 40;

std::string cutName(const std::string& name) {
    if (characterCount(name) <= kMaxNameColumn) return name;
    std::string out;
    std::string_view rest = name;
    for (std::size_t n = 0; n + 1 < kMaxNameColumn; ++n) {
        std::size_t len = 1;
        while (len < rest.size() && (static_cast<unsigned char>(rest[len]) & 0xC0) == 0x80) ++len;
        out += rest.substr(0, len);
        rest.remove_prefix(len);
    }
    return out + "\xE2\x80\xA6";  // an ellipsis
}

void pad(std::string& line, const std::string& cell, std::size_t width, bool right) {
    const std::string blanks(width - characterCount(cell), ' ');
    line += right ? blanks + cell : cell + blanks;
}

// A spreadsheet takes a cell that begins with one of these as a formula; a leading
// apostrophe keeps it text.
std::string spreadsheetSafe(const std::string& cell) {
    if (!cell.empty() && std::string_view("=+-@\t\r").find(cell[0]) != std::string_view::npos)
        return "'" + cell;
    return cell;
}

std::string csvField(const std::string& cell) {
    if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string textTable(const ClassResults& results) {
    std::vector<std::array<std::string, kColumns>> rows;
    std::array<std::string, kColumns> heading;
    std::copy(kHeadings.begin(), kHeadings.end(), heading.begin());
    rows.push_back(heading);
    for (const Student& s : results.students) {
        rows.push_back(displayCells(s));
        rows.back()[0] = cutName(rows.back()[0]);
    }
    std::array<std::size_t, kColumns> width{};
    for (const auto& row : rows)
        for (std::size_t c = 0; c < kColumns; ++c)
            width[c] = std::max(width[c], characterCount(row[c]));
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < kColumns; ++c) {
            if (c > 0) line += "  ";
            pad(line, row[c], width[c], kNumeric[c]);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    if (results.students.empty()) out += "(no run could be read)\n";
    out += "\nStudents by tier:\n";
    const auto counts = tierCounts(results);
    for (const TierLine& t : kTierLines) {
        std::string label = "  " + std::string(tierName(t.tier));
        if (!t.reach.empty()) label += " (" + std::string(t.reach) + ")";
        label.resize(std::max<std::size_t>(label.size(), 40), ' ');
        out += label + std::to_string(counts[static_cast<std::size_t>(t.tier)]) + "\n";
    }
    if (!results.skipped.empty()) {
        out += "\nSkipped files (" + std::to_string(results.skipped.size()) + "):\n";
        for (const Fault& f : results.skipped) out += "  " + f.text() + "\n";
    }
    return out;
}

std::string csv(const ClassResults& results) {
    static constexpr std::array<std::string_view, kColumns> kCsvHeadings = {
        "Student",     "Runs",         "Tries per run", "Best profit ($MM)", "Tier",
        "Ease of use", "Power",        "Price ($)",     "Ease of use/$000",  "Power/$000",
        "Share (%)",   "Unit cost ($)"};
    std::string out;
    for (std::size_t c = 0; c < kColumns; ++c) {
        if (c > 0) out += ',';
        out += csvField(std::string(kCsvHeadings[c]));
    }
    out += ",Folder\r\n";
    for (const Student& s : results.students) {
        const auto cells = plainCells(s);
        for (std::size_t c = 0; c < kColumns; ++c) {
            if (c > 0) out += ',';
            out += csvField(c == 0 ? spreadsheetSafe(cells[c]) : cells[c]);
        }
        out += ',';
        out += csvField(spreadsheetSafe(s.folder));
        out += "\r\n";
    }
    return out;
}

}  // namespace results
