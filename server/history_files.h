// The students' completed runs as the instructor reaches them: the student folders under the
// data folder, each one's history entries, and one report or record read safely. A name from
// a request is only ever compared with the names a folder lists; what is opened is a listed
// entry, one component at a time, never following a link. The folder's layout is
// console/datafolder.h's.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "console/datafolder.h"

namespace npserver {

// The two files of a history entry.
using console::datafolder::kRecordFile;
using console::datafolder::kReportFile;
// A larger file is not a report; it is refused, never read whole.
inline constexpr size_t kMaxHistoryFileBytes = size_t{64} * 1024;

// One file of one history entry; the names are as a request gives them. Its text, or the
// reason it is not given: a folder that is not a student folder (a folder, not a link, whose
// name does not start with a dot and that holds its owner file), an entry that is not one of
// its history's (a folder, not a link, whose name does not start with a dot), a file other
// than the two, a link, anything but a plain file, or a file over kMaxHistoryFileBytes.
struct HistoryFile {
    std::optional<std::string> text;
    std::string refusal;
};
HistoryFile readHistoryFile(const std::filesystem::path& dataDir, std::string_view folder,
                            std::string_view entry, std::string_view file);

// For each student folder (as readHistoryFile takes them), a text that changes whenever a run
// is added to its history: the names of every entry there, hidden ones too. Entries are put in
// place whole (made under a hidden name, then renamed), so a run added changes the names; the
// files a session writes in the student's folder itself do not. Names, not times of change:
// two changes within one tick of the file system's clock leave the same time.
std::map<std::string, std::string> historyPrints(const std::filesystem::path& dataDir);

}  // namespace npserver
