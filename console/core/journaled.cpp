// The journal around the seam: each call recorded before the program gets its answer, or,
// while a replay lasts, answered from the journal in order on the journal's own clock.
#include <algorithm>
#include <memory>

#include "console/journal.h"

namespace console {

namespace {

using Kind = JournalEntry::Kind;

const char* kindName(Kind k) {
    switch (k) {
        case Kind::File:
            return "a file read";
        case Kind::Clock:
            return "a clock reading";
        case Kind::Wait:
            return "a wait";
        case Kind::Day:
            return "a time of day";
        case Kind::Key:
            return "a key";
        case Kind::Digest:
            return "a screen digest";
        case Kind::Closed:
            return "the end of the run";
        case Kind::HandOver:
            return "a hand-over";
    }
    return "an entry";
}

JournalEntry entry(Kind kind) {
    JournalEntry e;
    e.kind = kind;
    return e;
}

struct JournalState {
    Backend inner;
    SuiteFiles files;
    JournalSetup setup;

    std::vector<JournalEntry> entries;  // the replay's
    size_t next = 0;
    bool replaying = false;
    bool recording = true;   // false once a write failed or the front end went away
    bool abandoned = false;  // the front end went away: the journal stays open for a restart
    bool noticed = false;
    size_t size = 0;  // bytes in the journal so far

    double offset = 0;    // the program's clock minus the inner one
    double lastSeen = 0;  // the latest time the program has been told
    Screen shown;         // the latest presentation, and why it was made
    Presentation shownWhy = Presentation::Answer;
    bool presented = false;
    bool fullOwed = false;  // the replay ended: the inner backend has not shown the screen yet

    void write(const JournalEntry& e) { write(journalLine(e)); }
    void write(std::string_view line) {
        if (!recording) return;
        if (size + line.size() <= setup.limit && setup.sink.append && setup.sink.append(line)) {
            size += line.size();
            return;
        }
        recording = false;
        if (!noticed && setup.notice) setup.notice();
        noticed = true;
    }
    void sync() {
        if (recording && setup.sink.sync) setup.sink.sync();
    }

    [[noreturn]] void mismatch(const std::string& fault) {
        if (setup.unrestorable) setup.unrestorable(fault);
        throw JournalMismatch{fault};
    }

    bool frontEndGone() { return setup.frontEndGone && setup.frontEndGone(); }
    // The server itself ended: the journal is left open, as a killed run leaves it, for the
    // next server to restore.
    void abandon() {
        recording = false;
        abandoned = true;
    }

    double programNow() { return journalRounded(inner.now() + offset); }
    void seen(double t) { lastSeen = std::max(lastSeen, t); }

    // The next entry of the replay, which must be of this kind; nullptr when the replay is
    // over (or there was none).
    const JournalEntry* take(Kind kind) {
        if (!replaying) return nullptr;
        const JournalEntry& e = entries[next];
        if (e.kind != kind)
            mismatch("entry " + std::to_string(next + 1) + " is " + kindName(e.kind) +
                     " where the run asks for " + kindName(kind));
        ++next;
        return &e;
    }
    // After each call answered from the replay: the last entry makes the run live.
    void finishIfDone() {
        if (replaying && next == entries.size()) goLive();
    }
    void goLive() {
        replaying = false;
        offset = lastSeen - inner.now();
        fullOwed = presented;
    }
    // The first thing the inner backend sees after a replay is the whole screen as it stood.
    void payFull() {
        if (!fullOwed) return;
        fullOwed = false;
        inner.present(shown, shownWhy == Presentation::Typing ? Presentation::Answer : shownWhy);
    }

    void present(const Screen& s, Presentation why) {
        shown = s;
        shownWhy = why;
        presented = true;
        if (replaying) return;
        fullOwed = false;
        inner.present(s, why);
    }

    Key readKey() {
        if (const JournalEntry* e = take(Kind::Key)) {
            seen(e->t);
            const Key k = e->key;
            if (k.code == KeyCode::Enter) checkDigest();
            finishIfDone();
            return k;
        }
        payFull();
        const Key k = inner.readKey();
        if (k.code == KeyCode::EndOfInput || (k.code == KeyCode::Interrupt && frontEndGone())) {
            abandon();
            return k;
        }
        const double t = programNow();
        seen(t);
        JournalEntry e = entry(Kind::Key);
        e.t = t;
        e.key = k;
        write(e);
        if (k.code == KeyCode::Enter) writeDigest();
        return k;
    }
    void writeDigest() {
        JournalEntry e = entry(Kind::Digest);
        e.digest = screenDigest(shown);
        write(e);
        sync();
    }
    // The replayed Enter's digest: compared when the journal has it; written, now that the
    // run goes on live, when the journal ended between the key and its digest.
    void checkDigest() {
        if (next == entries.size()) {
            goLive();
            writeDigest();
            return;
        }
        const JournalEntry* d = take(Kind::Digest);
        if (d->digest != screenDigest(shown))
            mismatch("entry " + std::to_string(next) + ": the screen differs from the journal's");
    }

    double now() {
        if (const JournalEntry* e = take(Kind::Clock)) {
            seen(e->t);
            const double t = e->t;
            finishIfDone();
            return t;
        }
        payFull();
        const double t = programNow();
        seen(t);
        JournalEntry e = entry(Kind::Clock);
        e.t = t;
        write(e);
        return t;
    }

    bool waitUntil(double t) {
        if (const JournalEntry* e = take(Kind::Wait)) {
            if (journalTime(e->t) != journalTime(t))
                mismatch("entry " + std::to_string(next) + " waits for " + journalTime(e->t) +
                         " where the run waits for " + journalTime(t));
            if (e->waited) seen(e->t);
            const bool r = e->waited;
            finishIfDone();
            return r;
        }
        payFull();
        const bool r = inner.waitUntil(t - offset);
        if (!r && frontEndGone()) {
            abandon();
            return r;
        }
        JournalEntry e = entry(Kind::Wait);
        e.t = t;
        e.waited = r;
        write(e);
        return r;
    }

    WallClock timeOfDay() {
        if (const JournalEntry* e = take(Kind::Day)) {
            const WallClock d = e->day;
            finishIfDone();
            return d;
        }
        payFull();
        const WallClock d = inner.timeOfDay();
        JournalEntry e = entry(Kind::Day);
        e.day = d;
        write(e);
        return d;
    }

    FileStart readStart(const std::string& name, size_t limit) {
        if (const JournalEntry* e = take(Kind::File)) {
            if (e->name != name || e->limit != limit)
                mismatch("entry " + std::to_string(next) + " reads " + e->name +
                         " where the run reads " + name);
            FileStart f = e->file;
            finishIfDone();
            return f;
        }
        FileStart f = files.readStart(name, limit);
        JournalEntry e = entry(Kind::File);
        e.name = name;
        e.limit = limit;
        e.file = f;
        write(e);
        return f;
    }

    void tone(float hz, double seconds) {
        if (replaying) return;
        payFull();
        inner.tone(hz, seconds);
    }

    void closed(std::string_view how) {
        if (replaying)
            mismatch("the run ended with " + std::to_string(entries.size() - next) +
                     " entries of the journal left");
        if (abandoned) return;
        write("closed " + std::string(how) + "\n");
    }
    void handOver(std::string_view program) {
        if (replaying) closed("");
        write("handover " + std::string(program) + "\n");
    }

    void start() {
        if (!setup.replay) {
            offset = -inner.now();
            write(journalHeader(setup.program));
            return;
        }
        JournalText text = parseJournal(*setup.replay);
        if (!text.fault.empty()) mismatch(text.fault);
        if (text.program != setup.program)
            mismatch("the journal is " + text.program + "'s, not " + setup.program + "'s");
        for (const JournalEntry& e : text.entries)
            if (e.kind == Kind::Closed || e.kind == Kind::HandOver)
                mismatch("the journal's run is over");
        if (setup.replay->size() > setup.limit) mismatch("the journal is past its limit");
        size = setup.replay->size();
        entries = std::move(text.entries);
        replaying = true;
        finishIfDone();
    }
};

}  // namespace

Journaled journaled(Backend inner, SuiteFiles files, JournalSetup setup) {
    auto j = std::make_shared<JournalState>();
    j->inner = std::move(inner);
    j->files = std::move(files);
    j->setup = std::move(setup);
    j->start();

    Journaled out;
    Backend& b = out.backend;
    b.present = [j](const Screen& s, Presentation why) { j->present(s, why); };
    b.readKey = [j] { return j->readKey(); };
    b.now = [j] { return j->now(); };
    b.waitUntil = [j](double t) { return j->waitUntil(t); };
    b.tone = [j](float hz, double seconds) { j->tone(hz, seconds); };
    b.timeOfDay = [j] { return j->timeOfDay(); };
    b.restore = j->inner.restore;
    b.announceEnd = j->inner.announceEnd;
    b.notice = j->inner.notice;
    out.files = j->files;
    out.files.readStart = [j](const std::string& name, size_t limit) {
        return j->readStart(name, limit);
    };
    out.control.closed = [j](std::string_view how) { j->closed(how); };
    out.control.handOver = [j](std::string_view next) { j->handOver(next); };
    return out;
}

}  // namespace console
