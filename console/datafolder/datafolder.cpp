// The data folder's entry names, its pending runs, the history entry writer and the safe
// reader of its small files.
#include "console/datafolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>

namespace console::datafolder {

namespace {

std::string openFault(int error) {
    switch (error) {
        case ELOOP:
            return "a plain file; this is a symbolic link, which is not followed";
        case ENOENT:
            return "a file here; there is none";
        case EACCES:
            return "a file that can be read; permission is denied";
        default:
            return std::string("a file that can be read; it cannot be opened (") +
                   std::strerror(error) + ")";
    }
}

std::string kindFault(mode_t mode) {
    if (S_ISDIR(mode)) return "a file; this is a folder";
    if (S_ISFIFO(mode)) return "a plain file; this is a pipe (FIFO), which is not read";
    if (S_ISSOCK(mode)) return "a plain file; this is a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a plain file; this is a device";
    return "a plain file";
}

std::string tooLarge(std::size_t limit, long long size) {
    std::string s = "a file of at most " + std::to_string(limit) + " bytes; it is too large";
    if (size >= 0) s += " (" + std::to_string(size) + " bytes)";
    return s;
}

namespace fs = std::filesystem;

std::string systemError(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// The files of an entry are the suite's own, by plain names, never paths.
bool isPlainName(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name[0] != '.';
}

void syncFolder(const fs::path& folder) {
    const Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.ok()) ::fsync(fd.get());
}

// Puts one file into the hidden entry: a link to from, or the content written and flushed.
std::string putFile(const fs::path& entry, const EntryFile& f) {
    if (!isPlainName(f.name)) return "not a file name: " + f.name;
    const fs::path to = entry / f.name;
    if (!f.from.empty())
        return ::link(f.from.c_str(), to.c_str()) == 0
                   ? std::string()
                   : systemError("cannot link " + f.from.string() + " into the entry", errno);
    const Descriptor fd(
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.ok() || !writeAll(fd.get(), f.content) || ::fsync(fd.get()) != 0)
        return systemError(f.name, errno);
    return {};
}

// Renames the hidden entry to the first free name of the second; its path, or empty and why.
fs::path nameEntry(const fs::path& history, const std::string& hidden, std::string_view stem,
                   std::string& error) {
    std::error_code ec;
    for (int n = 1; n <= kMaxEntriesPerSecond; ++n) {
        fs::path candidate = history / (std::string(stem) + "_" + std::to_string(n));
        // A folder of that name exists already: rename refuses to replace one that holds
        // files, and an empty one is never made by this writer, so checking first keeps
        // every entry.
        if (fs::exists(fs::symlink_status(candidate, ec))) continue;
        if (::rename(hidden.c_str(), candidate.c_str()) == 0) return candidate;
        if (errno != EEXIST && errno != ENOTEMPTY) {
            error = systemError("cannot name the entry " + candidate.string(), errno);
            return {};
        }
    }
    error = "no free entry name in " + history.string();
    return {};
}

}  // namespace

std::string entryStem(std::time_t when) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stem[32];
    std::strftime(stem, sizeof stem, "%Y-%m-%d_%H-%M-%S", &local);
    return stem;
}

std::string entryName(std::time_t when, int n) { return entryStem(when) + "_" + std::to_string(n); }

std::string pendingName(std::string_view entry, std::string_view file) {
    std::string name(kPendingPrefix);
    return name.append(entry).append("-").append(file);
}

std::optional<PendingName> pendingNameParts(std::string_view name) {
    if (!name.starts_with(kPendingPrefix)) return std::nullopt;
    name.remove_prefix(kPendingPrefix.size());
    // The entry's number ends at the first "-" after its stem.
    constexpr size_t kStem = 20;  // "YYYY-MM-DD_hh-mm-ss_"
    const size_t dash = name.size() > kStem ? name.find('-', kStem) : std::string_view::npos;
    if (dash == std::string_view::npos) return std::nullopt;
    PendingName parts{std::string(name.substr(0, dash)), std::string(name.substr(dash + 1))};
    if (!entryStamp(parts.entry) || !isPlainName(parts.file)) return std::nullopt;
    return parts;
}

std::vector<PendingRun> pendingRunsAt(int folder) {
    std::map<std::string, std::vector<std::string>> byEntry;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return {};
    DIR* d = ::fdopendir(listing);
    if (d == nullptr) {
        ::close(listing);
        return {};
    }
    while (const dirent* e = ::readdir(d)) {
        const std::optional<PendingName> parts = pendingNameParts(e->d_name);
        struct stat st {};
        if (parts && ::fstatat(folder, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode))
            byEntry[parts->entry].push_back(parts->file);
    }
    ::closedir(d);
    std::vector<PendingRun> runs;
    for (auto& [entry, files] : byEntry) {
        std::sort(files.begin(), files.end());
        if (std::binary_search(files.begin(), files.end(), kReportFile))
            runs.push_back({entry, std::move(files)});
    }
    return runs;
}

std::vector<PendingRun> pendingRuns(const std::filesystem::path& folder) {
    const Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() ? pendingRunsAt(dir.get()) : std::vector<PendingRun>{};
}

std::filesystem::path makeEntry(const std::filesystem::path& history, std::string_view stem,
                                const std::vector<EntryFile>& files, std::string& error) {
    std::error_code ec;
    fs::create_directories(history, ec);
    if (ec) {
        error = "cannot make " + history.string() + ": " + ec.message();
        return {};
    }
    // Made under a hidden name that no reader takes for an entry, then renamed whole.
    std::string hidden = (history / kEntryBeingMade).string();
    if (::mkdtemp(hidden.data()) == nullptr) {
        error = systemError("cannot make an entry in " + history.string(), errno);
        return {};
    }
    for (const EntryFile& f : files)
        if (error = putFile(hidden, f); !error.empty()) break;
    fs::path entry;
    if (error.empty()) entry = nameEntry(history, hidden, stem, error);
    if (entry.empty()) {
        fs::remove_all(hidden, ec);
        return {};
    }
    syncFolder(history);
    return entry;
}

std::optional<EntryStamp> entryStamp(std::string_view e) {
    const bool stamped = e.size() > 20 && e.size() < 40 && e[4] == '-' && e[7] == '-' &&
                         e[10] == '_' && e[13] == '-' && e[16] == '-' && e[19] == '_' &&
                         e.find_first_not_of("0123456789", 20) == std::string_view::npos;
    if (!stamped) return std::nullopt;
    EntryStamp s;
    s.when.append(e.substr(0, 10)).append(" ").append(e.substr(11, 2)).append(":");
    s.when.append(e.substr(14, 2)).append(":").append(e.substr(17, 2));
    s.number = std::stoull(std::string(e.substr(20)));
    return s;
}

Descriptor::~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
}

SmallFile readSmallFileAt(int dir, const std::string& name, std::size_t limit) {
    SmallFile out;
    const Descriptor fd(
        ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok()) {
        out.fault = openFault(errno);
        return out;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        out.fault = openFault(errno);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.fault = kindFault(st.st_mode);
        return out;
    }
    if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > limit) {
        out.fault = tooLarge(limit, static_cast<long long>(st.st_size));
        return out;
    }
    // Room for one byte more than the file holds: a file that grows while it is read shows.
    std::string content(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t got = 0;
    for (;;) {
        if (got == content.size()) content.resize(std::min(2 * content.size(), limit + 1));
        const ssize_t n = ::read(fd.get(), content.data() + got, content.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            out.fault = std::string("a file that can be read; reading failed (") +
                        std::strerror(errno) + ")";
            return out;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
        if (got > limit) {
            out.fault = tooLarge(limit, -1);
            return out;
        }
    }
    content.resize(got);
    out.content = std::move(content);
    return out;
}

SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    return readSmallFileAt(AT_FDCWD, path.string(), limit);
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = EIO;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string replaceFile(const std::filesystem::path& file, std::string_view text, unsigned mode) {
    std::string temporary = (file.parent_path() / std::string(kEntryBeingMade)).string();
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot write " + file.string() + ": " + std::strerror(errno);
    int error = 0;
    if (::fchmod(fd, static_cast<mode_t>(mode)) != 0 || !writeAll(fd, text) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return "cannot write " + file.string() + ": " + std::strerror(error);
    }
    // The rename itself lasts once the folder is synced.
    const Descriptor folder(::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                                   O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.ok()) ::fsync(folder.get());
    return {};
}

}  // namespace console::datafolder
