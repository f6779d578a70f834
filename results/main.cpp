// npsuite-results: the class's results from the reports conlab leaves, as a table on the
// terminal and, when asked, as CSV and as an HTML page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "results/results.h"

namespace {

constexpr const char* kUsage =
    "Usage: npsuite-results [--csv FILE] [--html FILE] [--title TEXT] PATH...\n"
    "\n"
    "Reads the summary reports (NP-SUM) that conlab leaves when a student quits, with the\n"
    "hand-off records (NP-DATA) kept beside them, and prints the class's results as a table:\n"
    "one row per student with the number of runs, the tries of each run, the best profit and\n"
    "the bonus tier it reaches (confidence from $100 MM, incentive from $150 MM), and the\n"
    "best run's position, price, share and unit cost; then the number of students in each\n"
    "tier, and every file that was skipped with the reason.\n"
    "\n"
    "Each PATH is one of:\n"
    "  the class server's data folder   every student's folder in it is read\n"
    "  a student's folder               the folder holding .npsuite-student; every completed\n"
    "                                   run in its history folder is read\n"
    "  a history entry                  one run's folder holding NP-SUM and NP-DATA\n"
    "  a history                        a folder of such entries, or the working folder\n"
    "                                   that keeps one (play/ of scripts/play.sh); each\n"
    "                                   run goes with the name its report was written for\n"
    "  a report file                    an NP-SUM file on its own; reports outside students'\n"
    "                                   folders are grouped by the name they were written for\n"
    "\n"
    "A report or record that is damaged, or a record that does not agree with its report, is\n"
    "skipped and named with its first fault (file, line, what was expected there); the\n"
    "rest is still read. Links inside students' folders are never followed, and entries\n"
    "whose names begin with \".\" (runs still being put in place) are not read.\n"
    "\n"
    "Options:\n"
    "  --csv FILE     also write the table as CSV (UTF-8, a header row, one row per student,\n"
    "                 plain numbers) for a gradebook\n"
    "  --html FILE    also write one self-contained HTML page: the table, the tiers, a chart\n"
    "                 of the best profits and the perceptual map of the best positions\n"
    "  --title TEXT   the title of the HTML page (default: \"Class results\")\n"
    "  --help         print this help and exit\n"
    "Files are written whole or not at all (a temporary file beside them, then renamed).\n"
    "\n"
    "Exit status:\n"
    "  0  the results were read and every file asked for was written\n"
    "  1  no run could be read, or a file asked for could not be written\n"
    "  2  the command line is wrong\n";

struct Options {
    std::string csvFile, htmlFile, title = "Class results";
    std::vector<std::filesystem::path> paths;
    bool help = false;
};

// The options, or an error text for a wrong command line.
std::string parseArgs(int argc, char** argv, Options& o) {
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (onlyPaths || a.empty() || a[0] != '-' || a == "-") {
            o.paths.emplace_back(a);
            continue;
        }
        if (a == "--") {
            onlyPaths = true;
            continue;
        }
        if (a == "--help" || a == "-h") {
            o.help = true;
            continue;
        }
        std::string* into = a == "--csv"     ? &o.csvFile
                            : a == "--html"  ? &o.htmlFile
                            : a == "--title" ? &o.title
                                             : nullptr;
        if (into == nullptr) return "unknown option " + a;
        if (i + 1 >= argc) return a + " needs a value";
        *into = argv[++i];
        if (into != &o.title && into->empty()) return a + " needs a file name";
    }
    if (!o.help && o.paths.empty()) return "no PATH given";
    return {};
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes the file whole or not at all: a temporary file beside it, then renamed over it.
bool writeFileAtomically(const std::string& file, const std::string& text) {
    std::string temp = file + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        std::cerr << "npsuite-results: cannot write " << file << ": " << std::strerror(errno)
                  << "\n";
        return false;
    }
    bool ok = ::fchmod(fd, 0644) == 0 && writeAll(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), file.c_str()) == 0) return true;
    std::cerr << "npsuite-results: cannot write " << file << ": "
              << std::strerror(ok ? errno : error) << "\n";
    ::unlink(temp.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    const std::string error = parseArgs(argc, argv, o);
    if (!error.empty()) {
        std::cerr << "npsuite-results: " << error << "\n\n" << kUsage;
        return 2;
    }
    if (o.help) {
        std::cout << kUsage;
        return 0;
    }
    const results::ClassResults r = results::gather(o.paths);
    std::cout << results::textTable(r) << std::flush;
    for (const results::Fault& f : r.skipped)
        std::cerr << "npsuite-results: skipped " << f.text() << "\n";
    bool written = true;
    if (!o.csvFile.empty()) written = writeFileAtomically(o.csvFile, results::csv(r)) && written;
    if (!o.htmlFile.empty())
        written = writeFileAtomically(o.htmlFile, results::htmlPage(r, o.title)) && written;
    if (r.students.empty()) {
        std::cerr << "npsuite-results: no run could be read\n";
        return 1;
    }
    return written ? 0 : 1;
}
