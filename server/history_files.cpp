// Listing and reading the students' histories through descriptors: each step opens the next
// listed name relative to the folder already open, with O_NOFOLLOW, so neither a link nor a
// name from outside the listing can lead anywhere else.
#include "history_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace npserver {

namespace {

using console::datafolder::Descriptor;
using console::datafolder::kHistoryFolder;
using console::datafolder::kOwnerFile;

int openFolderAt(int dir, const char* name) {
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The names of an open folder but "." and "..", sorted, that keep(name) holds for.
std::vector<std::string> namesIn(int dir, const std::function<bool(const char*)>& keep) {
    std::vector<std::string> names;
    const int listing = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return names;
    DIR* d = ::fdopendir(listing);
    if (!d) {
        ::close(listing);
        return names;
    }
    while (const dirent* e = ::readdir(d))
        if (std::string_view(e->d_name) != "." && std::string_view(e->d_name) != ".." &&
            keep(e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// The names in an open folder that are folders themselves (not links) and not hidden.
std::vector<std::string> subfolders(int dir) {
    return namesIn(dir, [dir](const char* name) {
        struct stat st {};
        return name[0] != '.' && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
               S_ISDIR(st.st_mode);
    });
}

bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::binary_search(names.begin(), names.end(), name);
}

bool holdsOwnerFile(int folder) {
    struct stat st {};
    return ::fstatat(folder, std::string(kOwnerFile).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

std::vector<std::string> studentFoldersIn(int data) {
    std::vector<std::string> folders;
    for (std::string& name : subfolders(data)) {
        const Descriptor folder(openFolderAt(data, name.c_str()));
        if (folder.ok() && holdsOwnerFile(folder.get())) folders.push_back(std::move(name));
    }
    return folders;
}

// Every name in an open folder, hidden ones too, sorted.
std::vector<std::string> allNames(int dir) {
    return namesIn(dir, [](const char*) { return true; });
}

}  // namespace

HistoryFile readHistoryFile(const std::filesystem::path& dataDir, std::string_view folder,
                            std::string_view entry, std::string_view file) {
    if (file != kReportFile && file != kRecordFile)
        return {{}, "only a run's NP-SUM or NP-DATA can be shown"};
    const Descriptor data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return {{}, "the data folder cannot be read"};
    if (!listed(studentFoldersIn(data.get()), folder)) return {{}, "there is no such student"};
    const Descriptor student(openFolderAt(data.get(), std::string(folder).c_str()));
    if (!student.ok()) return {{}, "there is no such student"};
    const Descriptor history(openFolderAt(student.get(), std::string(kHistoryFolder).c_str()));
    if (!history.ok() || !listed(subfolders(history.get()), entry))
        return {{}, "the student has no such run"};
    const Descriptor run(openFolderAt(history.get(), std::string(entry).c_str()));
    if (!run.ok()) return {{}, "the student has no such run"};
    console::datafolder::SmallFile f =
        console::datafolder::readSmallFileAt(run.get(), std::string(file), kMaxHistoryFileBytes);
    if (!f.content) return {{}, "the run has no such file that can be shown"};
    return {std::move(f.content), {}};
}

std::map<std::string, std::string> historyPrints(const std::filesystem::path& dataDir) {
    std::map<std::string, std::string> prints;
    const Descriptor data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return prints;
    for (const std::string& name : subfolders(data.get())) {
        const Descriptor folder(openFolderAt(data.get(), name.c_str()));
        if (!folder.ok() || !holdsOwnerFile(folder.get())) continue;
        std::string& print = prints[name];
        const Descriptor history(openFolderAt(folder.get(), std::string(kHistoryFolder).c_str()));
        if (!history.ok()) continue;
        print = kHistoryFolder;
        for (const std::string& entry : allNames(history.get())) {
            print += '/';
            print += entry;
        }
    }
    return prints;
}

}  // namespace npserver
