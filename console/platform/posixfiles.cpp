// The suite's files on the real file system. A file is read only when it is a plain file and
// never by a call that could wait; it is written whole into a new temporary file in the same
// folder, flushed to the disk and renamed over its name, so that a kill or a power cut leaves
// either the old content or the new, and two runs in one folder never mix their files. An
// empty file holds nothing to lose: it is cut where it stands, with no temporary file (but in
// place of a link) and no flush, which keeps a program's start off the disk.
#include "console/posixfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "console/console.h"

namespace console {

namespace {

namespace fs = std::filesystem;

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Plain;
    if (S_ISDIR(mode)) return FileKind::Directory;
    if (S_ISFIFO(mode)) return FileKind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

FileProblem systemError() { return FileProblem{errno, FileKind::Plain}; }

// Closes a descriptor on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

FileStart readStart(const fs::path& path, size_t limit) {
    FileStart out;
    // The kind is looked at before opening, so that a device is never opened at all; the
    // open itself cannot wait on a pipe that took the file's place meanwhile.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {systemError(), {}, false};
    if (!S_ISREG(st.st_mode)) return {FileProblem{0, kindOf(st.st_mode)}, {}, false};
    Descriptor d{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (d.fd < 0) return {systemError(), {}, false};
    if (::fstat(d.fd, &st) != 0) return {systemError(), {}, false};
    if (!S_ISREG(st.st_mode)) return {FileProblem{0, kindOf(st.st_mode)}, {}, false};
    // One byte beyond the limit tells whether the file goes on. The bytes are read a block
    // at a time, so that a file of a few bytes (as the display type's is) takes a few bytes
    // of memory, not the limit's.
    char block[4096];
    while (out.bytes.size() <= limit) {
        const size_t want = std::min(sizeof block, limit + 1 - out.bytes.size());
        ssize_t n = ::read(d.fd, block, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {systemError(), {}, false};
        if (n == 0) break;
        out.bytes.append(block, static_cast<size_t>(n));
    }
    out.more = out.bytes.size() > limit;
    if (out.more) out.bytes.resize(limit);
    return out;
}

// What may stand in the way of replacing the name: anything but a plain file or a link, or a
// plain file that may not be written (its mode is kept for the new content).
FileProblem checkTarget(const fs::path& path, mode_t& mode) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? FileProblem{} : systemError();
    if (S_ISLNK(st.st_mode))
        return {};  // the link itself is replaced; where it points is left alone
    if (!S_ISREG(st.st_mode)) return {0, kindOf(st.st_mode)};
    if (::access(path.c_str(), W_OK) != 0) return systemError();
    mode = st.st_mode & 07777;
    return {};
}

// A new temporary file beside the target, under a name no other run uses: this process's
// id, a count and the clock, and O_EXCL to be sure.
int createTemporary(const fs::path& path, std::string& tempName) {
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        timespec ts{};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        std::string leaf(".");
        leaf += path.filename().string();
        for (long part : {static_cast<long>(::getpid()), static_cast<long>(count++),
                          static_cast<long>(ts.tv_nsec)}) {
            leaf += '.';
            leaf += std::to_string(part);
        }
        leaf += ".tmp";
        tempName = (path.parent_path() / leaf).string();
        int fd =
            ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

FileProblem writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return systemError();
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return {};
}

// The rename is made lasting too; a folder that cannot be flushed is no reason to fail.
void flushFolder(const fs::path& folder) {
    Descriptor d{::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (d.fd >= 0) ::fsync(d.fd);
}

// Makes the name an empty plain file of its own, with no flush: an empty file holds nothing
// to lose. A plain file with no other name is cut where it stands, and a missing one made; a
// symbolic link, or a file that other names share, is replaced by a new empty file renamed
// over it (with the shared file's mode), so that nothing it points to or shares is touched
// and the name never goes missing. Another run may change the name in between: then it is
// looked at again.
FileProblem empty(const fs::path& path) {
    // Whether the name may be written is the folder's: the content goes in by a rename at
    // the end, so a folder that refuses that refuses the start already.
    const fs::path folder = path.parent_path();
    if (::access(folder.empty() ? "." : folder.c_str(), W_OK | X_OK) != 0) return systemError();
    for (int attempt = 0; attempt < 100; ++attempt) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return systemError();
            Descriptor d{
                ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666)};
            if (d.fd < 0 && errno == EEXIST) continue;
            return d.fd < 0 ? systemError() : FileProblem{};
        }
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return {0, kindOf(st.st_mode)};
        if (S_ISREG(st.st_mode) && st.st_nlink == 1) {
            // O_NOFOLLOW and O_NONBLOCK: a link or a pipe put here meanwhile is neither
            // followed nor waited for, and only a plain file is cut.
            Descriptor d{
                ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
            if (d.fd < 0) {
                if (errno == ELOOP || errno == ENXIO) continue;
                return systemError();
            }
            if (::fstat(d.fd, &st) != 0) return systemError();
            if (!S_ISREG(st.st_mode) || st.st_nlink != 1) continue;
            return ::ftruncate(d.fd, 0) != 0 ? systemError() : FileProblem{};
        }
        mode_t mode = 0;
        if (S_ISREG(st.st_mode)) {
            if (::access(path.c_str(), W_OK) != 0) return systemError();
            mode = st.st_mode & 07777;
        }
        std::string temp;
        const int fd = createTemporary(path, temp);
        if (fd < 0) return systemError();
        FileProblem p;
        if (mode != 0 && ::fchmod(fd, mode) != 0) p = systemError();
        if (::close(fd) != 0 && !p) p = systemError();
        if (!p && ::rename(temp.c_str(), path.c_str()) != 0) p = systemError();
        if (p) ::unlink(temp.c_str());
        return p;
    }
    return FileProblem{EEXIST, FileKind::Plain};
}

FileProblem replace(const fs::path& path, std::string_view bytes) {
    if (bytes.empty()) return empty(path);
    mode_t mode = 0;
    if (FileProblem p = checkTarget(path, mode)) return p;
    std::string temp;
    int fd = createTemporary(path, temp);
    if (fd < 0) return systemError();
    FileProblem p;
    if (mode != 0 && ::fchmod(fd, mode) != 0) p = systemError();
    if (!p) p = writeAll(fd, bytes);
    if (!p && ::fsync(fd) != 0) p = systemError();
    if (::close(fd) != 0 && !p) p = systemError();
    if (!p && ::rename(temp.c_str(), path.c_str()) != 0) p = systemError();
    if (p) {
        ::unlink(temp.c_str());
        return p;
    }
    flushFolder(path.parent_path());
    return {};
}

}  // namespace

SuiteFiles posixSuiteFiles(const fs::path& folder) {
    SuiteFiles f;
    f.readStart = [folder](const std::string& name, size_t limit) {
        return readStart(folder / name, limit);
    };
    f.replace = [folder](const std::string& name, std::string_view bytes) {
        return replace(folder / name, bytes);
    };
    f.folder = [folder]() {
        std::error_code ec;
        fs::path abs = fs::absolute(folder, ec);
        std::string s = (ec ? folder : abs.lexically_normal()).string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();  // "/work/." is "/work"
        return s;
    };
    return f;
}

// The suite's files in a folder of the real file system.
Console::Console(Backend backend, std::string programName, const std::filesystem::path& workDir)
    : Console(std::move(backend), std::move(programName), posixSuiteFiles(workDir)) {}

}  // namespace console
