// The readers of "NP-DATA" on any file content: the programs' display type
// (Console::readDisplayType on a real file), the stand-ins' first value and the hand-off
// record parser. No crash; the two first-value readers agree; a record that reads, written
// out again in the record form, reads again with the same fields.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "console/console.h"
#include "console/testing.h"
#include "finding.h"
#include "scratch.h"
#include "suite/datafile.h"
#include "suite/handoff.h"

namespace {

struct DisplayType {
    std::optional<float> value;
    std::string failure;
};

DisplayType programsReading(std::string_view bytes) {
    fuzz::writeFile(fuzz::scratchDir() / "NP-DATA", bytes);
    console::TestBackend tb;
    console::Console con(tb.backend(), "fuzz", fuzz::scratchDir());
    try {
        return {con.readDisplayType(), {}};
    } catch (const console::RunFailure& f) {
        return {std::nullopt, f.message};
    }
}

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Length of the first field as both readers delimit it.
size_t firstFieldLength(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size() && std::string_view(" \t\r\n").find(bytes[i]) != std::string_view::npos) ++i;
    size_t end = i;
    while (end < bytes.size() && std::string_view(", \r\n").find(bytes[end]) == std::string_view::npos) ++end;
    return end - i;
}

// The programs read a first field of up to 4096 characters; a longer one counts as not a
// number, even where the whole of it would read as one.
constexpr size_t kProgramsFieldCap = 4096;

void checkFirstValue(std::string_view bytes) {
    const DisplayType prog = programsReading(bytes);
    if (firstFieldLength(bytes) >= kProgramsFieldCap) return;
    const std::optional<float> suite = suite::firstValue(bytes);
    if (!prog.value) {
        fuzz::require(prog.failure == console::kInputPastEnd, "an unexpected failure reading the display type",
                      prog.failure + " for " + fuzz::escaped(bytes.substr(0, 200)));
        fuzz::require(!suite, "the stand-ins read a value where the programs find none",
                      fuzz::escaped(bytes.substr(0, 200)));
        return;
    }
    if (suite) {
        fuzz::require(sameFloat(*prog.value, *suite), "the two first-value readers disagree",
                      fuzz::escaped(bytes.substr(0, 200)) + ": " + std::to_string(*prog.value) +
                          " vs " + std::to_string(*suite));
    } else {
        fuzz::require(*prog.value == 0.0f, "a first value the stand-ins refuse reads as non-zero",
                      fuzz::escaped(bytes.substr(0, 200)));
    }
    const suite::DataFile file = suite::readDataFile(fuzz::scratchDir());
    if (bytes.size() <= suite::kMaxDataBytes) {
        fuzz::require(file.state == suite::DataFile::State::Read && file.text == bytes,
                      "the stand-ins did not read a small file whole");
    }
}

std::string recordText(const suite::HandOffRecord& r) {
    std::string line;
    for (float v : {r.displayType, r.easeOfUse, r.power, r.share, r.unitCost, r.profit})
        line += console::recordNumber(v) + ",";
    return line + "\"" + r.playerName + "\"," + console::recordNumber(r.closing) + "\r\n";
}

bool close(float a, float b) {
    return a == b || std::fabs(a - b) <= 1e-6f * std::max(std::fabs(a), std::fabs(b));
}

void checkRecord(std::string_view bytes) {
    const suite::HandOffReading first = suite::parseHandOff(bytes);
    fuzz::require(first.record.has_value() != !first.error.empty(), "a reading with both or neither of record and error");
    if (!first.record) return;
    const std::string again = recordText(*first.record);
    const suite::HandOffReading second = suite::parseHandOff(again);
    fuzz::require(second.record.has_value(), "a record written out again does not read",
                  fuzz::escaped(again) + ": " + second.error);
    const suite::HandOffRecord& a = *first.record;
    const suite::HandOffRecord& b = *second.record;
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
