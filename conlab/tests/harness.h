// Running conlab in-process: a scratch directory, scripted answers, screens at each prompt.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/testing.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

namespace conlab::testing {

namespace fs = std::filesystem;

using testsupport::readFile;

// A fresh working directory holding "NP-DATA" with the given bytes; removed with the object.
struct WorkDir {
    testsupport::ScratchDir scratch{"conlab-test"};
    const fs::path path = scratch.path();
    explicit WorkDir(std::string_view npData);
    std::string read(const std::string& name) const { return scratch.read(name); }
};

// The answers from the title to the end of the first pass; the last one answers screen 6.
std::vector<std::string> firstPass(std::string_view startAnswer = "");
// The first pass, the name and the three answers of a first concept.
std::vector<std::string> firstConcept(std::string_view name, std::string_view ease,
                                      std::string_view power, std::string_view price);
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

// Where conlab finds the programs it hands over to: "DESIGN" only.
console::ProgramLocator conlabLocator();

// One whole run of conlab; keys running out end it like the interrupt key.
struct Session {
    WorkDir dir;
    testsupport::ScriptedRun run;
    console::TestBackend& tb = run.tb;
    console::RunOutcome& outcome = run.outcome;

    Session(std::string_view npData, const std::vector<std::string>& answers);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    size_t promptCount() const { return run.promptCount(); }
    // The screen as it was when the program waited for answer i (counted from 0).
    std::vector<std::string> rows(size_t i) const { return run.rows(i); }
    // The text of the row holding the cursor at answer i: the prompt being answered.
    std::string prompt(size_t i) const { return run.prompt(i); }
    // Index of the first answer at or after `from` whose prompt row contains the text.
    std::optional<size_t> find(std::string_view text, size_t from = 0) const {
        return run.find(text, from);
    }
    // Every index whose prompt row contains the text.
    std::vector<size_t> findAll(std::string_view text) const { return run.findAll(text); }
};

// Runs conlab on a Console over the backend in the given directory; "DESIGN" is always found.
console::RunOutcome runConlabIn(console::TestBackend& tb, const fs::path& dir);

// The code page 437 characters of len cells from (row, col).
std::string textAt(const console::Screen& s, int row, int col, int len);
// True when two screens show the same cells in the same colours with the cursor alike.
bool sameScreen(const console::Screen& a, const console::Screen& b);

}  // namespace conlab::testing
