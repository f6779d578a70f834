// The session journal: its lines as written and read back, the screen digest, every damage a
// fault, and a small program recorded on the test backend and replayed from what it wrote.
#include "console/journal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "console/guard.h"
#include "console/memfiles.h"
#include "console/testing.h"

namespace console {
namespace {

using Kind = JournalEntry::Kind;

// ---- Lines -----------------------------------------------------------------------------

JournalEntry make(Kind kind) {
    JournalEntry e;
    e.kind = kind;
    return e;
}

TEST(JournalLines, EachEntryIsWrittenAsItsLineAndReadBack) {
    struct Case {
        JournalEntry entry;
        const char* line;
    };
    std::vector<Case> cases;
    JournalEntry f = make(Kind::File);
    f.name = "NP-DATA";
    f.limit = 65536;
    f.file.bytes = "1\r\n";
    cases.push_back({f, "f NP-DATA 65536 0 0 0 310d0a\n"});
    JournalEntry missing = make(Kind::File);
    missing.name = "NP-SUM";
    missing.limit = 10;
    missing.file.problem = FileProblem{2, FileKind::Plain};
    cases.push_back({missing, "f NP-SUM 10 2 0 0 -\n"});
    JournalEntry dir = missing;
    dir.file.problem = FileProblem{0, FileKind::Directory};
    cases.push_back({dir, "f NP-SUM 10 0 1 0 -\n"});
    JournalEntry cut = f;
    cut.limit = 2;
    cut.file.bytes = "ab";
    cut.file.more = true;
    cases.push_back({cut, "f NP-DATA 2 0 0 1 6162\n"});
    JournalEntry c = make(Kind::Clock);
    c.t = 1.5;
    cases.push_back({c, "c 1.5\n"});
    JournalEntry w = make(Kind::Wait);
    w.t = 2.25;
    w.waited = true;
    cases.push_back({w, "w 2.25 1\n"});
    w.waited = false;
    cases.push_back({w, "w 2.25 0\n"});
    JournalEntry d = make(Kind::Day);
    d.day = WallClock{2026, 12, 25, 23, 59, 7};
    cases.push_back({d, "d 2026 12 25 23 59 7\n"});
    JournalEntry k = make(Kind::Key);
    k.t = 0.5;
    k.key = charKey('A');
    cases.push_back({k, "k 0.5 char 41\n"});
    k.key = Key{KeyCode::Enter};
    cases.push_back({k, "k 0.5 key enter\n"});
    k.key = Key{KeyCode::EndOfInput};
    cases.push_back({k, "k 0.5 eof\n"});
    k.key = charKey(0xB0);  // the light shade
    cases.push_back({k, "k 0.5 char 2591\n"});
    JournalEntry s = make(Kind::Digest);
    s.digest = 0xff;
    cases.push_back({s, "s 00000000000000ff\n"});
    JournalEntry closed = make(Kind::Closed);
    closed.name = "interrupt";
    cases.push_back({closed, "closed interrupt\n"});
    JournalEntry handOver = make(Kind::HandOver);
    handOver.name = "DESIGN";
    cases.push_back({handOver, "handover DESIGN\n"});

    for (const Case& cs : cases) {
        EXPECT_EQ(journalLine(cs.entry), cs.line);
        const JournalText back = parseJournal(journalHeader("conlab") + cs.line);
        ASSERT_EQ(back.fault, "") << cs.line;
        ASSERT_EQ(back.entries.size(), 1u);
        EXPECT_EQ(journalLine(back.entries[0]), cs.line);
        EXPECT_EQ(back.program, "conlab");
    }
    EXPECT_EQ(journalHeader("forecast"), "npsuite-journal 1 forecast\n");
}

TEST(JournalLines, EveryKeyComesBackAsItWent) {
    std::vector<Key> keys;
    for (KeyCode code :
         {KeyCode::Enter, KeyCode::Tab, KeyCode::Backspace, KeyCode::Delete, KeyCode::Left,
          KeyCode::Right, KeyCode::End, KeyCode::EraseToEnd, KeyCode::Escape, KeyCode::Insert,
          KeyCode::Interrupt, KeyCode::EndOfInput, KeyCode::Other})
        keys.push_back(Key{code});
    for (int ch = 32; ch < 256; ++ch)
        if (ch != 127) keys.push_back(charKey(static_cast<unsigned char>(ch)));
    for (const Key& key : keys) {
        JournalEntry e = make(Kind::Key);
        e.t = 3;
        e.key = key;
        const JournalText back = parseJournal(journalHeader("MENU1") + journalLine(e));
        ASSERT_EQ(back.fault, "") << journalLine(e);
        EXPECT_EQ(back.entries.at(0).key, key) << journalLine(e);
    }
}

// The program is only given times the journal gives back the same.
TEST(JournalLines, TimesSurviveTheirText) {
    for (double t : {0.0, 1e-9, 0.123456789123, 3.5, 1234.56789, 987654.321, 1e9 + 0.5}) {
        const double r = journalRounded(t);
        EXPECT_EQ(journalRounded(r), r) << t;
        EXPECT_NEAR(r, t, std::abs(t) * 1e-8) << t;
    }
}

// FNV-1a over the bytes in the order the journal's readers hash them.
std::uint64_t fnv(const std::vector<int>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (int b : bytes) {
        h ^= static_cast<std::uint64_t>(b);
        h *= 1099511628211ull;
    }
    return h;
}

TEST(JournalDigest, HashesEachCellThenTheCursorAndWidth) {
    Screen s;
    s.width = 40;
    s.clear();
    s.at(1, 1) = Cell{'A', 14, 1};     // yellow on blue: 14 + 16
    s.at(25, 40) = Cell{0xB0, 20, 9};  // blinking red on light blue, shown on blue: 4+16+128
    s.row = 24;
    s.col = 7;
    std::vector<int> bytes;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= 40; ++c) {
            if (r == 1 && c == 1) {
                bytes.insert(bytes.end(), {'A', 30});
            } else if (r == 25 && c == 40) {
                bytes.insert(bytes.end(), {0xB0, 148});
            } else {
                bytes.insert(bytes.end(), {' ', 7});
            }
        }
    }
    bytes.insert(bytes.end(), {24, 7, 40});
    EXPECT_EQ(screenDigest(s), fnv(bytes));
    // Any cell, the cursor or the width tells screens apart.
    Screen moved = s;
    moved.col = 8;
    EXPECT_NE(screenDigest(moved), screenDigest(s));
    Screen recoloured = s;
    recoloured.at(10, 10).fg = 2;
    recoloured.at(10, 10).ch = 'x';
    EXPECT_NE(screenDigest(recoloured), screenDigest(s));
}

TEST(JournalLines, EveryDamageIsAFault) {
    const std::string head = journalHeader("conlab");
    struct Case {
        std::string text;
        const char* fault;
    };
    const Case cases[] = {
        {"", "line 1: empty"},
        {"npsuite-journal 1 conlab", "line 1: cut short (no line end)"},
        {"npsuite-journal 2 conlab\n", "line 1: not the first line of a journal"},
        {"npsuite-journal 1\n", "line 1: not the first line of a journal"},
        {"garbage\n", "line 1: not the first line of a journal"},
        {head + "c 1.5", "line 2: cut short (no line end)"},
        {head + "c 1.5\nk 2 char", "line 3: cut short (no line end)"},
        {head + "c 1.5\nk 2 char\n", "line 3: not an entry"},
        {head + "c -1\n", "line 2: not an entry"},
        {head + "c nan\n", "line 2: not an entry"},
        {head + "c inf\n", "line 2: not an entry"},
        {head + "c 1e400\n", "line 2: not an entry"},
        {head + "c 1x\n", "line 2: not an entry"},
        {head + "c  1\n", "line 2: not an entry"},
        {head + "c 1 \n", "line 2: not an entry"},
        {head + "c\n", "line 2: not an entry"},
        {head + "w 1 2\n", "line 2: not an entry"},
        {head + "w 1\n", "line 2: not an entry"},
        {head + "k 1 char 1f\n", "line 2: not an entry"},
        {head + "k 1 key f13\n", "line 2: not an entry"},
        {head + "k 1 redraw\n", "line 2: not an entry"},
        {head + "d 2026 12 25 23 59\n", "line 2: not an entry"},
        {head + "d 2026 12 25 23 59 x\n", "line 2: not an entry"},
        {head + "s 00000000000000f\n", "line 2: not an entry"},
        {head + "s 00000000000000FF\n", "line 2: not an entry"},
        {head + "f NP-DATA 10 0 0 0 abc\n", "line 2: not an entry"},
        {head + "f NP-DATA 10 0 0 0 AB\n", "line 2: not an entry"},
        {head + "f NP-DATA 10 0 5 0 -\n", "line 2: not an entry"},
        {head + "f NP-DATA 10 -1 0 0 -\n", "line 2: not an entry"},
        {head + "f NP-DATA 10 0 0 2 -\n", "line 2: not an entry"},
        {head + "f NP-DATA 1 0 0 0 6162\n", "line 2: not an entry"},  // more than the limit
        {head + "f NP-DATA 0 0 0 -\n", "line 2: not an entry"},
        {head + "closed away\n", "line 2: not an entry"},
        {head + "x 1\n", "line 2: not an entry"},
        {head + "c 1\r\n", "line 2: not an entry"},
        {head + std::string("c 1\0\n", 5), "line 2: not an entry"},
    };
    for (const Case& c : cases) EXPECT_EQ(parseJournal(c.text).fault, c.fault) << c.text;
}

// ---- Recording and replay of a small program ------------------------------------------

// A program that crosses the seam every way: the display type, the clock's second, a tune
// with rests, a text and a number answer, and a draw shown on the screen.
void demo(Console& con) {
    const float display = con.readDisplayType();
    con.seedFromClock();
    con.printNumber(display, true);
    con.playTune("MF C8 P8 D8");
    const std::string name = con.readText("NAME", true);
    con.printText("HELLO " + name + " ", false);
    con.printNumber(con.nextRandom(), true);
    con.playTune("E8 P4");
    const float n = con.readNumber("HOW MANY", true);
    con.printNumber(n * 2, true);
    (void)con.readText("PRESS ENTER");
}

// What reached the test backend, and the lines the journal got.
struct Recording {
    std::string journal;
    std::vector<std::string> atSync;  // the journal's last line at each sync
    int notices = 0;
    int appends = 0;
    std::vector<std::string> faults;  // what unrestorable was told
};

JournalSetup setupFor(Recording& rec, std::optional<std::string> replay = std::nullopt) {
    JournalSetup s;
    s.program = "demo";
    s.replay = std::move(replay);
    s.sink.append = [&rec](std::string_view line) {
        ++rec.appends;
        rec.journal += line;
        return true;
    };
    s.sink.sync = [&rec] {
        const size_t end = rec.journal.rfind('\n', rec.journal.size() - 2);
        rec.atSync.push_back(rec.journal.substr(end + 1));
    };
    s.notice = [&rec] { ++rec.notices; };
    s.unrestorable = [&rec](const std::string& fault) { rec.faults.push_back(fault); };
    return s;
}

struct Played {
    RunOutcome outcome;
    Screen end;
    float nextDraw = 0;
    int innerPresents = 0;
    Screen firstInnerScreen;
    std::vector<double> innerWaits;
};

// Runs demo on the test backend through the journal; the inner backend counts what reached it.
Played play(TestBackend& tb, MemoryFiles& mf, JournalSetup setup) {
    Played p;
    Backend inner = tb.backend();
    inner.present = [&p, present = inner.present](const Screen& s, Presentation why) {
        if (p.innerPresents++ == 0) p.firstInnerScreen = s;
        present(s, why);
    };
    Journaled j = journaled(std::move(inner), mf.files(), std::move(setup));
    Console con(std::move(j.backend), "demo", std::move(j.files));
    p.outcome = runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
    j.control.closed(p.outcome.kind == RunOutcome::Kind::Ended ? "ended" : "interrupt");
    p.end = con.screen();
    p.nextDraw = con.nextRandom();
    p.innerWaits = tb.waits;
    return p;
}

const std::vector<std::string> kAnswers = {"ADA", "7", ""};

TestBackend typed(std::vector<std::string> answers) {
    TestBackend tb;
    tb.wall.second = 42;
    tb.clock = 100;
    for (const std::string& a : answers) tb.type(a);
    return tb;
}

std::vector<std::string> journalLines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        out.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    return out;
}

TEST(JournalRecording, EachCrossingIsALineAndEachEnterItsDigest) {
    TestBackend tb = typed(kAnswers);
    MemoryFiles mf;
    mf.put("NP-DATA", "1\r\n");
    Recording rec;
    const Played p = play(tb, mf, setupFor(rec));
    ASSERT_EQ(p.outcome.kind, RunOutcome::Kind::Ended);
    const std::vector<std::string> lines = journalLines(rec.journal);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0], "npsuite-journal 1 demo");
    EXPECT_EQ(lines[1], "f NP-DATA 65536 0 0 0 310d0a");
    EXPECT_EQ(lines[2], "d 1987 1 1 0 0 42");
    EXPECT_EQ(lines.back(), "closed ended");
    // The program's clock begins at 0, whatever the inner clock says.
    EXPECT_EQ(lines[3], "c 0");
    int enters = 0, keys = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].starts_with("k ")) ++keys;
        if (lines[i].ends_with(" key enter")) {
            ++enters;
            ASSERT_LT(i + 1, lines.size());
            EXPECT_TRUE(lines[i + 1].starts_with("s ")) << lines[i + 1];
        }
    }
    EXPECT_EQ(keys, 4 + 2 + 1);  // "ADA", "7" and "", each with its Enter
    EXPECT_EQ(enters, 3);
    // A sync at each Enter, after its digest, and nowhere else.
    ASSERT_EQ(rec.atSync.size(), 3u);
    for (const std::string& l : rec.atSync) EXPECT_TRUE(l.starts_with("s ")) << l;
    EXPECT_EQ(rec.notices, 0);
}

// Every key is in the journal before the program acts on it: when the screen shows a key's
// echo, the journal already ends with that key (or its digest).
TEST(JournalRecording, AKeyIsWrittenBeforeTheProgramActsOnIt) {
    TestBackend tb = typed(kAnswers);
    MemoryFiles mf;
    mf.put("NP-DATA", "1\r\n");
    Recording rec;
    JournalSetup setup = setupFor(rec);
    size_t keysTaken = 0;
    std::vector<std::string> problems;
    Backend inner = tb.backend();
    inner.readKey = [&, readKey = inner.readKey] {
        ++keysTaken;
        return readKey();
    };
    inner.present = [&, present = inner.present](const Screen& s, Presentation why) {
        size_t keysWritten = 0;
        for (const std::string& l : journalLines(rec.journal))
            if (l.starts_with("k ")) ++keysWritten;
        if (keysWritten != keysTaken)
            problems.push_back(std::to_string(keysTaken) + " keys read, " +
                               std::to_string(keysWritten) + " written");
        present(s, why);
    };
    Journaled j = journaled(std::move(inner), mf.files(), std::move(setup));
    Console con(std::move(j.backend), "demo", std::move(j.files));
    runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(keysTaken, 7u);
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// A write that fails, or one that would pass the limit: the notice once, nothing written
// after it, and the run goes on to the same end.
TEST(JournalRecording, AFailedWriteStopsTheJournalWithOneNotice) {
    TestBackend plainTb = typed(kAnswers);
    MemoryFiles plainMf;
    plainMf.put("NP-DATA", "1\r\n");
    Recording plainRec;
    const Played plain = play(plainTb, plainMf, setupFor(plainRec));
    for (size_t limit : {size_t{0}, size_t{30}, plainRec.journal.size() - 20}) {
        TestBackend tb = typed(kAnswers);
        MemoryFiles mf;
        mf.put("NP-DATA", "1\r\n");
        Recording rec;
        JournalSetup s = setupFor(rec);
        s.limit = limit;
        const Played p = play(tb, mf, std::move(s));
        EXPECT_EQ(rec.notices, 1) << limit;
        EXPECT_LE(rec.journal.size(), limit);
        // What was written is the journal's start, in whole lines.
        EXPECT_EQ(plainRec.journal.substr(0, rec.journal.size()), rec.journal);
        EXPECT_TRUE(rec.journal.empty() || rec.journal.back() == '\n');
        EXPECT_EQ(screenRows(p.end), screenRows(plain.end)) << limit;
    }
    TestBackend tb = typed(kAnswers);
    MemoryFiles mf;
    mf.put("NP-DATA", "1\r\n");
    Recording rec;
    JournalSetup s = setupFor(rec);
    int failAt = 5;
    s.sink.append = [&rec, &failAt](std::string_view line) {
        ++rec.appends;
        if (--failAt <= 0) return false;
        rec.journal += line;
        return true;
    };
    const Played p = play(tb, mf, std::move(s));
    EXPECT_EQ(rec.notices, 1);
    EXPECT_EQ(rec.appends, 5);  // none tried after the failure
    EXPECT_EQ(journalLines(rec.journal).size(), 4u);
    EXPECT_EQ(screenRows(p.end), screenRows(plain.end));
}

// The server itself going away (the end of the input, or the interrupt or a broken rest with
// the front end gone) leaves the journal open for the next server; the student's interrupt
// or a signal's closes it.
TEST(JournalRecording, OnlyTheStudentsEndClosesTheJournal) {
    struct Case {
        const char* what;
        Key key;          // after "ADA" and its Enter
        bool breakWait;   // the first rest after it ends early
        bool gone;        // the front end has gone
        const char* end;  // the journal's last line
    };
    const Case cases[] = {
        {"the end of the input", Key{KeyCode::EndOfInput}, false, false, "c "},
        {"the interrupt, front end gone", Key{KeyCode::Interrupt}, false, true, "c "},
        {"a broken rest, front end gone", Key{KeyCode::Enter}, true, true, "c "},
        {"the interrupt key", Key{KeyCode::Interrupt}, false, false, "closed interrupt"},
        {"a broken rest (a signal)", Key{KeyCode::Enter}, true, false, "closed interrupt"},
    };
    for (const Case& c : cases) {
        TestBackend tb = typed({"ADA"});
        tb.key(c.key);
        MemoryFiles mf;
        mf.put("NP-DATA", "1\r\n");
        Recording rec;
        JournalSetup s = setupFor(rec);
        s.frontEndGone = [&c] { return c.gone; };
        Backend inner = tb.backend();
        int waits = 0;
        inner.waitUntil = [&, waitUntil = inner.waitUntil](double t) {
            // The rests of the first tune pass; the second tune's is the one broken.
            return waitUntil(t) && !(c.breakWait && ++waits > 2);
        };
        Journaled j = journaled(std::move(inner), mf.files(), std::move(s));
        Console con(std::move(j.backend), "demo", std::move(j.files));
        const RunOutcome out =
            runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
        EXPECT_EQ(out.message, kBreak) << c.what;
        j.control.closed("interrupt");
        const std::vector<std::string> lines = journalLines(rec.journal);
        EXPECT_TRUE(lines.back().starts_with(c.end)) << c.what << ": " << lines.back();
        EXPECT_EQ(rec.journal.find("eof"), std::string::npos) << c.what;
    }
}

// The journal of a run cut after each of its keys in turn, replayed: the same screen and the
// same next draw as the uninterrupted run, nothing shown until the replay's end, then the
// whole screen once; the files as the full run leaves them.
TEST(JournalReplay, ACutRunReplayedGoesOnAsTheWholeRun) {
    TestBackend wholeTb = typed(kAnswers);
    MemoryFiles wholeMf;
    wholeMf.put("NP-DATA", "1\r\n");
    Recording wholeRec;
    const Played whole = play(wholeTb, wholeMf, setupFor(wholeRec));
    const std::vector<std::string> lines = journalLines(wholeRec.journal);
    // Every cut at a line's end before the closing line.
    for (size_t cut = 1; cut + 1 < lines.size(); ++cut) {
        std::string journal;
        size_t keysDone = 0;
        for (size_t i = 0; i < cut; ++i) {
            journal += lines[i] + "\n";
            if (lines[i].starts_with("k ")) ++keysDone;
        }
        // The keys still to type, after the replay, come from the same script.
        TestBackend tb = typed(kAnswers);
        for (size_t i = 0; i < keysDone; ++i) tb.keys.pop_front();
        tb.clock = 3;  // the machine started again: its clock is near 0
        // Once the journal holds the read and the time of day, they stand, not what the
        // file and the clock say now.
        tb.wall.second = cut >= 3 ? 9 : 42;
        MemoryFiles mf;
        mf.put("NP-DATA", cut >= 2 ? "0\r\n" : "1\r\n");
        Recording rec;
        rec.journal = journal;
        const Played p = play(tb, mf, setupFor(rec, journal));
        ASSERT_TRUE(rec.faults.empty()) << "cut " << cut << ": " << rec.faults.front();
        EXPECT_EQ(p.outcome.kind, RunOutcome::Kind::Ended) << cut;
        EXPECT_EQ(screenRows(p.end), screenRows(whole.end)) << "cut " << cut;
        EXPECT_EQ(p.nextDraw, whole.nextDraw) << "cut " << cut;
        // The journal goes on as one: the replayed lines stay and the rest follows.
        EXPECT_EQ(rec.journal.substr(0, journal.size()), journal);
        EXPECT_TRUE(rec.journal.ends_with("closed ended\n")) << "cut " << cut;
    }
}

// The clock the program sees after a replay goes on from the journal's last reading, though
// the inner clock began again near 0.
TEST(JournalReplay, TheClockGoesOnFromTheLastReading) {
    Recording rec;
    const std::string journal =
        journalHeader("demo") + "f NP-DATA 65536 0 0 0 310d0a\n" + "d 1987 1 1 0 0 42\nc 250.5\n";
    TestBackend tb = typed(kAnswers);
    tb.clock = 2;
    MemoryFiles mf;
    Backend inner = tb.backend();
    Journaled j = journaled(inner, mf.files(), setupFor(rec, journal));
    EXPECT_FALSE(j.files.readStart("NP-DATA", 65536).problem);
    EXPECT_EQ(j.backend.timeOfDay().second, 42);
    EXPECT_EQ(j.backend.now(), 250.5);
    EXPECT_EQ(j.backend.now(), 250.5);  // live now: the inner clock has not moved
    tb.clock = 3.25;
    EXPECT_EQ(j.backend.now(), 251.75);
    EXPECT_TRUE(j.backend.waitUntil(260));
    EXPECT_EQ(tb.clock, 11.5);  // the inner backend waited for its own time of 260
    EXPECT_TRUE(rec.journal.ends_with("c 250.5\nc 251.75\nw 260 1\n")) << rec.journal;
}

// While the replay lasts nothing reaches the front end: no presentation, no tone. At its end
// the screen as last presented, then the run live (the tune after the name plays).
TEST(JournalReplay, NothingIsShownUntilTheEndThenTheWholeScreenOnce) {
    TestBackend wholeTb = typed(kAnswers);
    MemoryFiles wholeMf;
    wholeMf.put("NP-DATA", "1\r\n");
    Recording wholeRec;
    play(wholeTb, wholeMf, setupFor(wholeRec));
    // Cut just after the name's Enter and digest.
    const size_t at = wholeRec.journal.find("\ns ") + 1;
    const std::string journal = wholeRec.journal.substr(0, wholeRec.journal.find('\n', at) + 1);

    TestBackend tb;  // no keys: the run stops at its first live wait for a key
    MemoryFiles mf;
    Recording rec;
    Backend inner = tb.backend();
    std::vector<Screen> shown, prompts;
    inner.present = [&](const Screen& s, Presentation why) {
        shown.push_back(s);
        if (why == Presentation::Answer) prompts.push_back(s);
    };
    Journaled j = journaled(inner, mf.files(), setupFor(rec, journal));
    Console con(std::move(j.backend), "demo", std::move(j.files));
    runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
    // The first tune's two notes were replayed; the second tune's note is live.
    ASSERT_EQ(wholeTb.tones.size(), 3u);
    ASSERT_EQ(tb.tones.size(), 1u);
    EXPECT_EQ(tb.tones[0].hz, wholeTb.tones[2].hz);
    // The first thing shown is the name as typed, then the number's prompt.
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(rowText(shown[0], shown[0].row), "NAME? ADA");
    EXPECT_EQ(shown[0].col, 10);
    EXPECT_EQ(rowText(prompts[1], prompts[1].row), "HOW MANY?");
    EXPECT_EQ(rowText(prompts[1], prompts[1].row - 1).find("HELLO ADA"), 0u);
}

// Damaged journals stop the replay at once, before the run shows or writes anything; an
// edited key stops it at the next digest.
TEST(JournalReplay, AJournalThatDoesNotFitStopsTheRun) {
    TestBackend wholeTb = typed(kAnswers);
    MemoryFiles wholeMf;
    wholeMf.put("NP-DATA", "1\r\n");
    Recording wholeRec;
    play(wholeTb, wholeMf, setupFor(wholeRec));
    const std::string& full = wholeRec.journal;
    const std::string open = full.substr(0, full.rfind("closed"));
    std::string edited = open;
    edited.replace(edited.find("char 44"), 7, "char 45");  // ADA typed as AEA
    std::string reordered = open;
    const size_t day = reordered.find("d 1987");
    reordered.erase(day, reordered.find('\n', day) - day + 1);  // the time of day left out
    struct Case {
        const char* what;
        std::string journal;
        const char* fault;
    };
    const Case cases[] = {
        {"an edited key", edited, "the screen differs"},
        {"an entry missing", reordered, "is a clock reading where the run asks for a time of day"},
        {"cut in a line", open.substr(0, open.size() - 5), "cut short"},
        {"garbage",
         "\x7f"
         "ELF\x01\x02",
         "line 1"},
        {"another program's", "npsuite-journal 1 forecast\n", "forecast's, not demo's"},
        {"a closed one", full, "the journal's run is over"},
        {"an empty file", "", "empty"},
        {"longer than the run", open + "c 99\nc 100\n", "2 entries of the journal left"},
    };
    for (const Case& c : cases) {
        TestBackend tb = typed({"X", "1", ""});
        MemoryFiles mf;
        mf.put("NP-DATA", "1\r\n");
        Recording rec;
        std::vector<Screen> shown;
        Backend inner = tb.backend();
        inner.present = [&shown](const Screen& s, Presentation) { shown.push_back(s); };
        bool thrown = false;
        try {
            Journaled j = journaled(inner, mf.files(), setupFor(rec, c.journal));
            Console con(std::move(j.backend), "demo", std::move(j.files));
            runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
            j.control.closed("ended");
        } catch (const JournalMismatch& m) {
            thrown = true;
            EXPECT_EQ(rec.faults, std::vector<std::string>{m.fault}) << c.what;
        }
        ASSERT_TRUE(thrown) << c.what;
        EXPECT_NE(rec.faults.at(0).find(c.fault), std::string::npos)
            << c.what << ": " << rec.faults.at(0);
        EXPECT_TRUE(shown.empty()) << c.what;
        EXPECT_TRUE(tb.tones.empty()) << c.what;
        EXPECT_EQ(rec.appends, 0) << c.what;
    }
}

// Thousands of random damages to a journal: each one replays, or stops with the mismatch;
// nothing else (no other exception, no crash under the sanitizers).
TEST(JournalReplay, RandomDamageNeverDoesMoreThanStop) {
    TestBackend wholeTb = typed(kAnswers);
    MemoryFiles wholeMf;
    wholeMf.put("NP-DATA", "1\r\n");
    Recording wholeRec;
    play(wholeTb, wholeMf, setupFor(wholeRec));
    const std::string open = wholeRec.journal.substr(0, wholeRec.journal.rfind("closed"));
    std::mt19937 rng(7);
    int stopped = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string j = open;
        const int damages = 1 + static_cast<int>(rng() % 3);
        for (int d = 0; d < damages; ++d) {
            const size_t at = rng() % j.size();
            switch (rng() % 4) {
                case 0:
                    j[at] = static_cast<char>(rng() % 256);
                    break;
                case 1:
                    j.erase(at, 1 + rng() % 8);
                    break;
                case 2:
                    j.insert(at, 1, " \n0123456789abcdefk"[rng() % 19]);
                    break;
                default:
                    j.resize(at);
                    break;
            }
            if (j.empty()) j = "\n";
        }
        TestBackend tb = typed(kAnswers);
        MemoryFiles mf;
        mf.put("NP-DATA", "1\r\n");
        Recording rec;
        try {
            Journaled jd = journaled(tb.backend(), mf.files(), setupFor(rec, j));
            Console con(std::move(jd.backend), "demo", std::move(jd.files));
            runGuarded(con, demo, [](const std::string&) { return std::nullopt; });
        } catch (const JournalMismatch&) {
            ++stopped;
        }
    }
    EXPECT_GT(stopped, 1500);
}

}  // namespace
}  // namespace console
