// Scratch folders and whole-file reads and writes.
#include "tests/support/scratch.h"

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const fs::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::vector<std::string> readLines(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

fs::path memoryBase() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
}

ScratchDir::ScratchDir(std::string_view prefix, const fs::path& base) {
    std::string pattern =
        ((base.empty() ? fs::temp_directory_path() : base) / prefix).string() + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void ScratchDir::write(const fs::path& name, std::string_view bytes) const {
    writeFile(path_ / name, bytes);
}

std::string ScratchDir::read(const fs::path& name) const { return readFile(path_ / name); }

std::optional<std::string> ScratchDir::readIfThere(const fs::path& name) const {
    if (!exists(name)) return std::nullopt;
    return read(name);
}

bool ScratchDir::exists(const fs::path& name) const {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path_ / name, ec));
}

fs::path ScratchDir::makeDir(const fs::path& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
}

fs::path ScratchDir::copyIn(const fs::path& from, const fs::path& name) const {
    fs::copy_file(from, path_ / name, fs::copy_options::overwrite_existing);
    return path_ / name;
}

void ScratchDir::empty(const fs::path& name) const {
    for (const auto& e : fs::directory_iterator(name.empty() ? path_ : path_ / name))
        fs::remove_all(e.path());
}

}  // namespace testsupport
