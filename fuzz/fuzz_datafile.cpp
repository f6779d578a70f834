// The readers of "NP-DATA" on any file content: the programs' display type
// (Console::readDisplayType), the stand-ins' reading of the whole file on the real file system
// and their first value, and the hand-off record parser. No crash; the programs and the
// stand-ins read the same first value; a record that reads, written out again in the record
// form, reads again with the same fields.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/handoff.h"
#include "console/memfiles.h"
#include "console/posixfiles.h"
#include "console/screen.h"
#include "console/testing.h"
#include "finding.h"
#include "scratch.h"
#include "suite/datafile.h"

namespace {

struct DisplayType {
    std::optional<float> value;
    std::string failure;
};

DisplayType programsReading(std::string_view bytes) {
    console::MemoryFiles files;
    files.put("NP-DATA", bytes);
    console::TestBackend tb;
    console::Console con(tb.backend(), "fuzz", files.files());
    try {
        return {con.readDisplayType(), {}};
    } catch (const console::RunFailure& f) {
        return {std::nullopt, f.message};
    }
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool onlyBlanks(std::string_view bytes) {
    return bytes.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void checkFirstValue(std::string_view bytes) {
    const DisplayType prog = programsReading(bytes);
    if (!prog.value) {
        fuzz::require(prog.failure == console::kInputPastEnd && onlyBlanks(bytes),
                      "an unexpected failure reading the display type",
                      prog.failure + " for " + fuzz::escaped(bytes.substr(0, 200)));
        return;
    }
    if (bytes.size() > suite::kMaxDataBytes) return;  // the stand-ins do not read such a file
    fuzz::require(!onlyBlanks(bytes), "a display type read from a file of blanks",
                  fuzz::escaped(bytes.substr(0, 200)));
    fuzz::writeFile(fuzz::scratchDir() / "NP-DATA", bytes);
    const suite::DataFile file = suite::readDataFile(console::posixSuiteFiles(fuzz::scratchDir()));
    fuzz::require(file.state == suite::DataFile::State::Read && file.text == bytes,
                  "the stand-ins did not read a small file whole");
    const std::optional<float> suite = console::firstValue(file.text);
    fuzz::require(sameFloat(*prog.value, suite.value_or(0.0f)),
                  "the programs and the stand-ins read different first values",
                  fuzz::escaped(bytes.substr(0, 200)) + ": " + std::to_string(*prog.value) +
                      " vs " + (suite ? std::to_string(*suite) : "none"));
}

std::string recordText(const console::HandOffRecord& r) {
    std::string line;
    for (float v : {r.displayType, r.easeOfUse, r.power, r.share, r.unitCost, r.profit})
        line += console::recordNumber(v) + ",";
    return line + "\"" + console::cp437ToUtf8(r.playerName) + "\"," +
           console::recordNumber(r.closing) + "\r\n";
}

bool close(float a, float b) {
    return a == b || std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b));
}

void checkRecord(std::string_view bytes) {
    const console::HandOffReading first = console::parseHandOff(bytes);
    fuzz::require(first.record.has_value() != !first.error.empty(),
                  "a reading with both or neither of record and error");
    if (!first.record) return;
    const std::string again = recordText(*first.record);
    const console::HandOffReading second = console::parseHandOff(again);
    fuzz::require(second.record.has_value(), "a record written out again does not read",
                  fuzz::escaped(again) + ": " + second.error);
    const console::HandOffRecord& a = *first.record;
    const console::HandOffRecord& b = *second.record;
    fuzz::require(a.playerName == b.playerName && close(a.displayType, b.displayType) &&
                      close(a.easeOfUse, b.easeOfUse) && close(a.power, b.power) &&
                      close(a.share, b.share) && close(a.unitCost, b.unitCost) &&
                      close(a.profit, b.profit) && b.closing == 1.0f,
                  "a record changed on being written out and read again", fuzz::escaped(again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkFirstValue(bytes);
    checkRecord(bytes);
    return 0;
}
