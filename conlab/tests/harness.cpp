// The in-process harness: scratch directories and whole scripted runs of conlab.
#include "harness.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace conlab::testing {

WorkDir::WorkDir(std::string_view npData) {
    std::string pattern = (fs::temp_directory_path() / "conlab-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::ofstream(path / "NP-DATA", std::ios::binary) << npData;
}

WorkDir::~WorkDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string WorkDir::read(const std::string& name) const { return readFile(path / name); }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> firstPass(std::string_view startAnswer) {
    // title, bonus scheme, map introduction, map, product design (two prompts), prototypes,
    // demand, market shares
    return {"", "", "", "", "", "", "", "", std::string(startAnswer)};
}

std::vector<std::string> firstConcept(std::string_view name, std::string_view ease,
                                      std::string_view power, std::string_view price) {
    return firstPass() + std::vector<std::string>{std::string(name), std::string(ease),
                                                  std::string(power), std::string(price)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

console::RunOutcome runConlabIn(console::TestBackend& tb, const fs::path& dir) {
    console::Console con(tb.backend(), "conlab", dir);
    auto locate = [](const std::string& name) -> std::optional<fs::path> {
        if (name == "DESIGN") return fs::path("/suite/bin/DESIGN");
        return std::nullopt;
    };
    return console::runGuarded(con, runConlab, locate);
}

Session::Session(std::string_view npData, const std::vector<std::string>& answers) : dir(npData) {
    for (const std::string& a : answers) tb.type(a);
    outcome = runConlabIn(tb, dir.path);
}

std::string textAt(const console::Screen& s, int row, int col, int len) {
    std::string t;
    for (int c = col; c < col + len && c <= s.width; ++c) t += static_cast<char>(s.at(row, c).ch);
    return t;
}

bool sameScreen(const console::Screen& a, const console::Screen& b) {
    return a.width == b.width && a.cells == b.cells && a.row == b.row && a.col == b.col;
}

std::vector<std::string> Session::rows(size_t i) const {
    return console::screenRows(tb.prompts.at(i));
}

std::string Session::prompt(size_t i) const {
    const console::Screen& s = tb.prompts.at(i);
    return console::rowText(s, s.row);
}

std::optional<size_t> Session::find(std::string_view text, size_t from) const {
    for (size_t i = from; i < tb.prompts.size(); ++i)
        if (prompt(i).find(text) != std::string::npos) return i;
    return std::nullopt;
}

std::vector<size_t> Session::findAll(std::string_view text) const {
    std::vector<size_t> all;
    for (size_t i = 0; i < tb.prompts.size(); ++i)
        if (prompt(i).find(text) != std::string::npos) all.push_back(i);
    return all;
}

}  // namespace conlab::testing
