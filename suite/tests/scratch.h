// A scratch working directory for one run of a stand-in, and the run itself in-process.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/guard.h"
#include "console/testing.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

namespace suite::testing {

namespace fs = std::filesystem;

// A scratch working folder for one run, with its "NP-DATA".
class Scratch : public testsupport::ScratchDir {
  public:
    Scratch() : ScratchDir("suite-test") {}
    fs::path dataFile() const { return path() / "NP-DATA"; }
    void writeData(std::string_view bytes) const { write("NP-DATA", bytes); }
    // The bytes of "NP-DATA", or nullopt when there is no such file.
    std::optional<std::string> readData() const { return readIfThere("NP-DATA"); }
};

// Every suite program is found; anything else is not.
inline const console::ProgramLocator locateInSuite =
    testsupport::findsIn("/suite/bin", {"MENU1", "DESIGN", "forecast", "conlab"});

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

using testsupport::shows;

}  // namespace suite::testing
