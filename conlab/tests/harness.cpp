// The in-process harness: scratch directories and whole scripted runs of conlab.
#include "harness.h"

namespace conlab::testing {

WorkDir::WorkDir(std::string_view npData) { scratch.write("NP-DATA", npData); }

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

console::ProgramLocator conlabLocator() { return testsupport::findsIn("/suite/bin", {"DESIGN"}); }

console::RunOutcome runConlabIn(console::TestBackend& tb, const fs::path& dir) {
    console::Console con(tb.backend(), "conlab", dir);
    return console::runGuarded(con, runConlab, conlabLocator());
}

Session::Session(std::string_view npData, const std::vector<std::string>& answers) : dir(npData) {
    run.answers(answers);
    run.run(runConlab, "conlab", dir.path, conlabLocator());
}

std::string textAt(const console::Screen& s, int row, int col, int len) {
    std::string t;
    for (int c = col; c < col + len && c <= s.width; ++c) t += static_cast<char>(s.at(row, c).ch);
    return t;
}

bool sameScreen(const console::Screen& a, const console::Screen& b) {
    return a.width == b.width && a.cells == b.cells && a.row == b.row && a.col == b.col;
}

}  // namespace conlab::testing
