// Students: the names they log in with, the roster, the folder each one's files live in, and
// the index that finds a student's folder by the key of their name.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// Longest name (in bytes, after trimming) a student may log in with.
inline constexpr size_t kMaxNameBytes = 512;
// Longest readable part of a folder name; the hash after it makes the name unique.
inline constexpr size_t kMaxReadablePart = 24;

// The name as the student means it: surrounding blanks removed. Empty when it cannot be a
// name (empty, too long, not UTF-8, or holding a control character).
std::string cleanName(std::string_view typed);

// A folder name made by the server: the letters, digits, '-' and '_' of readableFrom (at most
// kMaxReadablePart of them, never starting with '-' or '_'; fallback when there are none),
// then '-' and 16 hex digits of the FNV-1a hash of hashed. Never empty, never "." or "..",
// never a leading dot, never a '/'.
std::string hashedFolderName(std::string_view readableFrom, std::string_view hashed,
                             std::string_view fallback = "student");

// The folder of a new student with this name: hashedFolderName of the name and of its key
// (names.h); names with one key ("Eve Tabs", "eve  tabs") get one folder, other keys other
// ones.
std::string folderNameFor(std::string_view name);

// The names of a roster file, one a line, cleaned as at login; blank lines are skipped.
// Empty optional when the file cannot be read.
std::optional<std::vector<std::string>> readRoster(const std::filesystem::path& file);

// Makes the student's folder `folder` under dataDir when missing, with the hand-off record
// holding display type 1, and records the name in its owner file (console/datafolder.h),
// written whole; an existing folder keeps its files. A half-made folder (no owner file, or an
// empty one, as a full disk leaves) is finished. Returns an error text, empty when the folder
// is ready; a folder this call made is removed again when it cannot be finished. A folder that
// records a name of another key is refused, so two students never share one even if their
// hashes met.
std::string prepareFolder(const std::filesystem::path& dataDir, const std::string& folder,
                          const std::string& name);
// The same for a new student's folder, folderNameFor(name).
std::string prepareFolder(const std::filesystem::path& dataDir, const std::string& name);

// One student's folder and the name its owner file records.
struct StudentFolder {
    std::string folder, name;
};

// The students' folders of a data folder by the key of their recorded names. Folders made
// before names were compared by key may share a key; all are kept, and a login goes to the
// first: the one whose owner file is oldest, then by folder name.
class StudentIndex {
  public:
    // Reads every folder of dataDir whose name has no leading dot and whose owner file
    // records a name.
    void read(const std::filesystem::path& dataDir);
    // The folder a student with this key logs in to; nullptr when none.
    const StudentFolder* find(const std::string& key) const;
    // A folder just made for this key (it becomes the key's first only when it had none).
    void add(const std::string& key, StudentFolder folder);
    // The keys with more than one folder: each group as it is ordered for logins.
    std::vector<std::vector<StudentFolder>> shared() const;
    // Every key with its folders.
    const std::map<std::string, std::vector<StudentFolder>>& all() const { return byKey_; }

  private:
    std::map<std::string, std::vector<StudentFolder>> byKey_;
};

}  // namespace npserver
