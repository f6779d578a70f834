// Whole runs in the stream protocol: the screens a page rebuilds from the updates are the
// headless mode's screens, row for row, across the hand-over; the tones come in the order the
// program plays them; the page's redraw request is answered with the whole screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/testing.h"
#include "tests/support/pagemodel.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

#ifndef CONLAB_PATH
#error CONLAB_PATH, DESIGN_PATH and CONLAB_FIXTURES must be defined
#endif

namespace {

namespace fs = std::filesystem;

using testsupport::readFile;

std::vector<std::string> lines(const std::string& text) { return testsupport::splitLines(text); }

struct Scratch {
    testsupport::ScratchDir dir{"npsuite-stream"};
    const fs::path root = dir.path();
    Scratch() {
        dir.copyIn(CONLAB_PATH, dir.makeDir("bin") / "conlab");
        dir.copyIn(DESIGN_PATH, "bin/DESIGN");
        dir.copyIn(FORECAST_PATH, "bin/forecast");
        dir.copyIn(MENU1_PATH, "bin/MENU1");
    }
    // A working folder with the display type given.
    fs::path work(const std::string& name, const std::string& npData) const {
        dir.makeDir(name);
        dir.write(fs::path(name) / "NP-DATA", npData);
        return root / name;
    }
};

// Runs the program in cwd with the input written at once and the output read to its end, on
// the virtual clock (the tunes' rests pass at once). With clockAt, the time of day instead
// stands still at that time (through faketime), however long the run takes; the monotonic
// clock runs as in real time.
std::string run(const fs::path& program, const fs::path& cwd, const std::string& input, bool stream,
                const char* clockAt = nullptr) {
    testsupport::ProcessLaunch l;
    l.program = program.string();
    l.argv0 = program.filename().string();
    l.workDir = cwd.string();
    l.env = {{"TERM", std::nullopt}};
    if (stream) l.env.push_back({"NPSUITE_FRONTEND", "stream"});
    if (clockAt != nullptr) {
        // faketime comes in by LD_PRELOAD, ahead of a sanitizer build's runtime.
        l.env.push_back({"ASAN_OPTIONS", "verify_asan_link_order=0"});
        // "-f" and an absolute time: the clock stands (without it, it runs on from there).
        l.wrapper = {"/usr/bin/faketime", "-f", clockAt};
        l.env.push_back({"FAKETIME_DONT_FAKE_MONOTONIC", "1"});
    } else {
        l.virtualClock = true;
    }
    return testsupport::runProcess(l, input, 120).out;
}

// The answer lines as the page sends them: each character by its code point, then Enter.
std::string asKeys(const std::vector<std::string>& answers) {
    std::string out;
    for (const std::string& a : answers) {
        std::string_view rest = a;
        while (!rest.empty()) {
            auto [u, len] = console::nextUtf8(rest);
            rest.remove_prefix(len);
            char hex[16];
            std::snprintf(hex, sizeof hex, "char %lx\n", u);
            out += hex;
        }
        out += "key enter\n";
    }
    return out;
}

// The headless transcript as screens: each "----- ... -----" header and its 25 rows.
std::vector<std::vector<std::string>> headlessScreens(const std::string& transcript) {
    std::vector<std::vector<std::string>> screens;
    for (const std::string& line : lines(transcript)) {
        if (line.rfind("----- ", 0) == 0) {
            screens.emplace_back();
        } else if (!screens.empty()) {
            screens.back().push_back(line);
        }
    }
    return screens;
}

struct StreamRun {
    std::vector<std::vector<std::string>> screens;  // at each wait for an answer and each end
    std::vector<std::string> tones;
    std::vector<std::string> ends;
};

// What a page sees: updates applied to a page model, a screen kept where the student may type
// (the cursor shown) and where a program ends.
StreamRun readStream(const std::string& output) {
    StreamRun r;
    testsupport::PageModel page;
    for (const std::string& line : lines(output)) {
        if (page.applyLine(line)) {
            if (page.cursorShown) r.screens.push_back(page.rows());
        } else if (line.rfind("{\"t\":\"tone\"", 0) == 0) {
            r.tones.push_back(line);
        } else if (line.rfind("{\"t\":\"end\"", 0) == 0) {
            r.ends.push_back(line);
            r.screens.push_back(page.rows());
        } else {
            ADD_FAILURE() << "a line outside the protocol: " << line;
        }
    }
    return r;
}

std::vector<std::string> fixtureAnswers(const std::string& name) {
    return lines(readFile(fs::path(CONLAB_FIXTURES) / name / "answers"));
}

// The fixtures' runs: one concept, one whose concepts never beat the initial best, and fifty
// concepts, whose notices rest for two minutes in all (on the virtual clock, at once).
TEST(StreamRun, ConlabThroughDesignShowsTheHeadlessScreens) {
    for (const char* fixture : {"one-concept", "no-best", "fifty-concepts"}) {
        Scratch s;
        std::vector<std::string> answers = fixtureAnswers(fixture);
        std::string text;
        for (const std::string& a : answers) text += a + "\n";
        for (const char* display : {"1\r\n", "0\r\n"}) {
            const std::string headless =
                run(s.root / "bin" / "conlab", s.work("headless", display), text, false);
            const std::string stream =
                run(s.root / "bin" / "conlab", s.work("stream", display), asKeys(answers), true);
            const auto want = headlessScreens(headless);
            const StreamRun got = readStream(stream);
            ASSERT_GT(want.size(), 10u) << fixture;
            ASSERT_EQ(got.screens.size(), want.size()) << fixture;
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_EQ(got.screens[i], want[i]) << fixture << ", screen " << i + 1;
            ASSERT_EQ(got.ends.size(), 2u) << fixture;
            EXPECT_EQ(got.ends[0], "{\"t\":\"end\",\"how\":\"handover\",\"to\":\"DESIGN\"}");
            EXPECT_EQ(got.ends[1],
                      "{\"t\":\"end\",\"how\":\"interrupt\",\"message\":\"*Break* in DESIGN\"}");
            // Both runs leave the same record.
            EXPECT_EQ(readFile(s.root / "stream" / "NP-DATA"),
                      readFile(s.root / "headless" / "NP-DATA"))
                << fixture;
        }
    }
}

// forecast's whole exercise, with the clock held at one second so that both runs draw the
// same market, through to MENU1.
TEST(StreamRun, ForecastThroughMenuShowsTheHeadlessScreens) {
    if (::access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "needs faketime";
    Scratch s;
    const std::vector<std::string> answers = {
        "",     "Ada", "",                                      // title, name, introduction
        "4",    "6",   "8",    "10", "12",   "14", "N",         // six forecasts, no change
        "",     "",    "",                                      // compare, plot, comparison chart
        "",     "",    "",     "",                              // tutorial
        "0.76", "y",   "1.13", "y",  "1.65", "y",  "2.37", "",  // the drill
        "",                                                     // model chart
        "",     "5",   "",     "6",  "",                        // explorer and closing
        "4",                                                    // MENU1: leave
    };
    std::string text;
    for (const std::string& a : answers) text += a + "\n";
    const char* clock = "2026-12-22 10:11:30";
    const auto want = headlessScreens(
        run(s.root / "bin" / "forecast", s.work("headless", "1\r\n"), text, false, clock));
    const StreamRun got = readStream(
        run(s.root / "bin" / "forecast", s.work("stream", "1\r\n"), asKeys(answers), true, clock));
    ASSERT_GT(want.size(), 30u);
    ASSERT_EQ(got.screens.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got.screens[i], want[i]) << "screen " << i + 1;
    ASSERT_EQ(got.ends.size(), 2u);
    EXPECT_EQ(got.ends[0], "{\"t\":\"end\",\"how\":\"handover\",\"to\":\"MENU1\"}");
    EXPECT_EQ(got.ends[1], "{\"t\":\"end\",\"how\":\"ended\"}");
}

// The tones of a run are the ones the program plays, in order: the same run on the test
// backend records them.
TEST(StreamRun, TonesComeInTheOrderTheProgramPlaysThem) {
    Scratch s;
    std::vector<std::string> answers = fixtureAnswers("one-concept");
    // A refused key (an unknown line does not count: it never reaches the editor; a Tab at a
    // full line does) would add the warning sound; the fixture has none.
    const StreamRun got = readStream(
        run(s.root / "bin" / "conlab", s.work("stream", "1\r\n"), asKeys(answers), true));

    testsupport::ScriptedRun inProcess;
    inProcess.answers(answers).run(conlab::runConlab, "conlab", s.work("inprocess", "1\r\n"),
                                   testsupport::findsIn("/bin"));
    const console::TestBackend& tb = inProcess.tb;
    ASSERT_FALSE(tb.tones.empty());
    std::vector<std::string> want;
    for (const console::ToneRecord& t : tb.tones) {
        char line[96];
        std::snprintf(line, sizeof line, "{\"t\":\"tone\",\"hz\":%g,\"ms\":%g}",
                      static_cast<double>(t.hz), t.seconds * 1000.0);
        want.push_back(line);
    }
    // conlab's tones come first; DESIGN plays none.
    EXPECT_EQ(got.tones, want);
}

// A key the line editor has no use for, sent by the page at conlab's first prompt, sounds the
// warning as a terminal's does and leaves the answer as typed; a name the protocol does not
// have ("key f13") never reaches the editor.
TEST(StreamRun, ARefusedKeySoundsTheWarningAndLeavesTheAnswer) {
    Scratch s;
    struct Seen {
        std::vector<std::string> tones;
        std::string lastFullRow24;
    };
    auto play = [&](const std::string& folder, const std::string& input) {
        Seen seen;
        const std::string out =
            run(s.root / "bin" / "conlab", s.work(folder, "1\r\n"), input, true);
        for (const std::string& line : lines(out)) {
            if (line.rfind("{\"t\":\"tone\"", 0) == 0) seen.tones.push_back(line);
            if (line.rfind("{\"t\":\"screen\"", 0) == 0 &&
                line.find("\"full\":1") != std::string::npos) {
                testsupport::PageModel page;
                page.apply(line);
                seen.lastFullRow24 = page.rowText(24);
            }
        }
        return seen;
    };
    const Seen plain = play("plain", "char 41\nkey f13\nchar 42\nredraw\n");
    const Seen refused = play("refused", "char 41\nkey up\nchar 42\nredraw\n");
    // The redraw's whole screen holds the answer as typed, the B after the A.
    EXPECT_NE(plain.lastFullRow24.find("to begin.   AB"), std::string::npos) << plain.lastFullRow24;
    EXPECT_EQ(refused.lastFullRow24, plain.lastFullRow24);
    // The title's tones, then the warning: 1000 Hz then 500 Hz, short.
    std::vector<std::string> want = plain.tones;
    want.push_back("{\"t\":\"tone\",\"hz\":1000,\"ms\":55}");
    want.push_back("{\"t\":\"tone\",\"hz\":500,\"ms\":55}");
    EXPECT_EQ(refused.tones, want);
}

// A redraw request while the program waits is answered at once with the whole screen.
TEST(StreamRun, RedrawRequestGetsTheWholeScreen) {
    Scratch s;
    const std::string out = run(s.root / "bin" / "conlab", s.work("stream", "1\r\n"),
                                "redraw\nbogus line\nchar 41\nredraw\n", true);
    std::vector<std::string> updates;
    for (const std::string& line : lines(out))
        if (line.rfind("{\"t\":\"screen\"", 0) == 0) updates.push_back(line);
    ASSERT_GE(updates.size(), 3u);
    EXPECT_NE(updates[0].find("\"full\":1"), std::string::npos);  // the first update of a program
    EXPECT_NE(updates[1].find("\"full\":1"), std::string::npos);  // the answer to the first redraw
    // The second redraw's full screen holds the "A" typed before it.
    testsupport::PageModel page;
    bool seen = false;
    for (size_t i = 2; i < updates.size(); ++i) {
        if (updates[i].find("\"full\":1") == std::string::npos) continue;
        page.apply(updates[i]);
        seen = page.rowText(24).find("to begin.   A") != std::string::npos;
        if (seen) break;
    }
    EXPECT_TRUE(seen);
}

}  // namespace
