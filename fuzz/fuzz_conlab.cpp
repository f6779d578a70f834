// Whole conlab runs typed by the fuzz input. The first byte chooses what "NP-DATA" holds and
// the clock second; the rest is typed. A run that reaches its quit must leave a hand-off
// record that reads and a report whose every line ends in CR LF, with one table line per
// concept, both naming the same player.
#include <cstdint>
#include <string>
#include <vector>

#include "conlab/conlab.h"
#include "console/handoff.h"
#include "finding.h"
#include "scratch.h"
#include "wholerun.h"

namespace {

constexpr const char* kDataFiles[] = {"1\r\n", "0\r\n", "1,0,0,0,0,-1000,\"OLD\",1\r\n", "2"};
constexpr size_t kReportFixedLines = 27;  // header, blank after the table, best position

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        fuzz::require(end != std::string::npos, "the report's last line has no CR LF");
        std::string line = text.substr(at, end - at);
        fuzz::require(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
                      "a report line with a stray line end", fuzz::escaped(line));
        lines.push_back(line);
        at = end + 2;
    }
    return lines;
}

void checkFiles(float displayType) {
    const std::string data = fuzz::readFile(fuzz::scratchDir() / "NP-DATA");
    const console::HandOffReading rec = console::parseHandOff(data);
    fuzz::require(rec.record.has_value(), "the hand-off record does not read",
                  rec.error + ": " + fuzz::escaped(data));
    fuzz::require(rec.record->displayType == displayType,
                  "the record's display type is not the one read");
    fuzz::require(!rec.record->playerName.empty(), "the record names no player");

    const std::vector<std::string> lines = crlfLines(fuzz::readFile(fuzz::scratchDir() / "NP-SUM"));
    fuzz::require(lines.size() >= kReportFixedLines + 1 && lines.size() <= kReportFixedLines + 50,
                  "the report has a wrong number of lines", std::to_string(lines.size()));
    fuzz::require(
        lines[0].starts_with("DATE = ") &&
            // The record's name reads back in the screen's code page; the report is UTF-8.
            lines[0].ends_with(" FOR " + console::cp437ToUtf8(rec.record->playerName)),
        "the report's header does not name the record's player", fuzz::escaped(lines[0]));
    fuzz::require(lines[2] == "PART 1 : POSITIONING STRATEGY", "the report's third line");
    const size_t tries = lines.size() - kReportFixedLines;
    for (size_t i = 1; i <= tries; ++i) {
        const std::string& row = lines[5 + i];
        fuzz::require(row.starts_with(" " + std::to_string(i) + "    .   "),
                      "a table line out of order", fuzz::escaped(row));
    }
    fuzz::require(lines[6 + tries].empty(), "no empty line after the table");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t which = data[0] % 4;
    std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    fuzz::WholeRun run = fuzz::runWhole(conlab::runConlab, "conlab", "DESIGN", kDataFiles[which],
                                        data[0] / 4 % 60, typed);
    if (run.outcome.kind == console::RunOutcome::Kind::HandOver) {
        checkFiles(which == 0 || which == 2 ? 1.0f : which == 1 ? 0.0f : 2.0f);
    } else {
        // Any other end leaves both files empty.
        fuzz::require(fuzz::readFile(fuzz::scratchDir() / "NP-DATA").empty(),
                      "NP-DATA not empty after *Break*");
        fuzz::require(fuzz::readFile(fuzz::scratchDir() / "NP-SUM").empty(),
                      "NP-SUM not empty after *Break*");
    }
    return 0;
}
