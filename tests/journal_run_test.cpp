// Whole runs kept in the session journal and brought back from it: conlab and forecast cut at
// points through their runs and replayed in-process on the test backend reach the same screen
// and the same next draw; an edited, cut or garbage journal stops the replay; and conlab run
// with the stream backend, killed and started again, shows the screen it stood at and finishes
// with the NP-SUM of a run that was never killed, handing over to a journal of DESIGN's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/journal.h"
#include "console/memfiles.h"
#include "console/testing.h"
#include "forecast/forecast.h"
#include "tests/support/pagemodel.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

#ifndef CONLAB_PATH
#error CONLAB_PATH, DESIGN_PATH and CONLAB_FIXTURES must be defined
#endif

namespace {

namespace fs = std::filesystem;
using console::Key;
using console::Screen;

struct Program {
    const char* name;
    console::ProgramBody body;
};
const Program kConlab{"conlab", conlab::runConlab};
const Program kForecast{"forecast", forecast::runForecast};

std::vector<std::string> fixtureAnswers(const std::string& name) {
    return testsupport::readLines(fs::path(CONLAB_FIXTURES) / name / "answers");
}

// The keys of the first `done` answers, each with its Enter, then the partial answer typed.
std::deque<Key> keysUpTo(const std::vector<std::string>& answers, size_t done,
                         const std::string& partial) {
    console::TestBackend tb;
    for (size_t i = 0; i < done; ++i) tb.type(answers.at(i));
    for (char c : partial) tb.key(console::charKey(static_cast<unsigned char>(c)));
    return tb.keys;
}

// The process dies here: the test backend's keys ran out.
struct Killed {};

// Where a run stood when it was killed (or, replayed, when the replay ended).
struct Stood {
    std::string journal;
    Screen screen;
    float nextDraw = 0;
    std::map<std::string, console::MemoryFiles::Entry> files;
    std::vector<std::string> faults;
    bool mismatch = false;
};

console::JournalSetup setupFor(const std::string& program, Stood& st,
                               std::optional<std::string> replay = std::nullopt) {
    console::JournalSetup s;
    s.program = program;
    s.replay = std::move(replay);
    s.sink.append = [&st](std::string_view line) {
        st.journal += line;
        return true;
    };
    s.unrestorable = [&st](const std::string& fault) { st.faults.push_back(fault); };
    return s;
}

// Runs the program through the journal until it asks for a key the test backend does not
// have; what it stood at then. With a replay, the test backend's first key is that point.
Stood runUntilKilled(const Program& p, std::deque<Key> keys, console::MemoryFiles& mf, double clock,
                     int second, std::optional<std::string> replay = std::nullopt) {
    console::TestBackend tb;
    tb.keys = std::move(keys);
    tb.clock = clock;
    tb.wall.second = second;
    Stood st;
    if (replay) st.journal = *replay;
    console::Console* running = nullptr;
    console::Backend inner = tb.backend();
    inner.readKey = [&, readKey = inner.readKey] {
        if (tb.keys.empty()) {
            st.screen = tb.last;
            st.nextDraw = running->nextRandom();
            st.files = mf.entries;
            throw Killed{};
        }
        return readKey();
    };
    try {
        console::Journaled j =
            console::journaled(std::move(inner), mf.files(), setupFor(p.name, st, replay));
        console::Console con(std::move(j.backend), p.name, std::move(j.files));
        running = &con;
        console::runGuarded(con, p.body, testsupport::findsIn("/bin"));
        ADD_FAILURE() << p.name << " ran to its end";
    } catch (const Killed&) {
    } catch (const console::JournalMismatch&) {
        st.mismatch = true;
    }
    return st;
}

void expectSameScreen(const Screen& got, const Screen& want, const std::string& what) {
    EXPECT_EQ(console::screenRows(got), console::screenRows(want)) << what;
    EXPECT_EQ(got.cells, want.cells) << what << ": the colours differ";
    EXPECT_EQ(got.row, want.row) << what;
    EXPECT_EQ(got.col, want.col) << what;
    EXPECT_EQ(got.width, want.width) << what;
}

struct CutPoint {
    const char* what;
    const Program* program;
    std::vector<std::string> answers;
    size_t done;          // answers given before the kill
    std::string partial;  // and the keys of the next one typed
};

std::vector<CutPoint> cutPoints() {
    const std::vector<std::string> fifty = fixtureAnswers("fifty-concepts");
    const std::vector<std::string> review = {"", "", "", "", "", "", "", "", "R"};
    const std::vector<std::string> forecastRun = {
        "", "Ada",  "",  "4",    "6", "8",    "10", "12",   "14", "N", "", "",  "", "",  "", "",
        "", "0.76", "y", "1.13", "y", "1.65", "y",  "2.37", "",   "",  "", "5", "", "6", ""};
    return {
        {"conlab at the title", &kConlab, fifty, 0, ""},
        {"conlab with the ease of use half typed", &kConlab, fifty, 10, "3."},
        {"conlab at the review menu", &kConlab, review, 9, ""},
        {"conlab after forty concepts", &kConlab, fifty, 210, ""},
        {"forecast at the title", &kForecast, forecastRun, 0, ""},
        {"forecast among the forecasts", &kForecast, forecastRun, 5, "1"},
        {"forecast in the drill", &kForecast, forecastRun, 19, "1.1"},
        {"forecast in the explorer", &kForecast, forecastRun, 27, ""},
    };
}

TEST(JournalRun, AKilledRunReplayedStandsWhereItStood) {
    for (const CutPoint& cut : cutPoints()) {
        console::MemoryFiles mf;
        mf.put("NP-DATA", "1\r\n");
        const Stood killed =
            runUntilKilled(*cut.program, keysUpTo(cut.answers, cut.done, cut.partial), mf, 50, 30);
        ASSERT_FALSE(killed.mismatch) << cut.what;
        // Started again on a machine whose clock began again, at another second, with the
        // files as the killed run left them.
        console::MemoryFiles after;
        after.entries = killed.files;
        const Stood back = runUntilKilled(*cut.program, {}, after, 2, 11, killed.journal);
        ASSERT_FALSE(back.mismatch) << cut.what << ": " << back.faults.at(0);
        expectSameScreen(back.screen, killed.screen, cut.what);
        EXPECT_EQ(back.nextDraw, killed.nextDraw) << cut.what;
        EXPECT_EQ(back.files.size(), killed.files.size()) << cut.what;
        for (const auto& [name, entry] : killed.files)
            EXPECT_EQ(back.files.at(name).bytes, entry.bytes) << cut.what << ": " << name;
        // Nothing was added to the journal by the replay.
        EXPECT_EQ(back.journal, killed.journal) << cut.what;
    }
}

TEST(JournalRun, AJournalThatDoesNotFitStops) {
    const std::vector<std::string> answers = fixtureAnswers("fifty-concepts");
    console::MemoryFiles mf;
    mf.put("NP-DATA", "1\r\n");
    const Stood killed = runUntilKilled(kConlab, keysUpTo(answers, 13, ""), mf, 50, 30);
    // The price typed as 1001 instead of 1000: the screen at its Enter differs.
    std::string edited = killed.journal;
    const size_t price = edited.rfind("char 30\n");
    ASSERT_NE(price, std::string::npos);
    edited.replace(price, 7, "char 31");
    struct Case {
        const char* what;
        std::string journal;
        const char* fault;
    };
    const Case cases[] = {
        {"a key edited", edited, "the screen differs"},
        {"cut in a line", killed.journal.substr(0, killed.journal.size() - 3), "cut short"},
        {"garbage", "\x89PNG\r\n\x1a\n\0\0\0", "line 1"},
        {"forecast's", "npsuite-journal 1 forecast\n", "forecast's, not conlab's"},
    };
    for (const Case& c : cases) {
        console::MemoryFiles again;
        again.entries = killed.files;
        const Stood back = runUntilKilled(kConlab, {}, again, 2, 11, c.journal);
        EXPECT_TRUE(back.mismatch) << c.what;
        ASSERT_EQ(back.faults.size(), 1u) << c.what;
        EXPECT_NE(back.faults[0].find(c.fault), std::string::npos)
            << c.what << ": " << back.faults[0];
    }
}

// ---- The stream backend, killed and started again ---------------------------------------

struct Scratch {
    testsupport::ScratchDir dir{"npsuite-journal"};
    const fs::path root = dir.path();
    Scratch() {
        dir.copyIn(CONLAB_PATH, dir.makeDir("bin") / "conlab");
        dir.copyIn(DESIGN_PATH, "bin/DESIGN-real");
        // DESIGN as conlab finds it: first a note of the journal and the environment it
        // was started with, then the real one.
        dir.write(
            "bin/DESIGN",
            "#!/bin/sh\ncp \"$NPSUITE_JOURNAL\" \"$NPSUITE_JOURNAL.at-design\"\n"
            "env > \"$NPSUITE_JOURNAL.design-env\"\nexec \"$(dirname \"$0\")/DESIGN-real\"\n");
        fs::permissions(root / "bin/DESIGN", fs::perms::owner_all);
    }
    fs::path work(const std::string& name) const {
        dir.makeDir(name);
        dir.write(fs::path(name) / "NP-DATA", "1\r\n");
        return root / name;
    }
};

// Characters as the page sends them (the answers here are ASCII).
std::string charsOf(std::string_view text) {
    std::string out;
    for (char c : text) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "char %x\n", static_cast<unsigned char>(c));
        out += hex;
    }
    return out;
}

std::string asKeys(const std::vector<std::string>& answers) {
    std::string out;
    for (const std::string& a : answers) out += charsOf(a) + "key enter\n";
    return out;
}

testsupport::ProcessLaunch conlabIn(const Scratch& s, const fs::path& work, bool replay) {
    testsupport::ProcessLaunch l;
    l.program = (s.root / "bin" / "conlab").string();
    l.argv0 = "conlab";
    l.workDir = work.string();
    l.env = {{"TERM", std::nullopt},
             {"NPSUITE_FRONTEND", "stream"},
             {"NPSUITE_JOURNAL", (work / ".npsuite-journal").string()},
             {"NPSUITE_REPLAY", replay ? std::optional<std::string>("1") : std::nullopt},
             {"ASAN_OPTIONS", "verify_asan_link_order=0"},
             {"FAKETIME_DONT_FAKE_MONOTONIC", "1"}};
    // The time of day stands still, so that the report's date is the same in every run.
    l.wrapper = {"/usr/bin/faketime", "-f", "1987-07-23 14:05:09"};
    l.ownGroup = true;  // the kill reaches the program under faketime too
    l.err = testsupport::Stdio::fromFile((work / (replay ? "replay.err" : "run.err")).string());
    return l;
}

// The page as the lines so far build it.
testsupport::PageModel pageOf(const std::string& output, size_t* fullAt = nullptr) {
    testsupport::PageModel page;
    for (const std::string& line : testsupport::splitLines(output)) {
        if (line.rfind("{\"t\":\"screen\"", 0) == 0 && fullAt != nullptr && *fullAt == 0 &&
            line.find("\"full\":1") != std::string::npos)
            *fullAt = 1;
        page.applyLine(line);
    }
    return page;
}

TEST(JournalRun, ConlabKilledAndStartedAgainFinishesAsIfNeverKilled) {
    if (::access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "needs faketime";
    Scratch s;
    const std::vector<std::string> answers = fixtureAnswers("one-concept");
    ASSERT_EQ(answers.at(11), "PAT QUINLANDER");
    const std::string interrupt = "key interrupt\n";  // for DESIGN, once conlab hands over

    // The run never killed.
    const fs::path whole = s.work("whole");
    testsupport::runProcess(conlabIn(s, whole, false), asKeys(answers) + interrupt, 120);
    const std::string wantSum = testsupport::readFile(whole / "NP-SUM");
    ASSERT_NE(wantSum.find("PAT QUINLANDER"), std::string::npos);

    // Killed with the name half typed, once the page shows it.
    const fs::path work = s.work("killed");
    testsupport::PageModel atKill;
    {
        testsupport::Process p(conlabIn(s, work, false));
        std::vector<std::string> before(answers.begin(), answers.begin() + 11);
        std::string keys = asKeys(before) + charsOf("PAT");
        ASSERT_TRUE(p.send(keys));
        ASSERT_TRUE(p.readUntil(
            [&](const std::string& out) {
                const testsupport::PageModel page = pageOf(out);
                return page.cursorShown && page.rowText(page.cursorRow).ends_with("PAT");
            },
            60))
            << p.output();
        atKill = pageOf(p.output());
        p.signal(SIGKILL);
        p.waitForExit(30);
    }
    const std::string journal = testsupport::readFile(work / ".npsuite-journal");
    EXPECT_TRUE(journal.starts_with("npsuite-journal 1 conlab\n")) << journal;
    EXPECT_NE(journal.find("char 54\n"), std::string::npos) << "the T typed is in the journal";
    EXPECT_EQ(journal.find("closed"), std::string::npos);

    // Started again with the replay: its first line is the whole screen as it stood.
    testsupport::Process again(conlabIn(s, work, true));
    ASSERT_TRUE(again.readUntil(
        [](const std::string& out) { return out.find('\n') != std::string::npos; }, 60));
    const std::string first = again.output().substr(0, again.output().find('\n'));
    ASSERT_NE(first.find("\"full\":1"), std::string::npos)
        << first << "\n"
        << testsupport::readFile(work / "replay.err");
    const testsupport::PageModel restored = pageOf(first);
    // Every cell looks the same (a blank shows only its background).
    for (int r = 1; r <= console::kRows; ++r) {
        for (int c = 1; c <= atKill.width; ++c) {
            const auto [ch, attr] = restored.cell(r, c);
            const auto [wantCh, wantAttr] = atKill.cell(r, c);
            EXPECT_EQ(ch, wantCh) << "row " << r << ", column " << c;
            EXPECT_EQ(ch == U' ' ? attr / 16 % 8 : attr, ch == U' ' ? wantAttr / 16 % 8 : wantAttr)
                << "row " << r << ", column " << c;
        }
    }
    EXPECT_EQ(restored.width, atKill.width);
    EXPECT_EQ(restored.cursorRow, atKill.cursorRow);
    EXPECT_EQ(restored.cursorCol, atKill.cursorCol);
    EXPECT_TRUE(restored.cursorShown);
    // The rest of the name and the answers after it.
    std::vector<std::string> rest(answers.begin() + 12, answers.end());
    const std::string keys = charsOf(" QUINLANDER") + "key enter\n" + asKeys(rest) + interrupt;
    ASSERT_TRUE(again.send(keys));
    again.closeInput();
    const int status = again.finish(120);
    EXPECT_TRUE(testsupport::exitedWith(status, 1)) << again.output();  // DESIGN's interrupt
    EXPECT_EQ(testsupport::readFile(work / "NP-SUM"), wantSum);
    for (const std::string& line : testsupport::splitLines(again.output()))
        EXPECT_EQ(line.find("notice"), std::string::npos) << line;

    // conlab closed its journal with the hand-over; DESIGN, started without the replay,
    // began its own at the same place.
    const std::string atDesign = testsupport::readFile(work / ".npsuite-journal.at-design");
    EXPECT_TRUE(atDesign.starts_with(journal)) << "the replayed entries stay";
    EXPECT_TRUE(atDesign.ends_with("\nhandover DESIGN\n")) << atDesign.substr(atDesign.size() - 80);
    const std::string designEnv = testsupport::readFile(work / ".npsuite-journal.design-env");
    EXPECT_EQ(designEnv.find("NPSUITE_REPLAY"), std::string::npos);
    EXPECT_NE(designEnv.find("NPSUITE_JOURNAL="), std::string::npos);
    const std::string designJournal = testsupport::readFile(work / ".npsuite-journal");
    EXPECT_TRUE(designJournal.starts_with("npsuite-journal 1 DESIGN\n")) << designJournal;
    EXPECT_TRUE(designJournal.ends_with("\nk 0 key interrupt\nclosed interrupt\n") ||
                designJournal.ends_with(" key interrupt\nclosed interrupt\n"))
        << designJournal;
}

// A journal that reaches its limit: the notice once, the journal as it stood (whole lines, mode
// 0600), and the run goes on to the report of a run with its journal.
TEST(JournalRun, AJournalAtItsLimitIsNoticedOnceAndTheRunGoesOn) {
    if (::access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "needs faketime";
    Scratch s;
    const std::vector<std::string> answers = fixtureAnswers("one-concept");
    const std::string input = asKeys(answers) + "key interrupt\n";
    const fs::path whole = s.work("whole");
    testsupport::runProcess(conlabIn(s, whole, false), input, 120);
    const fs::path work = s.work("limited");
    testsupport::ProcessLaunch l = conlabIn(s, work, false);
    l.env.push_back({"NPSUITE_JOURNAL_LIMIT", "300"});
    const testsupport::ProcessResult r = testsupport::runProcess(l, input, 120);
    const std::string notice =
        "{\"t\":\"notice\",\"text\":\"This run can no longer be kept safe from a restart of the "
        "server: its journal cannot be written.\"}";
    std::vector<std::string> notices;
    bool handedOver = false;
    for (const std::string& line : testsupport::splitLines(r.out)) {
        if (line.find("\"t\":\"notice\"") != std::string::npos)
            notices.push_back(handedOver ? "DESIGN: " + line : line);
        if (line == "{\"t\":\"end\",\"how\":\"handover\",\"to\":\"DESIGN\"}") handedOver = true;
    }
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices[0], notice);
    EXPECT_TRUE(notices.size() == 1 || notices[1].starts_with("DESIGN: ")) << notices[1];
    EXPECT_TRUE(handedOver);
    EXPECT_EQ(testsupport::readFile(work / "NP-SUM"), testsupport::readFile(whole / "NP-SUM"));
    // conlab's journal as it stood at the limit is what DESIGN found.
    const std::string atDesign = testsupport::readFile(work / ".npsuite-journal.at-design");
    EXPECT_TRUE(atDesign.starts_with("npsuite-journal 1 conlab\n"));
    EXPECT_LE(atDesign.size(), 300u);
    EXPECT_TRUE(atDesign.ends_with("\n"));
    EXPECT_EQ(atDesign.find("handover"), std::string::npos);
    EXPECT_EQ(fs::status(work / ".npsuite-journal").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// A journal that cannot be replayed: the stream's unrestorable end, status 3, nothing else.
TEST(JournalRun, AnUnrestorableJournalEndsWithStatusThree) {
    if (::access("/usr/bin/faketime", X_OK) != 0) GTEST_SKIP() << "needs faketime";
    Scratch s;
    for (const char* journal :
         {"npsuite-journal 1 forecast\n", "npsuite-journal 1 conlab\nk 1 ch"}) {
        const fs::path work = s.work("bad");
        testsupport::writeFile(work / ".npsuite-journal", journal);
        const testsupport::ProcessResult r =
            testsupport::runProcess(conlabIn(s, work, true), "key enter\n", 60);
        EXPECT_TRUE(testsupport::exitedWith(r.status, 3)) << journal;
        EXPECT_EQ(r.out, "{\"t\":\"end\",\"how\":\"unrestorable\"}\n") << journal;
        EXPECT_EQ(testsupport::readFile(work / ".npsuite-journal"), journal);
        EXPECT_FALSE(fs::exists(work / "NP-SUM"));
    }
}

// The size of a fifty-concept run's journal, and how long the replay of its middle takes.
TEST(JournalRun, MeasureAFiftyConceptRun) {
    const std::vector<std::string> answers = fixtureAnswers("fifty-concepts");
    console::MemoryFiles mf, mf2;
    mf.put("NP-DATA", "1\r\n");
    mf2.put("NP-DATA", "1\r\n");
    const Stood whole =
        runUntilKilled(kConlab, keysUpTo(answers, answers.size() - 1, ""), mf, 50, 30);
    const Stood middle =
        runUntilKilled(kConlab, keysUpTo(answers, answers.size() / 2, ""), mf2, 50, 30);
    console::MemoryFiles after;
    after.entries = middle.files;
    const auto t0 = std::chrono::steady_clock::now();
    const Stood back = runUntilKilled(kConlab, {}, after, 2, 11, middle.journal);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_FALSE(back.mismatch);
    RecordProperty("journal_bytes", static_cast<int>(whole.journal.size()));
    std::printf(
        "a fifty-concept run's journal: %zu bytes; the replay of its middle (%zu bytes): "
        "%.1f ms\n",
        whole.journal.size(), middle.journal.size(), ms);
    EXPECT_LT(whole.journal.size(), 64u * 1024u);
}

}  // namespace
