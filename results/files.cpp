// Reading a report or a small file of a student's folder safely: opened without following a
// link and without waiting on a pipe, checked to be a plain file, and read to a limit.
#include "results/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "results/results.h"

namespace results {

namespace {

// Closes the descriptor on every way out.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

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

}  // namespace

SmallFile readSmallFile(const std::filesystem::path& path, std::size_t limit) {
    SmallFile out;
    const Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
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

ReportReading readReportFile(const std::filesystem::path& path) {
    const SmallFile f = readSmallFile(path, kMaxReportBytes);
    if (!f.content) {
        ReportReading out;
        out.fault = Fault{path.string(), 0, f.fault};
        return out;
    }
    return parseReport(*f.content, path.string());
}

}  // namespace results
