// What the results read beside a report: whether the hand-off record kept with it agrees.
// The small files themselves are read by the data folder's reader (console/datafolder.h).
#pragma once

#include <string>

#include "console/handoff.h"

namespace results {

struct Report;

// Why the hand-off record kept beside a report does not describe the report's best position
// (its profit, unit cost, share or name); empty when it does.
std::string recordDisagreement(const Report& report, const console::HandOffRecord& record);

}  // namespace results
