// The data folder's entry names and the safe reader of its small files.
#include "console/datafolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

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

}  // namespace

std::string entryName(std::time_t when, int n) {
    std::tm local{};
    ::localtime_r(&when, &local);
    char stem[32];
    std::strftime(stem, sizeof stem, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string(stem) + "_" + std::to_string(n);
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
