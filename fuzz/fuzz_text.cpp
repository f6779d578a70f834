// The text reader on any line, against the rules of a text answer: leading blanks and tabs
// skipped; a quoted answer runs to the next quote and only blanks may follow it; otherwise it
// runs to the end, loses its trailing blanks, and a comma in it refuses it.
#include <cstdint>
#include <optional>
#include <string>

#include "console/numbers.h"
#include "finding.h"

namespace {

// The expected answer; nullopt when it must be refused. Tabs after a closing quote are left
// open (either reading is defensible), reported as "unknown".
struct Expected {
    bool known = true;
    std::optional<std::string> text;
};

Expected expectedAnswer(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string_view s = line.substr(i);
    if (!s.empty() && s[0] == '"') {
        const size_t close = s.find('"', 1);
        if (close == std::string_view::npos) return {true, std::string(s.substr(1))};
        std::string_view after = s.substr(close + 1);
        bool blanks = true, tabs = false;
        for (char c : after) {
            if (c == '\t')
                tabs = true;
            else if (c != ' ')
                blanks = false;
        }
        if (!blanks) return {true, std::nullopt};
        if (tabs) return {false, std::nullopt};
        return {true, std::string(s.substr(1, close - 1))};
    }
    if (s.find(',') != std::string_view::npos) return {true, std::nullopt};
    size_t end = s.size();
    while (end > 0 && s[end - 1] == ' ') --end;
    return {true, std::string(s.substr(0, end))};
}

std::string describe(const std::optional<std::string>& t) {
    return t ? "\"" + fuzz::escaped(*t) + "\"" : std::string("refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);
    const std::optional<std::string> got = console::parseTextAnswer(line);
    const Expected want = expectedAnswer(line);
    if (want.known) {
        fuzz::require(
            got == want.text, "the text answer differs from its rules",
            fuzz::escaped(line) + " -> " + describe(got) + ", expected " + describe(want.text));
    }
    if (got) fuzz::require(got->size() <= line.size(), "a text answer longer than its line");
    return 0;
}
