// Keeping a student's display type beside their record, and putting it back.
#include "display_type.h"

#include <system_error>

#include "console/datafolder.h"
#include "console/handoff.h"

namespace npserver {

namespace fs = std::filesystem;

namespace {

// As the suite reads NP-DATA: far more than a hand-off record needs.
constexpr size_t kMaxRecordBytes = 4096;
constexpr size_t kMaxKeptBytes = 16;

std::string keptText(int type) { return std::to_string(type) + "\n"; }

fs::path recordOf(const fs::path& folder) {
    return folder / std::string(console::datafolder::kRecordFile);
}

fs::path keptOf(const fs::path& folder) {
    return folder / std::string(console::datafolder::kDisplayTypeFile);
}

}  // namespace

std::optional<int> recordDisplayType(std::string_view npData) {
    const std::optional<float> v = console::firstValue(npData);
    if (v == 0.0f) return 0;
    if (v == 1.0f) return 1;
    return {};
}

bool isBlankRecord(std::string_view npData) {
    return npData.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::optional<int> keptDisplayType(const fs::path& folder) {
    const console::datafolder::SmallFile f =
        console::datafolder::readSmallFile(keptOf(folder), kMaxKeptBytes);
    if (f.content == keptText(0)) return 0;
    if (f.content == keptText(1)) return 1;
    return {};
}

std::string keepDisplayType(const fs::path& folder) {
    const console::datafolder::SmallFile record =
        console::datafolder::readSmallFile(recordOf(folder), kMaxRecordBytes);
    if (!record.content) return {};
    const std::optional<int> type = recordDisplayType(*record.content);
    if (!type || keptDisplayType(folder) == type) return {};
    return console::datafolder::replaceFile(keptOf(folder), keptText(*type), 0644);
}

std::string newRecordText(const fs::path& folder) {
    return std::to_string(keptDisplayType(folder).value_or(1)) + "\r\n";
}

std::string restoreDisplayType(const fs::path& folder) {
    const std::optional<int> kept = keptDisplayType(folder);
    if (!kept) return {};
    const fs::path record = recordOf(folder);
    std::error_code ec;
    if (fs::symlink_status(record, ec).type() != fs::file_type::not_found) {
        // A file that cannot be read whole (a link, a folder, one too large) is not blank.
        const console::datafolder::SmallFile f =
            console::datafolder::readSmallFile(record, kMaxRecordBytes);
        if (!f.content || !isBlankRecord(*f.content)) return {};
    }
    return console::datafolder::replaceFile(record, std::to_string(*kept) + "\r\n", 0644);
}

}  // namespace npserver
