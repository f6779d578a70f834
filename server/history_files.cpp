// Listing and reading the students' histories through descriptors: each step opens the next
// listed name relative to the folder already open, with O_NOFOLLOW, so neither a link nor a
// name from outside the listing can lead anywhere else.
#include "history_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "students.h"

namespace npserver {

namespace {

constexpr const char* kHistory = "history";

// An open descriptor, closed when it goes.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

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
        const Fd folder(openFolderAt(data, name.c_str()));
        if (folder.ok() && holdsOwnerFile(folder.get())) folders.push_back(std::move(name));
    }
    return folders;
}

std::optional<std::string> readPlainFile(int dir, const char* name) {
    const Fd fd(::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<size_t>(st.st_size) > kMaxHistoryFileBytes)
        return {};
    std::string text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {};
        if (n == 0) break;
        text.append(buffer.data(), static_cast<size_t>(n));
        if (text.size() > kMaxHistoryFileBytes) return {};
    }
    return text;
}

// Every name in an open folder, hidden ones too, sorted.
std::vector<std::string> allNames(int dir) {
    return namesIn(dir, [](const char*) { return true; });
}

}  // namespace

std::vector<std::string> studentFolders(const std::filesystem::path& dataDir) {
    const Fd data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return {};
    return studentFoldersIn(data.get());
}

std::vector<std::string> historyEntries(const std::filesystem::path& dataDir,
                                        std::string_view folder) {
    const Fd data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok() || !listed(studentFoldersIn(data.get()), folder)) return {};
    const Fd student(openFolderAt(data.get(), std::string(folder).c_str()));
    if (!student.ok()) return {};
    const Fd history(openFolderAt(student.get(), kHistory));
    if (!history.ok()) return {};
    return subfolders(history.get());
}

HistoryFile readHistoryFile(const std::filesystem::path& dataDir, std::string_view folder,
                            std::string_view entry, std::string_view file) {
    if (file != kReportFile && file != kRecordFile)
        return {{}, "only a run's NP-SUM or NP-DATA can be shown"};
    const Fd data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return {{}, "the data folder cannot be read"};
    if (!listed(studentFoldersIn(data.get()), folder)) return {{}, "there is no such student"};
    const Fd student(openFolderAt(data.get(), std::string(folder).c_str()));
    if (!student.ok()) return {{}, "there is no such student"};
    const Fd history(openFolderAt(student.get(), kHistory));
    if (!history.ok() || !listed(subfolders(history.get()), entry))
        return {{}, "the student has no such run"};
    const Fd run(openFolderAt(history.get(), std::string(entry).c_str()));
    if (!run.ok()) return {{}, "the student has no such run"};
    std::optional<std::string> text = readPlainFile(run.get(), std::string(file).c_str());
    if (!text) return {{}, "the run has no such file that can be shown"};
    return {std::move(text), {}};
}

std::map<std::string, std::string> historyPrints(const std::filesystem::path& dataDir) {
    std::map<std::string, std::string> prints;
    const Fd data(::open(dataDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!data.ok()) return prints;
    for (const std::string& name : subfolders(data.get())) {
        const Fd folder(openFolderAt(data.get(), name.c_str()));
        if (!folder.ok() || !holdsOwnerFile(folder.get())) continue;
        std::string& print = prints[name];
        const Fd history(openFolderAt(folder.get(), kHistory));
        if (!history.ok()) continue;
        print = "history";
        for (const std::string& entry : allNames(history.get())) {
            print += '/';
            print += entry;
        }
    }
    return prints;
}

}  // namespace npserver
