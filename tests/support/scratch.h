// A scratch folder for a test, a benchmark or a fuzzing process: made fresh under the
// temporary folder (or another base), removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// The whole bytes of a file ("" when it cannot be read), and a file written whole.
std::string readFile(const fs::path& p);
void writeFile(const fs::path& p, std::string_view bytes);
// The lines of a text (a last line without its line end counts), and of a file, which must
// be there (an answers script, one answer a line).
std::vector<std::string> splitLines(const std::string& text);
std::vector<std::string> readLines(const fs::path& p);

// A memory file system when there is one (/dev/shm), else the temporary folder.
fs::path memoryBase();

class ScratchDir {
  public:
    // A fresh folder named prefix-XXXXXX under base (the temporary folder when empty).
    explicit ScratchDir(std::string_view prefix = "npsuite-test", const fs::path& base = {});
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }
    // A name inside the folder (a relative path); an absolute one stays as it is.
    fs::path operator/(const fs::path& name) const { return path_ / name; }

    void write(const fs::path& name, std::string_view bytes) const;
    std::string read(const fs::path& name) const;
    // The bytes of the file, or nullopt when there is none.
    std::optional<std::string> readIfThere(const fs::path& name) const;
    bool exists(const fs::path& name) const;
    // A folder inside, made with its parents.
    fs::path makeDir(const fs::path& name) const;
    // A copy of a file (a program keeps its permissions) under the name.
    fs::path copyIn(const fs::path& from, const fs::path& name) const;
    // Removes everything inside the folder, or inside a folder in it, keeping the folder.
    void empty(const fs::path& name = {}) const;

  private:
    fs::path path_;
};

}  // namespace testsupport
