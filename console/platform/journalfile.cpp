// The session journal's file: created afresh (mode 0600) or read whole for a replay, then
// appended to a line at a time with write(2), and made durable at each Enter.
#include "console/journalfile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>

#include "console/posixio.h"
#include "console/stream.h"

namespace console {

namespace {

struct JournalFile {
    int fd = -1;
    ~JournalFile() {
        if (fd >= 0) ::close(fd);
    }
};

bool writeWhole(int fd, std::string_view bytes) {
    if (fd < 0) return false;
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Never waits on a pipe of that name, never follows a link; only a plain file is a journal.
int openPlain(const char* path, int flags) {
    const int fd = ::open(path, flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The whole file, when it is no longer than limit.
std::optional<std::string> readWhole(int fd, size_t limit) {
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > limit) return std::nullopt;
    }
}

size_t limitFromEnvironment() {
    const char* v = std::getenv(kJournalLimitVariable);
    if (v == nullptr || *v < '0' || *v > '9') return kDefaultJournalLimit;
    char* end = nullptr;
    errno = 0;
    const unsigned long long n = std::strtoull(v, &end, 10);
    if (errno != 0 || *end != '\0') return kDefaultJournalLimit;
    return static_cast<size_t>(n);
}

// Standard output's reader has gone: the server that started the run is no more.
bool readerGone() {
    pollfd out{STDOUT_FILENO, 0, 0};
    return ::poll(&out, 1, 0) > 0 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

[[noreturn]] void stopUnrestorable(const std::string& fault) {
    posixio::Output out;
    out.writeAll(kUnrestorableLine);
    const std::string note = "The journal cannot be replayed: " + fault + "\n";
    (void)writeWhole(STDERR_FILENO, note);
    ::_exit(kUnrestorableStatus);
}

}  // namespace

Journaled journalFromEnvironment(Backend backend, SuiteFiles files, const std::string& program) {
    const char* replayValue = std::getenv(kReplayVariable);
    const bool replay = replayValue != nullptr && std::string_view(replayValue) == "1";
    ::unsetenv(kReplayVariable);
    const char* path = std::getenv(kJournalVariable);
    if (path == nullptr || *path == '\0' || !asksForStream(std::getenv(kFrontEndVariable)))
        return Journaled{std::move(backend), std::move(files), {}};

    auto file = std::make_shared<JournalFile>();
    JournalSetup setup;
    setup.program = program;
    setup.limit = limitFromEnvironment();
    if (replay) {
        file->fd = openPlain(path, O_RDWR | O_APPEND);
        if (file->fd < 0) stopUnrestorable("it cannot be opened");
        std::optional<std::string> text = readWhole(file->fd, setup.limit);
        if (!text) stopUnrestorable("it cannot be read whole within its limit");
        setup.replay = std::move(*text);
    } else {
        file->fd = openPlain(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND);
        if (file->fd >= 0) ::fchmod(file->fd, 0600);
    }
    setup.sink.append = [file](std::string_view line) { return writeWhole(file->fd, line); };
    setup.sink.sync = [file] {
        if (file->fd >= 0) ::fdatasync(file->fd);
    };
    setup.notice = [] {
        posixio::Output out;
        out.writeAll(streamNoticeLine(kJournalLostNotice));
    };
    setup.unrestorable = stopUnrestorable;
    setup.frontEndGone = readerGone;
    return journaled(std::move(backend), std::move(files), std::move(setup));
}

}  // namespace console
