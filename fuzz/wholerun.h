// A whole in-process run driven by fuzz bytes: the bytes become what the student types, the
// run goes on the test backend's virtual clock, and it may end only when the typing runs out
// ("*Break*") or in the hand-over to the next program.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/guard.h"
#include "console/testing.h"

namespace fuzz {

// Queues the keys for the bytes: '\n' is Enter, and a few control bytes stand for the
// editing keys (Backspace, Delete, Esc, Tab, the cursor keys, End, Ctrl-E, Insert and a key
// the editor refuses); every other byte is typed as that character.
void typeBytes(console::TestBackend& tb, std::string_view bytes);

struct WholeRun {
    console::RunOutcome outcome;
    size_t prompts = 0;
};

// Runs body in the scratch directory with "NP-DATA" holding displayType; reports a finding
// for any end but the two allowed ones and for a hand-over to another program than next.
WholeRun runWhole(const console::ProgramBody& body, const char* name, const char* next,
                  std::string_view displayType, int second, std::string_view typed);

}  // namespace fuzz
