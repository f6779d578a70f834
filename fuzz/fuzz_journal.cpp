// The journal reader on any bytes: no crash, a fault or entries, and every entry it gives
// written back as a line that reads the same.
#include <cstdint>
#include <string>

#include "console/journal.h"
#include "finding.h"

using fuzz::escaped;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const console::JournalText j = console::parseJournal(text);
    if (!j.fault.empty()) return 0;
    std::string again = console::journalHeader(j.program);
    for (const console::JournalEntry& e : j.entries) again += console::journalLine(e);
    const console::JournalText back = console::parseJournal(again);
    require(back.fault.empty(), "a journal written back from its entries does not read",
            escaped(again));
    require(back.entries.size() == j.entries.size(), "the entries written back are not as many");
    for (size_t i = 0; i < j.entries.size(); ++i)
        require(console::journalLine(back.entries[i]) == console::journalLine(j.entries[i]),
                "an entry written back reads differently", console::journalLine(j.entries[i]));
    return 0;
}
