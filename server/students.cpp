// Student names, roster and folders. The folder name is derived from the name alone, so a
// student finds the same files at every login; the hash keeps distinct names apart.
#include "students.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <system_error>

#include "console/datafolder.h"

namespace npserver {

namespace {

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

}  // namespace

std::string cleanName(std::string_view typed) {
    while (!typed.empty() && isBlank(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && isBlank(typed.back())) typed.remove_suffix(1);
    if (typed.empty() || typed.size() > kMaxNameBytes || !isPrintableUtf8(typed)) return {};
    return std::string(typed);
}

std::string folderNameFor(std::string_view name) {
    std::string readable;
    for (char c : name) {
        if (readable.size() == kMaxReadablePart) break;
        if (!isFolderChar(c)) continue;
        if (readable.empty() && (c == '-' || c == '_')) continue;
        readable += c;
    }
    if (readable.empty()) readable = "student";
    static constexpr char kHex[] = "0123456789abcdef";
    const uint64_t h = nameHash(name);
    readable += '-';
    for (int shift = 60; shift >= 0; shift -= 4) readable += kHex[(h >> shift) & 0xF];
    return readable;
}

std::optional<std::vector<std::string>> readRoster(const std::filesystem::path& file) {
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

std::string prepareFolder(const std::filesystem::path& dataDir, const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path folder = dataDir / folderNameFor(name);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot make the folder " + folder.string() + ": " + ec.message();
    const fs::path owner = folder / console::datafolder::kOwnerFile;
    if (fs::exists(owner)) {
        std::ifstream in(owner, std::ios::binary);
        std::stringstream held;
        held << in.rdbuf();
        if (held.str() != name + "\n")
            return "the folder " + folder.string() + " belongs to another name";
    } else {
        std::ofstream out(owner, std::ios::binary);
        out << name << '\n';
        if (!out) return "cannot write " + owner.string();
    }
    const fs::path data = folder / console::datafolder::kRecordFile;
    if (!fs::exists(data)) {
        // Display type 1: a browser shows colours.
        std::ofstream out(data, std::ios::binary);
        out << "1\r\n";
        if (!out) return "cannot write " + data.string();
    }
    return {};
}

}  // namespace npserver
