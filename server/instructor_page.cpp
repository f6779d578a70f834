// The instructor's pages. The layout is plain HTML with a stylesheet of the server's own
// (instructor.css); the charts come from the results library as inline SVG.
#include "instructor_page.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "form.h"
#include "history_files.h"

namespace npserver {

namespace {

std::string head(std::string_view title, std::string_view extraStyle = {}) {
    std::string extra;
    if (!extraStyle.empty())
        extra = "<link rel=\"stylesheet\" href=\"/" + std::string(extraStyle) + "\">\n";
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escapeHtml(title) + "</title>\n<link rel=\"stylesheet\" href=\"/instructor.css\">\n" +
           extra + "</head>\n<body>\n";
}

constexpr std::string_view kFoot = "</body>\n</html>\n";

std::string hiddenToken(std::string_view token) {
    return std::string("<input type=\"hidden\" name=\"") + kFormTokenField + "\" value=\"" +
           escapeHtml(token) + "\">";
}

// The chart with an id of the page's on its outermost element.
std::string withId(std::string svg, std::string_view id) {
    constexpr std::string_view kOpen = "<svg ";
    if (svg.starts_with(kOpen)) svg.insert(kOpen.size(), "id=\"" + std::string(id) + "\" ");
    return svg;
}

std::string profitText(double profitMM) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%s$%.2f MM", profitMM < 0 ? "-" : "",
                  std::fabs(profitMM));
    return buffer.data();
}

std::string fileLink(const std::string& folder, const std::string& entry, std::string_view file,
                     bool download) {
    return escapeHtml("/instructor/report?folder=" + encodeFormValue(folder) +
                      "&entry=" + encodeFormValue(entry) + "&file=" + std::string(file) +
                      (download ? "&download=1" : ""));
}

// The links to one file of one run: read it here, or save it.
std::string fileLinks(const results::Student& student, const results::Run& run,
                      std::string_view file, std::string_view label) {
    return " <span class=\"file\">" + std::string(label) + " <a class=\"view\" href=\"" +
           fileLink(student.folder, run.entry, file, false) +
           "\">read</a> <a class=\"download\" href=\"" +
           fileLink(student.folder, run.entry, file, true) + "\">download</a></span>";
}

std::string runsCell(const results::Student& student) {
    std::string cell = "<ul class=\"runs\">";
    for (size_t i = 0; i < student.runs.size(); ++i) {
        const results::Run& run = student.runs[i];
        cell += "<li class=\"run\"><span class=\"entry\">" +
                escapeHtml(run.entry.empty() ? run.source : run.entry) + "</span> " +
                escapeHtml(profitText(run.report.best.profit));
        if (i == student.bestRun) cell += " <span class=\"best\">(best)</span>";
        if (!student.folder.empty() && !run.entry.empty()) {
            cell += fileLinks(student, run, kReportFile, "report");
            if (run.record) cell += fileLinks(student, run, kRecordFile, "record");
        }
        cell += "</li>";
    }
    return cell + "</ul>";
}

std::string tierCounts(const results::ClassResults& results) {
    std::string list = "<ul id=\"tiers\">";
    for (results::Tier tier :
         {results::Tier::Incentive, results::Tier::Confidence, results::Tier::Below}) {
        size_t n = 0;
        for (const results::Student& s : results.students) n += s.tier == tier ? 1 : 0;
        list += "<li class=\"tier\"><span class=\"tier-name\">" +
                escapeHtml(results::tierName(tier)) + "</span>: <span class=\"tier-count\">" +
                std::to_string(n) + "</span></li>";
    }
    return list + "</ul>\n";
}

std::string studentsTable(const results::ClassResults& results) {
    std::string table =
        "<table id=\"results\">\n<thead><tr><th>Student</th><th>Runs</th><th>Best profit</th>"
        "<th>Tier</th><th>Runs and their files</th></tr></thead>\n<tbody>\n";
    for (const results::Student& s : results.students) {
        table += "<tr class=\"student\"><td class=\"name\">" + escapeHtml(s.name) +
                 "</td><td class=\"run-count\">" + std::to_string(s.runs.size()) +
                 "</td><td class=\"best-profit\">" + escapeHtml(profitText(s.bestProfit)) +
                 "</td><td class=\"tier\">" + escapeHtml(results::tierName(s.tier)) + "</td><td>" +
                 runsCell(s) + "</td></tr>\n";
    }
    return table + "</tbody>\n</table>\n";
}

std::string skippedList(const results::ClassResults& results) {
    if (results.skipped.empty()) return {};
    std::string list = "<h3>Files not read</h3>\n<ul id=\"skipped\">";
    for (const results::Fault& f : results.skipped) list += "<li>" + escapeHtml(f.text()) + "</li>";
    return list + "</ul>\n";
}

std::string sessionsTable(const std::vector<LiveSession>& sessions, std::string_view token) {
    if (sessions.empty()) return "<p id=\"no-sessions\">No student is in a session now.</p>\n";
    std::string table =
        "<table id=\"sessions\">\n<thead><tr><th>Student</th><th>Program</th>"
        "<th>Idle</th><th>Page</th><th></th></tr></thead>\n<tbody>\n";
    for (const LiveSession& s : sessions) {
        table += "<tr class=\"session\"><td class=\"name\">" + escapeHtml(s.name) +
                 "</td><td class=\"program\">" + escapeHtml(s.program) +
                 "</td><td class=\"idle\">" + spanText(s.idle) + "</td><td class=\"connected\">" +
                 (s.connected ? "connected" : "not connected") +
                 "</td><td><form class=\"end\" method=\"post\" action=\"/instructor/end\">" +
                 hiddenToken(token) + "<input type=\"hidden\" name=\"session\" value=\"" +
                 std::to_string(s.id) + "\"><button type=\"submit\">End session</button></form>" +
                 "</td></tr>\n";
    }
    return table + "</tbody>\n</table>\n";
}

}  // namespace

std::string signInPage(std::string_view message) {
    std::string page = head("Instructor sign-in") + "<main>\n<h1>Instructor sign-in</h1>\n";
    if (!message.empty()) page += "<p id=\"message\">" + escapeHtml(message) + "</p>\n";
    page +=
        "<form id=\"signin\" method=\"post\" action=\"/instructor/signin\">\n"
        "<label for=\"secret\">Instructor's secret</label>\n"
        "<input id=\"secret\" name=\"secret\" type=\"password\" autocomplete=\"current-password\" "
        "required autofocus>\n<button type=\"submit\">Sign in</button>\n</form>\n</main>\n";
    return page + std::string(kFoot);
}

std::string resultsSection(const results::ClassResults& results) {
    std::string section = "<section id=\"class\">\n<h2>Results</h2>\n";
    section += tierCounts(results);
    section +=
        "<p><a id=\"csv\" href=\"/instructor/results.csv\">Download the results (CSV)</a></p>\n";
    section += "<div class=\"charts\">\n<figure><figcaption>Best profits</figcaption>" +
               withId(results::profitChartSvg(results), "profit-chart") +
               "</figure>\n<figure><figcaption>Perceptual map of the best positions</figcaption>" +
               withId(results::mapSvg(results), "map") + "</figure>\n</div>\n";
    section += "<h3>Students and their runs</h3>\n" + studentsTable(results);
    section += "<h3>Best positions</h3>\n<div id=\"best-positions\">" +
               results::htmlTable(results) + "</div>\n";
    section += skippedList(results);
    return section + "</section>\n";
}

std::string signInSection(const ClassSignIn& signIn, std::string_view token) {
    using Mode = ClassSignIn::Mode;
    std::string section = "<section id=\"sign-in\">\n<h2>How students sign in</h2>\n";
    const std::string listed = std::to_string(signIn.roster.size());
    switch (signIn.mode) {
        case Mode::Open:
            section +=
                "<p id=\"sign-in-mode\">This class is open: anyone who opens the page types a "
                "name and is let in.</p>\n";
            break;
        case Mode::ClassList:
            section +=
                "<p id=\"sign-in-mode\">This class has a class list: students type a name "
                "on the list (" +
                listed + " names). No class codes are made.</p>\n";
            break;
        case Mode::Codes:
            section += "<p id=\"sign-in-mode\">This class signs in with class codes: " +
                       std::to_string(signIn.withCode.size()) + " of the " + listed +
                       " names on the class list have a code, which the student types in place "
                       "of the name.</p>\n";
            break;
    }
    if (!signIn.rosterError.empty())
        section += "<p id=\"roster-error\">" + escapeHtml(signIn.rosterError) + "</p>\n";
    if (signIn.mode != Mode::Open) {
        section += "<form id=\"make-codes\" method=\"post\" action=\"/instructor/codes\">" +
                   hiddenToken(token) + "<button type=\"submit\">" +
                   (signIn.mode == Mode::Codes ? "Make new codes for the whole list (the old "
                                                 "ones stop working)"
                                               : "Make a code for each name on the list") +
                   "</button></form>\n";
    }
    if (!signIn.withCode.empty()) {
        section +=
            "<table id=\"codes\">\n<thead><tr><th>Student</th><th></th></tr></thead>\n"
            "<tbody>\n";
        for (const std::string& name : signIn.withCode)
            section += "<tr class=\"code\"><td class=\"name\">" + escapeHtml(name) +
                       "</td><td><form class=\"revoke\" method=\"post\" "
                       "action=\"/instructor/revoke\">" +
                       hiddenToken(token) + "<input type=\"hidden\" name=\"name\" value=\"" +
                       escapeHtml(name) +
                       "\"><button type=\"submit\">Revoke the code</button></form></td></tr>\n";
        section += "</tbody>\n</table>\n";
    }
    for (const std::vector<std::string>& group : signIn.sharedFolders) {
        std::string list;
        for (const std::string& f : group) list += (list.empty() ? "" : ", ") + escapeHtml(f);
        section += "<p class=\"shared-folders\">These folders are one student's: " + list +
                   ". A login goes to the first; the results show each.</p>\n";
    }
    return section + "</section>\n";
}

std::string codeSheetPage(const std::vector<NewCode>& codes) {
    std::string page = head("Class codes", "codes.css") +
                       "<main>\n<h1 class=\"no-print\">Class codes</h1>\n"
                       "<p class=\"no-print\">These codes are shown only now: the server keeps "
                       "no copy it could show again. Print this page and cut the slips, or "
                       "<a id=\"codes-csv\" href=\"/instructor/codes.csv\">download them as "
                       "CSV</a>. <a href=\"/instructor\">Back to the class</a></p>\n"
                       "<ul id=\"slips\">\n";
    for (const NewCode& c : codes)
        page += "<li class=\"slip\"><span class=\"name\">" + escapeHtml(c.name) +
                "</span> <span class=\"code\">" + escapeHtml(c.code) + "</span></li>\n";
    return page + "</ul>\n</main>\n" + std::string(kFoot);
}

std::string pendingSection(const std::vector<PendingStudent>& pending) {
    if (pending.empty()) return {};
    std::string out =
        "<section id=\"pending\">\n<h2>Runs not yet filed</h2>\n<p>These runs were completed "
        "when the server's disk was full; the server files them as soon as it can.</p>\n"
        "<ul>\n";
    for (const PendingStudent& s : pending) {
        std::string when;
        for (const std::string& e : s.entries) {
            const auto stamp = console::datafolder::entryStamp(e);
            when += (when.empty() ? "" : ", ") + (stamp ? stamp->when : e);
        }
        const size_t n = s.entries.size();
        out += "<li class=\"pending\"><span class=\"name\">" + escapeHtml(s.name) +
               "</span>: " + std::to_string(n) + (n == 1 ? " run" : " runs") +
               " saved, not yet filed (" + escapeHtml(when) + ")</li>\n";
    }
    return out + "</ul>\n</section>\n";
}

std::string gradebookSection(const std::vector<GradebookRow>& rows) {
    std::string out = "<section id=\"gradebook\">\n<h2>Scores in the course's gradebook</h2>\n";
    if (rows.empty())
        return out + "<p>No student of this course has a score yet.</p>\n</section>\n";
    out +=
        "<table>\n<thead><tr><th scope=\"col\">Student</th><th scope=\"col\">Score</th></tr>"
        "</thead>\n<tbody>\n";
    for (const GradebookRow& r : rows)
        out += "<tr><td>" + escapeHtml(r.name) + "</td><td>" +
               escapeHtml(r.state.empty() ? "none yet" : r.state) + "</td></tr>\n";
    return out + "</tbody>\n</table>\n</section>\n";
}

std::string instructorPage(std::string_view results, const std::vector<LiveSession>& sessions,
                           std::string_view formToken, std::string_view signInPart,
                           std::string_view courseTitle, std::string_view gradebook) {
    const std::string title =
        courseTitle.empty() ? std::string("The class") : "The class: " + std::string(courseTitle);
    std::string page = head(title) + "<header>\n<h1>" + escapeHtml(title) + "</h1>\n" +
                       "<form id=\"signout\" method=\"post\" action=\"/instructor/signout\">" +
                       hiddenToken(formToken) +
                       "<button type=\"submit\">Sign out</button></form>\n" +
                       "</header>\n<main>\n<section id=\"live\">\n<h2>Sessions now</h2>\n" +
                       sessionsTable(sessions, formToken) + "</section>\n";
    page += signInPart;
    page += gradebook;
    page += results;
    return page + "</main>\n" + std::string(kFoot);
}

std::string spanText(std::chrono::milliseconds span) {
    const long long s = std::max<long long>(0, span.count() / 1000);
    std::array<char, 48> buffer{};
    if (s < 60)
        std::snprintf(buffer.data(), buffer.size(), "%lld s", s);
    else if (s < 3600)
        std::snprintf(buffer.data(), buffer.size(), "%lld min %02lld s", s / 60, s % 60);
    else
        std::snprintf(buffer.data(), buffer.size(), "%lld h %02lld min", s / 3600, (s / 60) % 60);
    return buffer.data();
}

}  // namespace npserver
