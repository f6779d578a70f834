// npsuite-results: the class's results from the reports conlab leaves, as a table on the
// terminal and, when asked, as CSV and as an HTML page.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "console/datafolder.h"
#include "results/results.h"

namespace {

using console::datafolder::writeAll;

constexpr const char* kUsage =
    "Usage: npsuite-results [--csv FILE] [--html FILE] [--title TEXT] PATH...\n"
    "       npsuite-results --help | --version\n"
    "\n"
    "Reads the summary reports (NP-SUM) that conlab leaves when a student quits, with the\n"
    "hand-off records (NP-DATA) kept beside them, and prints the class's results as a table:\n"
    "one row per student with the number of runs, the tries of each run, the best profit and\n"
    "the bonus tier it reaches (confidence from $100 MM, incentive from $150 MM), and the\n"
    "best run's position, price, share and unit cost; then the number of students in each\n"
    "tier, and every file that was skipped with the reason.\n"
    "\n"
    "Each PATH is one of:\n"
    "  the class server's data folder   every student's folder in it is read, and those of\n"
    "                                   each course in its courses/ folder\n"
    "  a course's folder                the folder holding .npsuite-course; the students'\n"
    "                                   folders in its students/ folder are read\n"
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
    "  --version      print the version and exit\n"
    "A FILE of \"-\" is standard output (the table is then not printed). Any other FILE is\n"
    "written whole or not at all (a temporary file beside it, then renamed over it), and only\n"
    "as a regular file: a link, folder, device, FIFO or socket of that name is refused (\"will\n"
    "not write FILE: it is a symbolic link, not a regular file\") and left as it is. A run\n"
    "that fails leaves every FILE as it was.\n"
    "\n"
    "Exit status:\n"
    "  0  the results were read and every file asked for was written\n"
    "  1  no run could be read, a PATH could not be read, or a file asked for could not be\n"
    "     written or is not a regular file\n"
    "  2  the command line is wrong\n";

struct Options {
    std::string csvFile, htmlFile, title = "Class results";
    std::vector<std::filesystem::path> paths;
    bool help = false, version = false;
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
        if (a == "--version") {
            o.version = true;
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
    if (o.help || o.version) return {};
    if (o.paths.empty()) return "no PATH given";
    if (o.csvFile == "-" && o.htmlFile == "-") return "--csv and --html cannot both be -";
    if (!o.csvFile.empty() && o.csvFile == o.htmlFile) return "--csv and --html name one file";
    return {};
}

void complain(const std::string& what) { std::cerr << "npsuite-results: " << what << "\n"; }

// What a path that is not a regular file is, in the words of the refusal.
const char* kindOf(mode_t mode) {
    switch (mode & S_IFMT) {
        case S_IFLNK:
            return "a symbolic link";
        case S_IFDIR:
            return "a folder";
        case S_IFCHR:
            return "a character device";
        case S_IFBLK:
            return "a block device";
        case S_IFIFO:
            return "a FIFO";
        case S_IFSOCK:
            return "a socket";
        default:
            return "not a regular file";
    }
}

// One file asked for (--csv, --html): standard output for "-", otherwise a regular file that
// is replaced whole, or made when nothing is there. Anything else at the name is left as it is:
// writing through a device, a FIFO or a link would change or wait on something other than a
// file of results, and renaming over it would take that thing away. A link is refused even
// when it leads to a regular file: run as root in a folder others can write to, following it
// would let whoever made the link choose what is overwritten, and replacing it would quietly
// turn a link someone keeps into a file of its own; the file it leads to can be named instead.
struct Output {
    std::string name;
    bool page = false;  // the HTML page; otherwise the CSV
    std::string text;
    std::string temp;      // the temporary file beside it, once written
    struct stat found {};  // what was at the name when it was checked
    bool existed = false;
    bool toStandardOutput() const { return name == "-"; }
};

// Whether the name may be written to; names the file in the refusal when it may not.
bool checkTarget(Output& out) {
    if (out.toStandardOutput()) return true;
    if (::lstat(out.name.c_str(), &out.found) != 0) {
        if (errno == ENOENT) return true;
        complain("cannot write " + out.name + ": " + std::strerror(errno));
        return false;
    }
    out.existed = true;
    if (S_ISREG(out.found.st_mode)) return true;
    complain("will not write " + out.name + ": it is " + kindOf(out.found.st_mode) +
             ", not a regular file; it is left as it is");
    return false;
}

// The name's folder, where its temporary file goes so that the rename stays on one file system.
std::string folderOf(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : file.substr(0, slash);
}

// Writes the text to a temporary file beside the output and syncs it; a file replaced keeps
// its permissions (and its owner, where that may be given).
bool writeTemporary(Output& out) {
    std::string temp = out.name + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        complain("cannot write " + out.name + ": " + std::strerror(errno));
        return false;
    }
    mode_t mode = 0644;
    int error = 0;
    if (out.existed) {
        mode = out.found.st_mode & 0777;
        // Only root may give the file to its owner; for anyone else a file replaced is theirs.
        if (::fchown(fd, out.found.st_uid, out.found.st_gid) != 0 && errno != EPERM) error = errno;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (error == 0 && (::fchmod(fd, mode) != 0 || !writeAll(fd, out.text) || ::fsync(fd) != 0))
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
        complain("cannot write " + out.name + ": " + std::strerror(error));
        ::unlink(temp.c_str());
        return false;
    }
    out.temp = std::move(temp);
    return true;
}

void discardTemporaries(std::vector<Output>& outputs) {
    for (Output& out : outputs)
        if (!out.temp.empty()) ::unlink(out.temp.c_str()), out.temp.clear();
}

// Puts every temporary file in place of its output, once each of them was written: a run that
// fails leaves every output as it was. What is at a name is checked once more just before the
// rename, so that nothing put there meanwhile is taken away.
bool putInPlace(std::vector<Output>& outputs) {
    for (Output& out : outputs) {
        if (out.temp.empty()) continue;
        struct stat now {};
        const bool present = ::lstat(out.name.c_str(), &now) == 0;
        const bool same = present == out.existed &&
                          (!present || (S_ISREG(now.st_mode) && now.st_ino == out.found.st_ino &&
                                        now.st_dev == out.found.st_dev));
        if (!same) {
            complain("will not write " + out.name + ": it changed while the results were read");
            discardTemporaries(outputs);
            return false;
        }
    }
    bool ok = true;
    for (Output& out : outputs) {
        if (out.temp.empty()) continue;
        if (::rename(out.temp.c_str(), out.name.c_str()) != 0) {
            complain("cannot write " + out.name + ": " + std::strerror(errno));
            ::unlink(out.temp.c_str());
            ok = false;
        }
        out.temp.clear();
        // The rename itself lasts once the folder is on the disk.
        const int dir = ::open(folderOf(out.name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }
    return ok;
}

// A PATH given on the command line that cannot be read at all (nothing there, no permission)
// fails the run: results written without it would quietly miss students. What is inside a
// readable folder is read and, where damaged, skipped as the usage says.
bool checkInput(const std::filesystem::path& path) {
    struct stat st {};
    int error = 0;
    if (::stat(path.c_str(), &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                                                (S_ISDIR(st.st_mode) ? O_DIRECTORY : 0));
        if (fd < 0) error = errno;
        if (fd >= 0) ::close(fd);
    }
    if (error == 0) return true;
    complain("cannot read " + path.string() + ": " + std::strerror(error));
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
    if (o.version) {
        std::cout << "npsuite-results " << NPSUITE_VERSION << "\n";
        return 0;
    }
    std::vector<Output> outputs;
    if (!o.csvFile.empty()) outputs.push_back(Output{o.csvFile, false, {}, {}, {}, false});
    if (!o.htmlFile.empty()) outputs.push_back(Output{o.htmlFile, true, {}, {}, {}, false});
    bool usable = true;
    for (Output& out : outputs) usable = checkTarget(out) && usable;
    for (const std::filesystem::path& p : o.paths) usable = checkInput(p) && usable;
    if (!usable) return 1;

    const results::ClassResults r = results::gather(o.paths);
    const bool outputOnStandardOutput = std::any_of(
        outputs.begin(), outputs.end(), [](const Output& out) { return out.toStandardOutput(); });
    if (!outputOnStandardOutput) std::cout << results::textTable(r) << std::flush;
    for (const results::Fault& f : r.skipped) complain("skipped " + f.text());
    if (r.students.empty()) {
        complain("no run could be read");
        return 1;
    }
    for (Output& out : outputs) {
        out.text = out.page ? results::htmlPage(r, o.title) : results::csv(r);
        if (out.toStandardOutput() || writeTemporary(out)) continue;
        discardTemporaries(outputs);
        return 1;
    }
    for (const Output& out : outputs) {
        if (!out.toStandardOutput()) continue;
        std::cout.flush();
        if (!writeAll(1, out.text)) {
            complain(std::string("cannot write standard output: ") + std::strerror(errno));
            discardTemporaries(outputs);
            return 1;
        }
    }
    return putInPlace(outputs) ? 0 : 1;
}
