// Student names, roster and folders. The folder name is derived from the name's key, so a
// student finds the same files at every login however they type the name; the hash keeps
// distinct keys apart. Folders made before that are found by the index of recorded names.
#include "students.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>

#include "console/datafolder.h"
#include "display_type.h"
#include "names.h"

namespace npserver {

namespace {

namespace fs = std::filesystem;

// Longer than any owner file this server writes (a name of kMaxNameBytes and its line end).
constexpr size_t kMaxOwnerBytes = 4096;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether s is well-formed UTF-8 with no control character (C0, DEL or C1).
bool isPrintableUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0;
        size_t len = 0;
        if (b < 0x80) {
            cp = b;
            len = 1;
        } else if ((b & 0xE0) == 0xC0) {
            cp = b & 0x1F;
            len = 2;
        } else if ((b & 0xF0) == 0xE0) {
            cp = b & 0x0F;
            len = 3;
        } else if ((b & 0xF8) == 0xF0) {
            cp = b & 0x07;
            len = 4;
        } else
            return false;
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            const auto c = static_cast<unsigned char>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
        i += len;
    }
    return true;
}

// FNV-1a, 64 bits: stable across builds and machines, which the folder names must be.
uint64_t nameHash(std::string_view s) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (char c : s) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

bool isFolderChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The name an owner file records: its one line without the line end; empty when there is
// no such file, or it is empty or unreadable.
std::string recordedName(const fs::path& folder) {
    const console::datafolder::SmallFile f = console::datafolder::readSmallFile(
        folder / console::datafolder::kOwnerFile, kMaxOwnerBytes);
    if (!f.content) return {};
    std::string name = *f.content;
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return cleanName(name);
}

}  // namespace

std::string cleanName(std::string_view typed) {
    while (!typed.empty() && isBlank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && isBlank(typed.back())) typed.remove_suffix(1);
    if (typed.empty() || typed.size() > kMaxNameBytes || !isPrintableUtf8(typed)) return {};
    return std::string(typed);
}

std::string hashedFolderName(std::string_view readableFrom, std::string_view hashed,
                             std::string_view fallback) {
    std::string readable;
    for (char c : readableFrom) {
        if (readable.size() == kMaxReadablePart) break;
        if (!isFolderChar(c)) continue;
        if (readable.empty() && (c == '-' || c == '_')) continue;
        readable += c;
    }
    if (readable.empty()) readable = fallback;
    static constexpr char kHex[] = "0123456789abcdef";
    const uint64_t h = nameHash(hashed);
    readable += '-';
    for (int shift = 60; shift >= 0; shift -= 4) readable += kHex[(h >> shift) & 0xF];
    return readable;
}

std::string folderNameFor(std::string_view name) { return hashedFolderName(name, nameKey(name)); }

std::optional<std::vector<std::string>> readRoster(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        std::string n = cleanName(line);
        if (!n.empty()) names.push_back(std::move(n));
    }
    return names;
}

std::string prepareFolder(const fs::path& dataDir, const std::string& folderName,
                          const std::string& name) {
    const fs::path folder = dataDir / folderName;
    std::error_code ec;
    const bool existed = fs::exists(folder, ec);
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the folder " + folder.string() + ": " + ec.message();
    // A folder this login made goes again when it cannot be finished, so none is left half-made.
    const auto failed = [&](std::string error) {
        if (!existed) fs::remove_all(folder, ec);
        return error;
    };
    const std::string recorded = recordedName(folder);
    if (!recorded.empty()) {
        if (nameKey(recorded) != nameKey(name))
            return "the folder " + folder.string() + " belongs to another name";
    } else if (std::string error = console::datafolder::replaceFile(
                   folder / console::datafolder::kOwnerFile, name + "\n", 0644);
               !error.empty()) {
        return failed(error);
    }
    const fs::path data = folder / console::datafolder::kRecordFile;
    if (!fs::exists(data, ec) || fs::file_size(data, ec) == 0) {
        // The display type the student kept, else 1: a browser shows colours.
        if (std::string error = console::datafolder::replaceFile(data, newRecordText(folder), 0644);
            !error.empty())
            return failed(error);
    }
    return {};
}

std::string prepareFolder(const fs::path& dataDir, const std::string& name) {
    return prepareFolder(dataDir, folderNameFor(name), name);
}

void StudentIndex::read(const fs::path& dataDir) {
    byKey_.clear();
    struct Found {
        fs::file_time_type made;
        StudentFolder folder;
    };
    std::map<std::string, std::vector<Found>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dataDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string folder = it->path().filename().string();
        if (folder.starts_with('.') || !it->is_directory(ec)) continue;
        std::string name = recordedName(it->path());
        if (name.empty()) continue;
        const fs::file_time_type made =
            fs::last_write_time(it->path() / console::datafolder::kOwnerFile, ec);
        const std::string key = nameKey(name);
        found[key].push_back({made, {folder, std::move(name)}});
    }
    for (auto& [key, folders] : found) {
        std::sort(folders.begin(), folders.end(), [](const Found& a, const Found& b) {
            if (a.made != b.made) return a.made < b.made;
            return a.folder.folder < b.folder.folder;
        });
        for (Found& f : folders) byKey_[key].push_back(std::move(f.folder));
    }
}

const StudentFolder* StudentIndex::find(const std::string& key) const {
    const auto it = byKey_.find(key);
    return it == byKey_.end() || it->second.empty() ? nullptr : &it->second.front();
}

void StudentIndex::add(const std::string& key, StudentFolder folder) {
    std::vector<StudentFolder>& folders = byKey_[key];
    for (const StudentFolder& f : folders)
        if (f.folder == folder.folder) return;
    folders.push_back(std::move(folder));
}

std::vector<std::vector<StudentFolder>> StudentIndex::shared() const {
    std::vector<std::vector<StudentFolder>> out;
    for (const auto& [key, folders] : byKey_)
        if (folders.size() > 1) out.push_back(folders);
    return out;
}

}  // namespace npserver
