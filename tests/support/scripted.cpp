// In-process scripted runs.
#include "tests/support/scripted.h"

#include <algorithm>
#include <stdexcept>

namespace testsupport {

console::ProgramLocator findsIn(std::filesystem::path folder, std::vector<std::string> names) {
    return [folder = std::move(folder), names = std::move(names)](
               const std::string& name) -> std::optional<std::filesystem::path> {
        if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end())
            return std::nullopt;
        return folder / name;
    };
}

bool shows(const console::Screen& s, std::string_view text) {
    for (int r = 1; r <= console::kRows; ++r)
        if (console::rowText(s, r).find(text) != std::string::npos) return true;
    return false;
}

ScriptedRun& ScriptedRun::answer(std::string_view line) {
    tb.type(line);
    return *this;
}

ScriptedRun& ScriptedRun::answers(const std::vector<std::string>& lines) {
    for (const std::string& l : lines) tb.type(l);
    return *this;
}

ScriptedRun& ScriptedRun::answers(std::initializer_list<std::string_view> lines) {
    tb.lines(lines);
    return *this;
}

ScriptedRun& ScriptedRun::atSecond(int second) {
    tb.wall.second = second;
    return *this;
}

const console::RunOutcome& ScriptedRun::run(const console::ProgramBody& body,
                                            const std::string& program,
                                            const std::filesystem::path& folder,
                                            const console::ProgramLocator& locate) {
    console::Console con(tb.backend(), program, folder);
    outcome = console::runGuarded(con, body, locate);
    end = con.screen();
    return outcome;
}

const console::Screen& ScriptedRun::screen(size_t i) const { return tb.prompts.at(i); }

std::vector<std::string> ScriptedRun::rows(size_t i) const {
    return console::screenRows(screen(i));
}

std::string ScriptedRun::prompt(size_t i) const {
    const console::Screen& s = screen(i);
    return console::rowText(s, s.row);
}

std::optional<size_t> ScriptedRun::find(std::string_view promptText, size_t from) const {
    for (size_t i = from; i < tb.prompts.size(); ++i)
        if (prompt(i).find(promptText) != std::string::npos) return i;
    return std::nullopt;
}

std::vector<size_t> ScriptedRun::findAll(std::string_view promptText) const {
    std::vector<size_t> all;
    for (size_t i = 0; i < tb.prompts.size(); ++i)
        if (prompt(i).find(promptText) != std::string::npos) all.push_back(i);
    return all;
}

std::optional<size_t> ScriptedRun::findScreen(
    const std::function<bool(const console::Screen&)>& check, size_t from) const {
    for (size_t i = from; i < tb.prompts.size(); ++i)
        if (check(tb.prompts[i])) return i;
    return std::nullopt;
}

const console::Screen& ScriptedRun::screenAt(std::string_view promptText, size_t from) const {
    if (const std::optional<size_t> i = find(promptText, from)) return screen(*i);
    std::string seen;
    for (size_t i = from; i < tb.prompts.size(); ++i)
        seen += "\n  " + std::to_string(i) + ": " + prompt(i);
    throw std::out_of_range("no prompt holds \"" + std::string(promptText) +
                            "\"; the prompts were:" + seen);
}

bool ScriptedRun::handedOverTo(std::string_view program) const {
    return outcome.kind == console::RunOutcome::Kind::HandOver && outcome.program == program;
}

bool ScriptedRun::failedWith(std::string_view message) const {
    return outcome.kind == console::RunOutcome::Kind::Failure && outcome.message == message;
}

}  // namespace testsupport
