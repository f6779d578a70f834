// The session journal: every crossing of the Console's seam (keys, clock readings, waits, the
// time of day, file reads) as one text line each, so that a program restarted on another
// server can be brought back to where it stood by answering its seam from the journal. The
// lines and their parser, the screen digest, and a wrapper of a Backend and SuiteFiles that
// records or replays them. Pure: the file itself is the platform's (console/journalfile.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/screen.h"

namespace console {

// A journal that would grow past this many bytes stops being written.
inline constexpr std::size_t kDefaultJournalLimit = 262144;

// ---- Lines ---------------------------------------------------------------------------

struct JournalEntry {
    enum class Kind { File, Clock, Wait, Day, Key, Digest, Closed, HandOver };
    Kind kind = Kind::Clock;
    std::string name;          // File: the file's name; Closed: how; HandOver: the next program
    std::size_t limit = 0;     // File: the limit asked for
    FileStart file;            // File: what the read gave
    double t = 0;              // Clock: the reading; Wait: the time waited for; Key: its arrival
    bool waited = false;       // Wait: what the wait returned
    WallClock day;             // Day
    Key key;                   // Key
    std::uint64_t digest = 0;  // Digest
};

// The first line, naming the program that keeps the journal.
std::string journalHeader(std::string_view program);
// One entry as its line, line end included.
std::string journalLine(const JournalEntry& e);
// A time as the journal writes it ("%.9g"), and what a reader gets back from that text: the
// program is only ever given times that survive the trip.
std::string journalTime(double t);
double journalRounded(double t);
// A key as the page's line spells it ("char 41", "key enter", ...; "eof" for EndOfInput).
std::string journalKey(Key k);

// The 64-bit FNV-1a digest of a screen: each cell row by row (its code page 437 code, then
// its attribute as the stream protocol numbers it), then the cursor's row and column, then
// the width, one byte each.
std::uint64_t screenDigest(const Screen& s);

struct JournalText {
    std::string program;
    std::vector<JournalEntry> entries;
    std::string fault;  // empty when every line parsed; else which line and what is wrong
};
// The whole journal. Any damage (a line that does not parse, a last line without its line
// end, no first line) is a fault; the entries before it are kept for the message only.
JournalText parseJournal(std::string_view text);

// ---- Recording and replay ------------------------------------------------------------

// Where the lines go: append writes one whole line (false: it could not, and nothing more
// should be written); sync makes what was written durable.
struct JournalSink {
    std::function<bool(std::string_view line)> append;
    std::function<void()> sync;
};

struct JournalSetup {
    std::string program;
    std::size_t limit = kDefaultJournalLimit;
    JournalSink sink;
    // The journal to replay, whole (its bytes count against the limit); none: a new journal,
    // whose first line is written at once.
    std::optional<std::string> replay;
    // A write failed or the limit was reached: called once; the run goes on without a journal.
    std::function<void()> notice;
    // Whether the front end has gone away (the server itself ended). The interrupt or a
    // broken wait that this explains is no act of the student's: the journal is then left
    // open, as a killed run leaves it, for the next server to restore. The end of the input
    // always counts so.
    std::function<bool()> frontEndGone;
    // The replay does not fit the run: stops the process without acting further. Should it
    // return (a test's), JournalMismatch is thrown instead.
    std::function<void(const std::string& fault)> unrestorable;
};

// Thrown when a replay does not fit and the unrestorable callable returned.
struct JournalMismatch {
    std::string fault;
};

// How the run ends, for the journal's last line.
struct JournalControl {
    std::function<void(std::string_view how)> closed;     // "ended", "interrupt", "failure"
    std::function<void(std::string_view next)> handOver;  // before the exec of the next program
};

struct Journaled {
    Backend backend;
    SuiteFiles files;
    JournalControl control;
};

// The backend and files wrapped: while a replay has entries, every call is answered from
// them in order and nothing reaches the inner backend but the file writes; after it (or
// without one) every call goes through and is recorded before the program gets its answer.
// The program's clock is the inner one moved to go on from the journal's last reading (a new
// journal's from 0), so that a restart on a machine whose clock began again changes nothing.
Journaled journaled(Backend inner, SuiteFiles files, JournalSetup setup);

}  // namespace console
