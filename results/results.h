// The class's results: the reports conlab leaves ("NP-SUM") and its hand-off records
// ("NP-DATA"), read back line by line against the report's layout, gathered per student,
// and written as a text table, CSV for a gradebook and a self-contained HTML page.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/handoff.h"

namespace results {

// Where the completed runs are kept (the student's folders, their owner files, histories and
// entries) is the data folder's layout, named in console/datafolder.h.

// A file larger than this is not a report (the longest, 50 tries and a long name, is a few
// kilobytes); it is named as too large and never read whole.
inline constexpr std::size_t kMaxReportBytes = std::size_t{64} * 1024;

// One line of the report's table of tries, with the figures as printed.
struct Try {
    int number = 0;
    double easeOfUse = 0, power = 0;  // as "#.##"
    double unitCost = 0;              // dollars, "$$####"
    double price = 0;                 // dollars, "$$####"
    double sharePercent = 0;          // "###.#"
    double profit = 0;                // $MM, "$$###.##"
};

// The best-position block, with the figures as printed.
struct BestPosition {
    std::string name;                 // line 1, UTF-8
    double easeOfUse = 0, power = 0;  // planned values
    double easePerThousand = 0, powerPerThousand = 0;
    double shareKybernata = 0, shareRocon = 0, sharePlayer = 0, shareRobot = 0;  // percent
    double price = 0, unitCost = 0, margin = 0;                                  // dollars
    double extraCost = 0;                                                        // $MM
    double profit = 0;                                                           // $MM
};

// One report read whole and checked.
struct Report {
    std::string date;  // "mm-dd-yyyy" as in the header
    std::string time;  // "hh:mm:ss"
    std::string name;  // the player's name, UTF-8
    std::vector<Try> tries;
    BestPosition best;
};

// A file that is not a sound report: which file, which line (1-based; 0 for the file as a
// whole), and what was expected there.
struct Fault {
    std::string file;
    std::size_t line = 0;
    std::string expected;
    std::string text() const;  // "FILE, line N: expected ..." (or "FILE: ..." for line 0)
};

struct ReportReading {
    std::optional<Report> report;
    std::optional<Fault> fault;
};

// Reads the text of a report; file names it in the fault.
ReportReading parseReport(std::string_view text, const std::string& file);

// Reads a report file safely: a plain file only (a link, pipe, device or folder is a fault,
// never followed or waited on), at most kMaxReportBytes.
ReportReading readReportFile(const std::filesystem::path& path);

// The tier the best profit reaches under the bonus scheme of the instruction screens.
enum class Tier { Below, Confidence, Incentive };  // < $100 MM, >= $100 MM, >= $150 MM
Tier tierFor(double profitMM);
std::string_view tierName(Tier tier);  // "below $100 MM", "confidence", "incentive"

// One completed run: its report, and its hand-off record when one was kept beside it.
struct Run {
    std::string source;  // the report's path, as given or found
    std::string entry;   // the history entry's folder name; empty for a loose report
    Report report;
    std::optional<console::HandOffRecord> record;
};

struct Student {
    std::string name;         // UTF-8
    std::string folder;       // the folder's name under the server's data folder; empty otherwise
    std::vector<Run> runs;    // oldest first
    std::size_t bestRun = 0;  // index into runs of the run with the best profit
    double bestProfit = 0;
    Tier tier = Tier::Below;
};

struct ClassResults {
    std::vector<Student> students;  // ordered by name
    std::vector<Fault> skipped;     // damaged or foreign files, each with its first fault
};

// Gathers the results from the given paths: the server's data folder (a folder of student
// folders, each with its history), one student's folder, a history entry, or report files.
ClassResults gather(const std::vector<std::filesystem::path>& paths);

// The class's results as text (a table, one row per student, then the tiers), as CSV (a
// header row, then one row per student; UTF-8) and as one self-contained HTML page with the
// two charts as SVG (the distribution of best profits, and the perceptual map of every
// student's best position beside the three competitors).
std::string textTable(const ClassResults& results);
std::string csv(const ClassResults& results);
std::string htmlPage(const ClassResults& results, std::string_view title);
// The two charts and the table alone, for a page that adds its own around them.
std::string profitChartSvg(const ClassResults& results);
std::string mapSvg(const ClassResults& results);
std::string htmlTable(const ClassResults& results);

// The text with &, <, >, " and ' written as character references, safe in HTML and SVG text
// and in quoted attribute values.
std::string escapeHtml(std::string_view text);

}  // namespace results
