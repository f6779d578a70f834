// The suite's files in memory: a map of names, and the faults the tests inject.
#include "console/memfiles.h"

#include <cerrno>

namespace console {

MemoryFiles& MemoryFiles::put(const std::string& name, std::string_view bytes) {
    entries[name] = Entry{FileKind::Plain, std::string(bytes)};
    return *this;
}

MemoryFiles& MemoryFiles::putKind(const std::string& name, FileKind kind) {
    entries[name] = Entry{kind, {}};
    return *this;
}

std::optional<std::string> MemoryFiles::bytes(const std::string& name) const {
    auto it = entries.find(name);
    if (it == entries.end() || it->second.kind != FileKind::Plain) return std::nullopt;
    return it->second.bytes;
}

SuiteFiles MemoryFiles::files() {
    SuiteFiles f;
    f.readStart = [this](const std::string& name, std::size_t limit) {
        if (auto e = readErrors.find(name); e != readErrors.end())
            return FileStart{{e->second, FileKind::Plain}, {}, false};
        auto it = entries.find(name);
        if (it == entries.end()) return FileStart{{ENOENT, FileKind::Plain}, {}, false};
        if (it->second.kind != FileKind::Plain) return FileStart{{0, it->second.kind}, {}, false};
        const std::string& b = it->second.bytes;
        return FileStart{{}, b.substr(0, limit), b.size() > limit};
    };
    f.replace = [this](const std::string& name, std::string_view bytes) {
        writes.push_back(name);
        if (auto e = writeFaults.find(name); e != writeFaults.end()) {
            if (e->second.after == 0) return FileProblem{e->second.err, FileKind::Plain};
            --e->second.after;
        }
        auto it = entries.find(name);
        if (it != entries.end() && it->second.kind != FileKind::Plain)
            return FileProblem{0, it->second.kind};
        put(name, bytes);
        return FileProblem{};
    };
    f.folder = [this]() { return folderName; };
    return f;
}

}  // namespace console
