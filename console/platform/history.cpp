// The history of completed runs, on the real file system.
#include "console/history.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/datafolder.h"
#include "console/posixfiles.h"

namespace console {

namespace {

namespace fs = std::filesystem;

std::string systemError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// The files of an entry are the suite's own, by plain names, never paths.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name[0] != '.';
}

bool syncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

fs::path keepInHistory(const fs::path& folder, const std::vector<Console::PlacedFile>& files,
                       std::time_t when, std::string& error) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make " + folder.string() + ": " + ec.message();
        return {};
    }
    // Made under a hidden name that no reader takes for an entry, then renamed whole.
    std::string hidden = (folder / datafolder::kEntryBeingMade).string();
    if (::mkdtemp(hidden.data()) == nullptr) {
        error = systemError("cannot make an entry in " + folder.string(), errno);
        return {};
    }
    // Each file is put in place as the suite's files are: whole and flushed to the disk.
    const SuiteFiles entryFiles = posixSuiteFiles(hidden);
    bool ok = true;
    for (const Console::PlacedFile& f : files) {
        if (!isPlainName(f.name)) {
            error = "not a file name: " + f.name;
            ok = false;
        } else if (const FileProblem p = entryFiles.replace(f.name, f.content)) {
            error = p.err != 0 ? systemError(f.name, p.err) : f.name + ": not a plain file";
            ok = false;
        }
        if (!ok) break;
    }
    fs::path entry;
    if (ok) {
        for (int n = 1; n <= datafolder::kMaxEntriesPerSecond; ++n) {
            const fs::path candidate = folder / datafolder::entryName(when, n);
            // A folder of that name exists already: rename refuses to replace one that holds
            // files, and an empty one is never made by this writer, so checking first keeps
            // every entry.
            if (fs::exists(fs::symlink_status(candidate, ec))) continue;
            if (::rename(hidden.c_str(), candidate.c_str()) == 0) {
                entry = candidate;
                break;
            }
            if (errno != EEXIST && errno != ENOTEMPTY) {
                error = systemError("cannot name the entry " + candidate.string(), errno);
                break;
            }
        }
        if (entry.empty() && error.empty()) error = "no free entry name in " + folder.string();
    }
    if (entry.empty()) {
        fs::remove_all(hidden, ec);
        return {};
    }
    syncFolder(folder);
    return entry;
}

void keepCompletedRun(const std::vector<Console::PlacedFile>& files) {
    const char* folder = std::getenv(datafolder::kHistoryVariable);
    if (folder == nullptr || *folder == '\0') return;
    bool hasReport = false;
    for (const Console::PlacedFile& f : files)
        hasReport = hasReport || f.name == datafolder::kReportFile;
    if (!hasReport) return;
    std::string error;
    if (keepInHistory(fs::absolute(folder), files, std::time(nullptr), error).empty())
        std::fprintf(stderr, "The completed run could not be kept in the history (%s): %s\n",
                     folder, error.c_str());
}

}  // namespace console
