// The report reader on any bytes: no crash; exactly one of a report or a fault; a fault names
// the file and a line that exists (0 for the whole file); a report that reads keeps its
// figures finite, its tries numbered 1 to n, and its text, CSV and HTML forms are whole (the
// HTML holds no markup from the file).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "finding.h"
#include "results/results.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const results::ReportReading r = results::parseReport(text, "NP-SUM");
    fuzz::require(r.report.has_value() != r.fault.has_value(), "one of a report or a fault",
                  fuzz::escaped(text.substr(0, 200)));
    if (r.fault) {
        const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
        fuzz::require(r.fault->file == "NP-SUM" && r.fault->line <= lines + 1,
                      "the fault names the file and a line of it", r.fault->text());
        fuzz::require(r.fault->text().rfind("NP-SUM", 0) == 0, "the fault's text", r.fault->text());
        return 0;
    }
    const results::Report& rep = *r.report;
    fuzz::require(!rep.tries.empty() && rep.tries.size() <= 50, "1 to 50 tries");
    for (size_t i = 0; i < rep.tries.size(); ++i) {
        const results::Try& t = rep.tries[i];
        fuzz::require(t.number == static_cast<int>(i) + 1, "tries numbered in order");
        for (double v : {t.easeOfUse, t.power, t.unitCost, t.price, t.sharePercent, t.profit})
            fuzz::require(std::isfinite(v), "finite figures");
    }
    fuzz::require(std::isfinite(rep.best.profit) && rep.best.name == rep.name, "the best position");
    results::ClassResults c;
    results::Student s;
    s.name = rep.name;
    s.runs.push_back({"NP-SUM", "", rep, std::nullopt});
    s.bestProfit = rep.best.profit;
    s.tier = results::tierFor(s.bestProfit);
    c.students.push_back(s);
    const std::string table = results::textTable(c);
    fuzz::require(table.find(rep.name.substr(0, 10)) != std::string::npos, "the table names him");
    const std::string csv = results::csv(c);
    fuzz::require(csv.ends_with("\r\n"), "CSV rows end in CR LF");
    const std::string page = results::htmlPage(c, rep.name);
    fuzz::require(page.find("<script") == std::string::npos, "no markup from the file");
    return 0;
}
