// The layout of the suite's data folder, owned here alone: the names of a student's folder's
// files, of its history and of the history's entries, and the one safe reader of the small
// files found there. The history writer, the class server and the class results all name the
// folder's parts through this header. POSIX and the standard library only.
//
// A student's folder holds the owner file (the student's exact name and a line feed), the
// class server's kept display type, the record of a running session and its program's journal,
// the run's report and hand-off record while a run is going on, and the history folder with
// one entry per completed run: a folder named
// "YYYY-MM-DD_hh-mm-ss_N" (the local date and time of the hand-over, N the first number from 1
// not yet taken) holding that run's report and record. An entry is made whole under a hidden name
// (".new-XXXXXX") and then renamed, so a name that starts with "." is one being made and is never
// read as an entry.
//
// A completed run whose entry cannot be made (a full disk) is kept pending in the student's
// folder itself: hard links of the files the run put in place, under hidden names
// ".npsuite-pending-<entry name>-<file name>" (the entry name as it would have been), which
// cost no space and which no later run's emptying touches (it replaces a file that has other
// names by a new one). The class server files them into the history when it can.
#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console::datafolder {

// The report conlab leaves when a student quits; a run is kept in the history when it put
// this file in place.
inline constexpr std::string_view kReportFile = "NP-SUM";
// conlab's hand-off record, which also holds the display type the programs read at start.
inline constexpr std::string_view kRecordFile = "NP-DATA";
// The file in a student's folder that records whose it is.
inline constexpr std::string_view kOwnerFile = ".npsuite-student";
// The file in a student's folder where the class server keeps the display type the record
// last held ("0" or "1" and a line feed), to put it back when a run left the record empty.
inline constexpr std::string_view kDisplayTypeFile = ".npsuite-display";
// The journal a program of a session keeps of everything that reached it from outside, so
// that a new class server can replay it and bring the run back to where it stood.
inline constexpr std::string_view kJournalFile = ".npsuite-journal";
// The class server's record of a running session (the hash of its token, the student, the
// launch), kept while the session runs so that a restarted server can restore it.
inline constexpr std::string_view kSessionFile = ".npsuite-session";
// The folder of a student's folder that keeps the completed runs.
inline constexpr std::string_view kHistoryFolder = "history";
// The environment variable naming a history folder; without it no history is kept.
inline constexpr const char* kHistoryVariable = "NPSUITE_HISTORY";

// The template (for mkdtemp) of an entry's hidden name while it is being made.
inline constexpr std::string_view kEntryBeingMade = ".new-XXXXXX";
// The most entries one second can hold; far beyond what one student's quits can reach.
inline constexpr int kMaxEntriesPerSecond = 1000;

// The name of the n-th entry made within the second of when, in local time.
std::string entryName(std::time_t when, int n);
// The part of the entries' names that says the second: "YYYY-MM-DD_hh-mm-ss" in local time.
std::string entryStem(std::time_t when);

// What an entry's name says: its date and time as "YYYY-MM-DD hh:mm:ss" and its number N.
struct EntryStamp {
    std::string when;
    unsigned long long number = 0;
};
// The stamp of a name of the entries' form; nullopt for any other name.
std::optional<EntryStamp> entryStamp(std::string_view name);

// The start of a pending run's file's name.
inline constexpr std::string_view kPendingPrefix = ".npsuite-pending-";
// The name, in the student's folder, of a pending run's file.
std::string pendingName(std::string_view entry, std::string_view file);
// What a pending file's name says: the entry it is for and the file it is; nullopt for a name
// of any other form (the entry must be of the entries' form, the file a plain name).
struct PendingName {
    std::string entry;
    std::string file;
};
std::optional<PendingName> pendingNameParts(std::string_view name);

// One run kept pending: its would-be entry name and the names of its files, sorted.
struct PendingRun {
    std::string entry;
    std::vector<std::string> files;
};
// The pending runs of the open student folder, by entry name, that hold the run's report (the
// report is linked last, so a run without it is one still being kept). Only plain files
// count; links and anything else under a pending name are left out.
std::vector<PendingRun> pendingRunsAt(int folder);
std::vector<PendingRun> pendingRuns(const std::filesystem::path& folder);

// One file of a new history entry: its plain name and either its content or, with from set,
// an existing file of the same file system that becomes the entry's by a hard link (no space
// is taken; from itself stays).
struct EntryFile {
    std::string name;
    std::string content;
    std::filesystem::path from;
};
// Makes one new entry of the history folder (made when missing) holding the files, named
// stem + "_" + the first number from 1 not yet taken. The entry is made whole under a hidden
// name (kEntryBeingMade), each file written and flushed, then renamed, so a reader sees either
// no entry or all of it; no entry is ever replaced. The entry's path, or an empty path and the
// reason in error, with nothing left behind.
std::filesystem::path makeEntry(const std::filesystem::path& history, std::string_view stem,
                                const std::vector<EntryFile>& files, std::string& error);

// An open descriptor, closed when it goes.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor();
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// A small file's whole content, or what was expected of the file when it could not be read
// (for a message "…: expected <fault>").
struct SmallFile {
    std::optional<std::string> content;
    std::string fault;
};

// Reads the plain file name in the open folder dir (AT_FDCWD: name is a path) whole when it
// holds at most limit bytes. The last component is never followed when it is a link, a pipe
// is never waited on, and a folder, pipe, socket or device is refused without being read; a
// larger file, or one that grows beyond the limit while it is read, is refused without being
// read whole.
SmallFile readSmallFileAt(int dir, const std::string& name, std::size_t limit);
SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit);

// Writes all of text to the open file, going on after a signal and after a short write; false
// with errno set when it could not (EIO for a write that took nothing).
bool writeAll(int fd, std::string_view text);

// Puts text in place as file, whole or not at all: written under a hidden name beside it
// (".new-XXXXXX"), synced, given mode, then renamed over the name, and the folder synced; a
// failure leaves what was there and no hidden file. An error text naming the file, empty when the
// file is in place.
std::string replaceFile(const std::filesystem::path& file, std::string_view text, unsigned mode);

}  // namespace console::datafolder
