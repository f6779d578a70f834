// What lets a session outlive the class server: the session file the server keeps in a
// student's folder while the session runs, and what the server reads of the program's journal
// when it starts again.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "courses.h"

namespace npserver {

// The SHA-256 of a session's token in lower-case hex: what the session file keeps, and what a
// `resume` is checked against. Empty only when OpenSSL fails.
std::string tokenHash(std::string_view token);

// What a restarted server needs to restore a session and take its `resume`. The token itself
// is never kept.
struct SessionRecord {
    std::string tokenHash;
    std::string name;          // the student's name as the session shows it
    std::string folder;        // relative to the data folder
    std::string firstProgram;  // the file name of the session's first program (MENU1, ...)
    pid_t pid = -1;            // the program running when the file was written
    std::optional<LaunchedStudent> launched;
};

// The session file's text (a JSON object), and the record read back from it; nullopt for a
// file that is not one, whatever it holds.
std::string sessionRecordText(const SessionRecord& record);
std::optional<SessionRecord> readSessionRecord(std::string_view text);

// How a program's journal stands, as far as the server goes by it: its program, and whether
// the run it records can be taken up again.
struct JournalState {
    enum class Kind {
        Unusable,  // missing, not a journal, its last line cut
        Open,      // the run was going on: replay it
        Handover,  // its program handed over to `program`: start that one afresh
        Closed,    // the run ended
    } kind = Kind::Unusable;
    std::string program;                        // the program to start
    std::filesystem::file_time_type written{};  // the journal's last write (its mtime)
};
JournalState readJournalState(const std::filesystem::path& journal);

// Whether a name is one of the suite's programs, as a journal names them.
bool isSuiteProgram(std::string_view name);

// The folders (relative to the data folder) that hold a session file: the students' folders
// straight under it and those of every course.
std::vector<std::string> foldersWithSessionFiles(const std::filesystem::path& dataDir);

}  // namespace npserver
