// A program run in-process on the test backend: scripted answers, the virtual clock, and the
// screen at each wait for an answer, found by the prompt's text as well as by its number.
#pragma once

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/guard.h"
#include "console/testing.h"

namespace testsupport {

// Finds the named programs in the folder and no others (every name when names is empty).
console::ProgramLocator findsIn(std::filesystem::path folder, std::vector<std::string> names = {});

// Whether any row of the screen holds the text (rows as rowText gives them).
bool shows(const console::Screen& s, std::string_view text);

class ScriptedRun {
  public:
    console::TestBackend tb;
    console::RunOutcome outcome;
    console::Screen end;  // the screen as the run ended

    // Queues answer lines, each followed by Enter.
    ScriptedRun& answer(std::string_view line);
    ScriptedRun& answers(const std::vector<std::string>& lines);
    ScriptedRun& answers(std::initializer_list<std::string_view> lines);
    // The second the wall clock shows (some programs seed their chance from it).
    ScriptedRun& atSecond(int second);

    // Runs the body as the program named, in the folder, under the one error policy; keys
    // running out end the run like the interrupt key.
    const console::RunOutcome& run(const console::ProgramBody& body, const std::string& program,
                                   const std::filesystem::path& folder,
                                   const console::ProgramLocator& locate);

    size_t promptCount() const { return tb.prompts.size(); }
    // The screen as it was when the program waited for answer i (from 0); out_of_range past
    // the last one.
    const console::Screen& screen(size_t i) const;
    std::vector<std::string> rows(size_t i) const;
    // The row holding the cursor at answer i: the prompt being answered.
    std::string prompt(size_t i) const;
    // The first answer at or after `from` whose prompt holds the text.
    std::optional<size_t> find(std::string_view promptText, size_t from = 0) const;
    std::vector<size_t> findAll(std::string_view promptText) const;
    // The first answer at or after `from` whose screen passes the check.
    std::optional<size_t> findScreen(const std::function<bool(const console::Screen&)>& check,
                                     size_t from = 0) const;
    // The screen of the first prompt at or after `from` that holds the text; out_of_range,
    // naming the prompts there were, when none does.
    const console::Screen& screenAt(std::string_view promptText, size_t from = 0) const;

    bool handedOverTo(std::string_view program) const;
    bool failedWith(std::string_view message) const;
    // Every queued key was typed.
    bool typingUsedUp() const { return tb.keys.empty(); }
};

}  // namespace testsupport
