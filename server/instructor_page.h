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

// The whole signed-in page: the sessions running now, then the results section.
std::string instructorPage(std::string_view results, const std::vector<LiveSession>& sessions,
                           std::string_view formToken);

// A span of time for people: "45 s", "3 min 05 s", "2 h 07 min".
std::string spanText(std::chrono::milliseconds span);

}  // namespace npserver
