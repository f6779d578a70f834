// Gathering the class's results from the server's data folder, students' folders, history
// entries and loose reports; every damaged file is listed and the rest still read.
#include <algorithm>
#include <map>
#include <set>
#include <system_error>

#include "console/datafolder.h"
#include "console/screen.h"
#include "results/files.h"
#include "results/results.h"

namespace results {

namespace {

namespace fs = std::filesystem;
using console::datafolder::kHistoryFolder;
using console::datafolder::kOwnerFile;
using console::datafolder::kRecordFile;
using console::datafolder::kReportFile;
using console::datafolder::readSmallFile;
using console::datafolder::SmallFile;

constexpr std::size_t kMaxOwnerBytes = 4096;
constexpr std::size_t kMaxRecordBytes = 4096;

bool isKind(const fs::path& p, fs::file_type type) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == type;
}

bool present(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

bool isStudentFolder(const fs::path& dir) {
    return isKind(dir / std::string(kOwnerFile), fs::file_type::regular);
}

// The server's courses of a learning platform: courses/<course>/ with its owner file, and the
// students' folders in its students/.
constexpr std::string_view kCoursesFolder = "courses";
constexpr std::string_view kCourseOwnerFile = ".npsuite-course";
constexpr std::string_view kCourseStudents = "students";

bool isCourseFolder(const fs::path& dir) {
    return isKind(dir / std::string(kCourseOwnerFile), fs::file_type::regular);
}

bool isHistoryEntry(const fs::path& dir) { return present(dir / std::string(kReportFile)); }

// The names in a folder, sorted, without those that begin with "." (being made, or the
// owner file); nullopt when the folder cannot be listed.
std::optional<std::vector<std::string>> listFolder(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        std::string name = it->path().filename().string();
        if (!name.starts_with('.')) names.push_back(std::move(name));
    }
    if (ec) return std::nullopt;
    std::sort(names.begin(), names.end());
    return names;
}

// The exact name a student's folder records: one line of UTF-8 text and a line feed.
std::optional<std::string> ownerName(const std::string& text) {
    if (text.size() < 2 || text.back() != '\n') return std::nullopt;
    std::string_view name(text.data(), text.size() - 1);
    for (std::string_view rest = name; !rest.empty();) {
        const auto [code, len] = console::nextUtf8(rest);
        if (code < 32 || code == 127) return std::nullopt;
        rest.remove_prefix(len);
    }
    return std::string(name);
}

// A history entry's date and time "YYYY-MM-DD hh:mm:ss" and number; a report's own date and
// time when the entry's name is not of the entries' form.
struct RunOrder {
    std::string when;
    unsigned long long serial = 0;
    std::string source;
    auto operator<=>(const RunOrder&) const = default;
};

RunOrder orderOf(const Run& run) {
    RunOrder o;
    o.source = run.source;
    if (const auto stamp = console::datafolder::entryStamp(run.entry)) {
        o.when = stamp->when;
        o.serial = stamp->number;
    } else {
        const std::string& d = run.report.date;  // mm-dd-yyyy
        o.when =
            d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2) + " " + run.report.time;
    }
    return o;
}

// The profit a run is ranked by: the record's full figure when it was kept, the report's
// printed one otherwise (a report alone carries no more).
double rankedProfit(const Run& run) {
    return run.record ? static_cast<double>(run.record->profit) : run.report.best.profit;
}

class Gatherer {
  public:
    void path(const fs::path& p) {
        std::error_code ec;
        // A path given by hand may be a link to a folder; inside, no link is followed.
        const fs::file_status st = fs::status(p, ec);
        if (fs::is_directory(st)) {
            folder(p);
        } else if (!fs::exists(st) && !present(p)) {
            skip(Fault{p.string(), 0,
                       "a data folder, a student's folder, a history entry or a report file; "
                       "there is nothing at this path"});
        } else {
            looseReport(p);
        }
    }

    ClassResults finish() {
        for (auto& [key, s] : students_) {
            if (s.runs.empty()) continue;
            std::stable_sort(s.runs.begin(), s.runs.end(),
                             [](const Run& a, const Run& b) { return orderOf(a) < orderOf(b); });
            s.bestRun = 0;
            for (std::size_t i = 1; i < s.runs.size(); ++i)
                if (rankedProfit(s.runs[i]) > rankedProfit(s.runs[s.bestRun])) s.bestRun = i;
            s.bestProfit = rankedProfit(s.runs[s.bestRun]);
            s.tier = tierFor(s.bestProfit);
            out_.students.push_back(std::move(s));
        }
        std::stable_sort(out_.students.begin(), out_.students.end(),
                         [](const Student& a, const Student& b) {
                             if (a.name != b.name) return a.name < b.name;
                             return a.folder < b.folder;
                         });
        return std::move(out_);
    }

  private:
    void skip(Fault f) { out_.skipped.push_back(std::move(f)); }

    void folder(const fs::path& dir) {
        if (isCourseFolder(dir)) {
            course(dir);
        } else if (isStudentFolder(dir)) {
            studentFolder(dir);
        } else if (isHistoryEntry(dir)) {
            entryGivenAlone(dir);
        } else if (isKind(dir / std::string(kHistoryFolder), fs::file_type::directory)) {
            // A working folder that keeps a history of its own (one player's, as play.sh
            // keeps it): its entries, each by the name its report holds.
            dataFolder(dir / std::string(kHistoryFolder));
        } else {
            dataFolder(dir);
        }
    }

    void dataFolder(const fs::path& dir) {
        const auto names = listFolder(dir);
        if (!names) {
            skip(Fault{dir.string(), 0, "a folder that can be read; it cannot be listed"});
            return;
        }
        bool any = false;
        for (const std::string& n : *names) {
            const fs::path sub = dir / n;
            // Other files of the server and links are neither students' folders nor entries.
            if (!isKind(sub, fs::file_type::directory)) continue;
            if (n == kCoursesFolder && !isStudentFolder(sub)) {
                any |= courses(sub);
            } else if (isStudentFolder(sub)) {
                any = true;
                studentFolder(sub);
            } else if (isHistoryEntry(sub)) {
                // A history folder given by itself.
                any = true;
                entryGivenAlone(sub);
            }
        }
        if (!any)
            skip(Fault{dir.string(), 0,
                       "a data folder (folders holding " + std::string(kOwnerFile) +
                           "), a student's folder, a history or one of its entries (" +
                           std::string(kReportFile) + " and " + std::string(kRecordFile) +
                           ") or a report file; this folder holds none of them"});
    }

    // The courses of a learning platform, each a folder with its owner file and its students'
    // folders in students/; whether there was any.
    bool courses(const fs::path& dir) {
        const auto names = listFolder(dir);
        if (!names) {
            skip(Fault{dir.string(), 0, "a folder that can be read; it cannot be listed"});
            return false;
        }
        bool any = false;
        for (const std::string& n : *names) {
            const fs::path sub = dir / n;
            if (!isKind(sub, fs::file_type::directory) || !isCourseFolder(sub)) continue;
            any = true;
            course(sub);
        }
        return any;
    }

    // One course's students, each with the course folder's name before their own, so that the
    // same name in two courses stays two students.
    void course(const fs::path& dir) {
        const fs::path students = dir / std::string(kCourseStudents);
        if (!present(students)) return;  // nobody has launched yet
        if (!isKind(students, fs::file_type::directory)) {
            skip(Fault{students.string(), 0,
                       "a folder of the course's students; this is not a folder (a link is not "
                       "followed)"});
            return;
        }
        const auto names = listFolder(students);
        if (!names) {
            skip(Fault{students.string(), 0, "a folder that can be read; it cannot be listed"});
            return;
        }
        for (const std::string& n : *names) {
            const fs::path sub = students / n;
            if (!isKind(sub, fs::file_type::directory) || !isStudentFolder(sub)) continue;
            if (Student* s = folderStudent(sub))
                s->folder = std::string(kCoursesFolder) + "/" + dir.filename().string() + "/" +
                            std::string(kCourseStudents) + "/" + n;
            studentFolder(sub);
        }
    }

    // The student whose folder this is, read once; nullptr when the folder records no name.
    Student* folderStudent(const fs::path& dir) {
        std::error_code ec;
        fs::path where = fs::weakly_canonical(dir, ec);
        if (ec) where = dir;
        std::string key(1, 'F');
        key += where.string();
        if (auto it = students_.find(key); it != students_.end()) return &it->second;
        const fs::path owner = dir / std::string(kOwnerFile);
        const SmallFile f = readSmallFile(owner, kMaxOwnerBytes);
        if (!f.content) {
            skip(Fault{owner.string(), 0, f.fault});
            return nullptr;
        }
        const std::optional<std::string> name = ownerName(*f.content);
        if (!name) {
            skip(Fault{owner.string(), 1,
                       "the student's name as one line of UTF-8 text ending in a line feed"});
            return nullptr;
        }
        Student& s = students_[key];
        s.name = *name;
        s.folder = dir.filename().string();
        return &s;
    }

    void studentFolder(const fs::path& dir) {
        Student* s = folderStudent(dir);
        if (s == nullptr) return;
        const fs::path history = dir / std::string(kHistoryFolder);
        if (!present(history)) return;  // no run completed yet
        if (!isKind(history, fs::file_type::directory)) {
            skip(Fault{history.string(), 0,
                       "a folder of completed runs; this is not a folder (a link is not "
                       "followed)"});
            return;
        }
        const auto names = listFolder(history);
        if (!names) {
            skip(Fault{history.string(), 0, "a folder that can be read; it cannot be listed"});
            return;
        }
        for (const std::string& n : *names) {
            const fs::path entry = history / n;
            if (!isKind(entry, fs::file_type::directory)) {
                skip(Fault{entry.string(), 0,
                           "a history entry folder holding " + std::string(kReportFile) + " and " +
                               std::string(kRecordFile) +
                               "; this is not a folder (a link is not followed)"});
                continue;
            }
            historyEntry(entry, *s);
        }
    }

    // An entry named on its own belongs to the student whose history holds it, if any.
    void entryGivenAlone(const fs::path& dir) {
        const fs::path parent = fs::absolute(dir).parent_path();
        if (parent.filename() == kHistoryFolder && isStudentFolder(parent.parent_path())) {
            if (Student* s = folderStudent(parent.parent_path())) historyEntry(dir, *s);
            return;
        }
        std::optional<Run> run = readRun(dir);
        if (run) looseRun(std::move(*run));
    }

    void historyEntry(const fs::path& dir, Student& s) {
        std::optional<Run> run = readRun(dir);
        if (run) s.runs.push_back(std::move(*run));
    }

    // The report of an entry and the record beside it; nullopt (and listed) when either is
    // damaged or the two disagree.
    std::optional<Run> readRun(const fs::path& dir) {
        const fs::path report = dir / std::string(kReportFile);
        if (!firstTime(report)) return std::nullopt;
        ReportReading r = readReportFile(report);
        if (!r.report) {
            skip(*r.fault);
            return std::nullopt;
        }
        Run run;
        run.source = report.string();
        run.entry = dir.filename().string();
        run.report = std::move(*r.report);
        const fs::path recordPath = dir / std::string(kRecordFile);
        if (!present(recordPath)) return run;
        const SmallFile f = readSmallFile(recordPath, kMaxRecordBytes);
        if (!f.content) {
            skip(Fault{recordPath.string(), 0, f.fault});
            return std::nullopt;
        }
        console::HandOffReading h = console::parseHandOff(*f.content);
        if (!h.record) {
            skip(Fault{recordPath.string(), 1, "conlab's hand-off record (" + h.error + ")"});
            return std::nullopt;
        }
        const std::string disagreement = recordDisagreement(run.report, *h.record);
        if (!disagreement.empty()) {
            skip(Fault{recordPath.string(), 1, disagreement});
            return std::nullopt;
        }
        run.record = std::move(h.record);
        return run;
    }

    void looseReport(const fs::path& file) {
        if (!firstTime(file)) return;
        ReportReading r = readReportFile(file);
        if (!r.report) {
            skip(*r.fault);
            return;
        }
        Run run;
        run.source = file.string();
        run.report = std::move(*r.report);
        looseRun(std::move(run));
    }

    // A report outside a student's folder belongs to the name it was written for.
    void looseRun(Run run) {
        std::string key(1, 'N');
        key += run.report.name;
        Student& s = students_[key];
        s.name = run.report.name;
        s.runs.push_back(std::move(run));
    }

    // A file named twice (a folder and a folder inside it) is read once.
    bool firstTime(const fs::path& file) {
        std::error_code ec;
        fs::path key =
            fs::weakly_canonical(file.parent_path().empty() ? "." : file.parent_path(), ec) /
            file.filename();
        if (ec) key = fs::absolute(file, ec);
        return seen_.insert(key.string()).second;
    }

    ClassResults out_;
    std::map<std::string, Student> students_;
    std::set<std::string> seen_;
};

}  // namespace

ClassResults gather(const std::vector<std::filesystem::path>& paths) {
    Gatherer g;
    for (const auto& p : paths) g.path(p);
    return g.finish();
}

}  // namespace results
