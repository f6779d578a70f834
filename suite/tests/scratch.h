// A scratch working directory for one run of a stand-in, and the run itself in-process.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/guard.h"
#include "console/testing.h"

namespace suite::testing {

namespace fs = std::filesystem;

class Scratch {
  public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "suite-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& path() const { return path_; }
    fs::path dataFile() const { return path_ / "NP-DATA"; }
    void writeData(std::string_view bytes) const {
        std::ofstream(dataFile(), std::ios::binary) << bytes;
    }
    // The bytes of "NP-DATA", or nullopt when there is no such file.
    std::optional<std::string> readData() const {
        if (!fs::exists(dataFile())) return std::nullopt;
        std::ifstream in(dataFile(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

  private:
    fs::path path_;
};

// Every suite program is found; anything else is not.
inline std::optional<fs::path> locateInSuite(const std::string& name) {
    for (const char* known : {"MENU1", "DESIGN", "forecast", "conlab"}) {
        if (name == known) return fs::path("/suite/bin") / name;
    }
    return std::nullopt;
}

// Runs a program body in the directory with the scripted answers; the backend keeps the
// screens. Keys running out end the run like the interrupt key.
inline console::RunOutcome runIn(const Scratch& dir, console::TestBackend& tb,
                                 const std::string& program, const console::ProgramBody& body,
                                 const std::vector<std::string>& answers) {
    for (const std::string& a : answers) tb.type(a);
    console::Console con(tb.backend(), program, dir.path());
    return console::runGuarded(con, body, locateInSuite);
}

// Row r (1 to 25) of a screen as text, trailing blanks removed.
inline std::string row(const console::Screen& s, int r) { return console::rowText(s, r); }

inline bool shows(const console::Screen& s, std::string_view text) {
    for (int r = 1; r <= console::kRows; ++r) {
        if (row(s, r).find(text) != std::string::npos) return true;
    }
    return false;
}

}  // namespace suite::testing
