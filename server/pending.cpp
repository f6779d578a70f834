// Filing the pending runs into the students' histories, and finding who has any.
#include "pending.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "console/datafolder.h"
#include "courses.h"

namespace npserver {

namespace {

namespace fs = std::filesystem;
namespace df = console::datafolder;

// A name the owner file may hold; a longer file is no student's name.
constexpr size_t kMaxOwnerBytes = 4096;

bool sameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The entry of this second that holds the very report linked under pending, if any: the run
// was filed and its pending names outlived it.
bool alreadyFiled(const fs::path& history, const std::string& stem, const fs::path& report) {
    std::error_code ec;
    for (int n = 1; n <= df::kMaxEntriesPerSecond; ++n) {
        const fs::path entry = history / (stem + "_" + std::to_string(n));
        if (!fs::exists(fs::symlink_status(entry, ec))) return false;
        if (sameFile(entry / std::string(df::kReportFile), report)) return true;
    }
    return false;
}

void removePending(const fs::path& folder, const df::PendingRun& run) {
    for (const std::string& f : run.files)
        ::unlink((folder / df::pendingName(run.entry, f)).c_str());
    const df::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
}

// The folders of dir that are student folders: not hidden, folders themselves, with their
// owner file; sorted.
std::vector<std::string> studentFolders(const fs::path& dir) {
    std::vector<std::string> names;
    const df::Descriptor data(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return names;
    const int listing = ::dup(data.get());
    DIR* d = listing < 0 ? nullptr : ::fdopendir(listing);
    if (d == nullptr) {
        if (listing >= 0) ::close(listing);
        return names;
    }
    while (const dirent* e = ::readdir(d)) {
        struct stat st {};
        if (e->d_name[0] == '.' ||
            ::fstatat(data.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        const std::string owner = std::string(e->d_name) + "/" + std::string(df::kOwnerFile);
        if (::fstatat(data.get(), owner.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Filing filePendingRuns(const fs::path& studentFolder) {
    Filing out;
    const fs::path history = studentFolder / std::string(df::kHistoryFolder);
    for (const df::PendingRun& run : df::pendingRuns(studentFolder)) {
        const std::string stem = run.entry.substr(0, run.entry.rfind('_'));
        const fs::path report = studentFolder / df::pendingName(run.entry, df::kReportFile);
        if (alreadyFiled(history, stem, report)) {
            removePending(studentFolder, run);
            continue;
        }
        std::vector<df::EntryFile> files;
        files.reserve(run.files.size());
        for (const std::string& f : run.files)
            files.push_back({f, {}, studentFolder / df::pendingName(run.entry, f)});
        std::string error;
        const fs::path entry = df::makeEntry(history, stem, files, error);
        if (entry.empty()) {
            out.failures.push_back(run.entry + ": " + error);
            continue;
        }
        removePending(studentFolder, run);
        out.entries.push_back(entry.filename().string());
    }
    return out;
}

std::vector<PendingStudent> pendingStudents(const fs::path& studentsDir) {
    std::vector<PendingStudent> found;
    for (const std::string& folder : studentFolders(studentsDir)) {
        const std::vector<df::PendingRun> runs = df::pendingRuns(studentsDir / folder);
        if (runs.empty()) continue;
        PendingStudent s{folder, {}, {}};
        const df::SmallFile owner =
            df::readSmallFile(studentsDir / folder / std::string(df::kOwnerFile), kMaxOwnerBytes);
        s.name = owner.content ? owner.content->substr(0, owner.content->find('\n')) : folder;
        for (const df::PendingRun& r : runs) s.entries.push_back(r.entry);
        found.push_back(std::move(s));
    }
    return found;
}

PendingFiling::PendingFiling(boost::asio::io_context& io, const fs::path& dataDir,
                             std::chrono::steady_clock::duration period, Log log)
    : timer_(io), dataDir_(fs::absolute(dataDir)), period_(period), log_(std::move(log)) {}

void PendingFiling::start() {
    stopped_ = false;
    wait();
}

void PendingFiling::stop() {
    stopped_ = true;
    timer_.cancel();
}

void PendingFiling::wait() {
    timer_.expires_after(period_);
    timer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopped_) return;
        fileAll();
        wait();
    });
}

void PendingFiling::fileFolder(const fs::path& studentFolder) {
    const Filing f = filePendingRuns(studentFolder);
    const std::string where = studentFolder.lexically_relative(dataDir_).string();
    for (const std::string& e : f.entries)
        log_(std::string("filed the pending run ").append(where).append("/history/").append(e));
    for (const std::string& why : f.failures)
        log_(std::string("a pending run of ").append(where).append(" stays pending: ").append(why));
}

void PendingFiling::fileAll() {
    std::vector<fs::path> classes{dataDir_};
    for (const Course& c : listCourses(dataDir_)) classes.push_back(courseStudents(dataDir_, c));
    for (const fs::path& students : classes)
        for (const PendingStudent& s : pendingStudents(students)) fileFolder(students / s.folder);
}

}  // namespace npserver
