// The students' completed runs as the instructor reaches them: the student folders under the
// data folder, each one's history entries, and one report or record read safely. A name from
// a request is only ever compared with the names a folder lists; what is opened is a listed
// entry, one component at a time, never following a link.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// The two files of a history entry.
inline constexpr std::string_view kReportFile = "NP-SUM";
inline constexpr std::string_view kRecordFile = "NP-DATA";
// A larger file is not a report; it is refused, never read whole.
inline constexpr size_t kMaxHistoryFileBytes = size_t{64} * 1024;

// The names of the student folders in dataDir: folders (not links) whose names do not start
// with a dot and that hold their owner file; sorted.
std::vector<std::string> studentFolders(const std::filesystem::path& dataDir);

// The names of the history entries of one student folder (a name studentFolders lists):
// folders (not links) in its "history" whose names do not start with a dot; sorted.
std::vector<std::string> historyEntries(const std::filesystem::path& dataDir,
                                        std::string_view folder);

// One file of one history entry; the names are as a request gives them. Its text, or the
// reason it is not given: a folder or entry that is not listed, a file other than the two,
// a link, anything but a plain file, or a file over kMaxHistoryFileBytes.
struct HistoryFile {
    std::optional<std::string> text;
    std::string refusal;
};
HistoryFile readHistoryFile(const std::filesystem::path& dataDir, std::string_view folder,
                            std::string_view entry, std::string_view file);

// For each student folder (as studentFolders lists them), a text that changes whenever a run
// is added to its history: the names of every entry there, hidden ones too. Entries are put in
// place whole (made under a hidden name, then renamed), so a run added changes the names; the
// files a session writes in the student's folder itself do not. Names, not times of change:
// two changes within one tick of the file system's clock leave the same time.
std::map<std::string, std::string> historyPrints(const std::filesystem::path& dataDir);

}  // namespace npserver
