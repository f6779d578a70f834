// The history of completed runs, on the real file system.
#include "console/history.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/datafolder.h"

namespace console {

namespace {

namespace fs = std::filesystem;

// Whether something stands at the name; a history that is no folder (ENOTDIR) holds none.
bool taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Links the run's placed files under their pending names of entry, the report last: a run
// whose report is linked is whole. EEXIST when the name is another run's; the links made are
// taken back on any failure.
int linkPending(const fs::path& folder, const std::vector<Console::PlacedFile>& files,
                const std::string& entry) {
    std::vector<const Console::PlacedFile*> order;
    for (const Console::PlacedFile& f : files)
        if (f.name != datafolder::kReportFile) order.push_back(&f);
    for (const Console::PlacedFile& f : files)
        if (f.name == datafolder::kReportFile) order.push_back(&f);
    std::vector<fs::path> made;
    for (const Console::PlacedFile* f : order) {
        const fs::path link = folder / datafolder::pendingName(entry, f->name);
        if (::link((folder / f->name).c_str(), link.c_str()) != 0) {
            const int err = errno;
            for (const fs::path& m : made) ::unlink(m.c_str());
            return err;
        }
        made.push_back(link);
    }
    const datafolder::Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.ok()) ::fsync(dir.get());
    return 0;
}

}  // namespace

fs::path keepInHistory(const fs::path& folder, const std::vector<Console::PlacedFile>& files,
                       std::time_t when, std::string& error) {
    std::vector<datafolder::EntryFile> entryFiles;
    entryFiles.reserve(files.size());
    for (const Console::PlacedFile& f : files) entryFiles.push_back({f.name, f.content, {}});
    return datafolder::makeEntry(folder, datafolder::entryStem(when), entryFiles, error);
}

std::string keepPending(const fs::path& folder, const fs::path& history,
                        const std::vector<Console::PlacedFile>& files, std::time_t when) {
    for (int n = 1; n <= datafolder::kMaxEntriesPerSecond; ++n) {
        std::string entry = datafolder::entryName(when, n);
        if (taken(history / entry) ||
            taken(folder / datafolder::pendingName(entry, datafolder::kReportFile)))
            continue;
        const int err = linkPending(folder, files, entry);
        if (err == 0) return entry;
        // Another run took the name meanwhile: the next one.
        if (err != EEXIST) {
            errno = err;
            return {};
        }
    }
    errno = EEXIST;
    return {};
}

KeptRun keepCompletedRun(const std::vector<Console::PlacedFile>& files) {
    const char* folder = std::getenv(datafolder::kHistoryVariable);
    if (folder == nullptr || *folder == '\0') return KeptRun::NotAsked;
    bool hasReport = false;
    for (const Console::PlacedFile& f : files)
        hasReport = hasReport || f.name == datafolder::kReportFile;
    if (!hasReport) return KeptRun::NotAsked;
    std::string error;
    const std::time_t now = std::time(nullptr);
    const fs::path history = fs::absolute(folder);
    if (!keepInHistory(history, files, now, error).empty()) return KeptRun::Filed;
    std::fprintf(stderr, "The completed run could not be kept in the history (%s): %s\n", folder,
                 error.c_str());
    // The run's files are in the working folder already: more names for them cost nothing.
    if (!keepPending(".", history, files, now).empty()) return KeptRun::Pending;
    std::fprintf(stderr, "The completed run could not be kept pending either: %s\n",
                 std::strerror(errno));
    return KeptRun::Lost;
}

}  // namespace console
