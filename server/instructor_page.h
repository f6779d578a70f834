// The instructor's pages as HTML, built on the server: the sign-in form, and the class's page
// with its results, the links to every run's files and the sessions running now. Every text
// from a student or a file is escaped; the pages hold no script, and every form carries the
// sign-in's form token.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "class_codes.h"
#include "pending.h"
#include "results/results.h"

namespace npserver {

// The name of the hidden field holding the form token in every form of the signed-in page.
inline constexpr const char* kFormTokenField = "csrf";

// The sign-in page; message, when not empty, says why the last try was not taken.
std::string signInPage(std::string_view message);

// The part of the class's page that depends only on the results: the tiers, the charts, the
// table of students with the links to their runs' files, and the files that were skipped.
// It changes only when the results do, so the server keeps it between requests.
std::string resultsSection(const results::ClassResults& results);

// One running session as the instructor sees it.
struct LiveSession {
    uint64_t id = 0;
    std::string name;                   // the student's, UTF-8
    std::string program;                // the program the session has got to
    std::chrono::milliseconds idle{0};  // since the last key (or the start)
    bool connected = false;             // a tab shows it now
};

// How the class signs in, as the instructor's page tells it.
struct ClassSignIn {
    enum class Mode { Open, ClassList, Codes } mode = Mode::Open;
    std::vector<std::string> roster;    // the class list's names
    std::vector<std::string> withCode;  // the names that have a code now
    std::string rosterError;            // why the class list cannot be read, when it cannot
    // Folders of one student (names that compare alike), each "name (folder)", in login order.
    std::vector<std::vector<std::string>> sharedFolders;
};

// The section that says whether the class is open, a class list or codes, with the forms that
// make the codes (anew) and revoke one, and a note for each student with several folders.
std::string signInSection(const ClassSignIn& signIn, std::string_view formToken);

// The sheet of slips shown right after the codes are made: a name and a code on each, with a
// print stylesheet, and the link to the same as CSV.
std::string codeSheetPage(const std::vector<NewCode>& codes);

// The section that lists the students with runs kept pending, a line each, saying they are
// saved but not yet filed; empty when no student has any.
std::string pendingSection(const std::vector<PendingStudent>& pending);

// The whole signed-in page: the sessions running now, how the class signs in, then the
// results section.
std::string instructorPage(std::string_view results, const std::vector<LiveSession>& sessions,
                           std::string_view formToken, std::string_view signInPart,
                           std::string_view courseTitle = {}, std::string_view gradebook = {});

// One student's score in the platform's gradebook, as the class page of a course shows it.
struct GradebookRow {
    std::string name;   // UTF-8
    std::string state;  // "sent", "waiting", "failed: the platform's answer"; empty: none yet
};
// The section of a course's class page that shows each student's score state.
std::string gradebookSection(const std::vector<GradebookRow>& rows);

// A span of time for people: "45 s", "3 min 05 s", "2 h 07 min".
std::string spanText(std::chrono::milliseconds span);

}  // namespace npserver
