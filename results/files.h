// Reading the small files of a student's folder without following links or waiting on pipes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "console/handoff.h"

namespace results {

struct SmallFile {
    std::optional<std::string> content;
    std::string fault;  // what was expected of the file when it could not be read
};

// The whole content of a plain file of at most limit bytes. A link, pipe, device or folder
// is refused without being followed or waited on; a larger file is refused without being
// read whole.
SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace results

namespace results {

struct Report;

// Why the hand-off record kept beside a report does not describe the report's best position
// (its profit, unit cost, share or name); empty when it does.
std::string recordDisagreement(const Report& report, const console::HandOffRecord& record);

}  // namespace results
