// A whole run of forecast in-process: a scratch working directory with "NP-DATA", scripted
// answers, a known clock second, and the screens seen at each prompt.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/guard.h"
#include "console/testing.h"
#include "forecast/forecast.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

namespace forecast::testing {

namespace fs = std::filesystem;

// The answers that lead from the title to the sales pattern table's question, in either mode.
inline std::vector<std::string> untilForecasts(bool example, std::vector<std::string> six) {
    std::vector<std::string> a{example ? "k" : "", "ANN"};
    if (!example) a.push_back("");  // the introduction
    a.insert(a.end(), six.begin(), six.end());
    return a;
}

// Normal mode from the title through the comparison chart and the three tutorial screens,
// up to the drill's first question.
inline std::vector<std::string> untilDrill(std::vector<std::string> six = {"5", "5", "5", "5", "5",
                                                                           "5"}) {
    std::vector<std::string> a = untilForecasts(false, std::move(six));
    for (const char* s : {"N", "", "", "", "", "", "", ""}) a.push_back(s);
    return a;
}

// Example mode from the title through the comparison chart, up to the explorer menu.
inline std::vector<std::string> untilExplorer(std::vector<std::string> six = {"5", "5", "5", "5",
                                                                              "5", "5"}) {
    std::vector<std::string> a = untilForecasts(true, std::move(six));
    for (const char* s : {"N", "", "", ""}) a.push_back(s);
    return a;
}

// The UTF-8 text of columns from..to of row r, without trailing blanks.
inline std::string columns(const console::Screen& s, int r, int from, int to = 80) {
    std::string out;
    int last = std::min(to, s.width);
    while (last >= from && s.at(r, last).ch == ' ') --last;
    for (int c = from; c <= last; ++c)
        console::appendUtf8(out, console::cp437ToUnicode(s.at(r, c).ch));
    return out;
}

struct Play {
    testsupport::ScratchDir scratch{"forecast-test"};
    const fs::path dir = scratch.path();
    testsupport::ScriptedRun scripted;
    console::TestBackend& tb = scripted.tb;
    console::RunOutcome& outcome = scripted.outcome;
    console::Screen& end = scripted.end;  // the screen when the run ended

    explicit Play(std::string_view displayType = "1", int second = 0) {
        scratch.write("NP-DATA", std::string(displayType) + "\r\n");
        scripted.atSecond(second);
    }
    Play(const Play&) = delete;
    Play& operator=(const Play&) = delete;

    Play& answer(std::initializer_list<std::string_view> lines) {
        scripted.answers(lines);
        return *this;
    }
    Play& answer(const std::vector<std::string>& lines) {
        scripted.answers(lines);
        return *this;
    }

    // Runs the program; when the answers run out the run ends with "*Break*".
    console::RunOutcome& run() {
        scripted.run(forecast::runForecast, "forecast", dir,
                     testsupport::findsIn("/suite", {"MENU1"}));
        return outcome;
    }

    bool handedOver() const { return scripted.handedOverTo("MENU1"); }
    bool brokeOff() const { return scripted.failedWith("*Break*"); }

    // The screen when answer number i (from 0) was about to be typed.
    const console::Screen& at(size_t i) const {
        EXPECT_LT(i, tb.prompts.size());
        return tb.prompts.at(i);
    }
    std::vector<std::string> rows(size_t i) const { return console::screenRows(at(i)); }
    std::string row(size_t i, int r) const { return console::rowText(at(i), r); }
    std::string cols(size_t i, int r, int from, int to = 80) const {
        return columns(at(i), r, from, to);
    }
    std::string endRow(int r) const { return console::rowText(end, r); }
    size_t prompts() const { return scripted.promptCount(); }

    // The first prompt screen at or after `from` whose row r starts with text.
    size_t find(int r, std::string_view text, size_t from = 0) const {
        const std::optional<size_t> i = scripted.findScreen(
            [&](const console::Screen& s) { return console::rowText(s, r).starts_with(text); },
            from);
        if (i) return *i;
        ADD_FAILURE() << "no prompt screen shows \"" << text << "\" on row " << r;
        return tb.prompts.size() - 1;
    }
};

// The UTF-8 text of n copies of a code page 437 character.
inline std::string glyphs(int n, unsigned char code) {
    std::string s;
    for (int i = 0; i < n; ++i) console::appendUtf8(s, console::cp437ToUnicode(code));
    return s;
}

}  // namespace forecast::testing
