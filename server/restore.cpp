// The server's start after a restart, a crash or an upgrade: every session the server before
// it kept is taken up again from its session file and its program's journal, or cleared.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

#include "console/datafolder.h"
#include "duration_text.h"
#include "kept_sessions.h"
#include "server.h"
#include "session.h"

namespace npserver {

namespace {

namespace fs = std::filesystem;

// Longer than any session file: the names and the launch's few fields.
constexpr size_t kMaxSessionFile = size_t{64} * 1024;
// How long a program the server before left is given to die once it has been killed.
constexpr int kLeftoverWaitMs = 5000;

// A program of the server before that still runs in this folder (a crash's, whose kill at the
// server's death did not come) is killed and waited for, so that two programs never write one
// journal. The pid is taken only for a process whose working folder is the student's, held by
// a pidfd so that it cannot name another process between the check and the kill. Whether one
// was killed.
bool killLeftover(pid_t pid, const fs::path& dir) {
    if (pid <= 0) return false;
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) return false;
    const console::datafolder::Descriptor held(fd);
    std::error_code ec;
    const fs::path cwd = fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
    if (ec || cwd != fs::weakly_canonical(dir, ec)) return false;
    if (::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) != 0) return false;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, kLeftoverWaitMs);
    return true;
}

std::string ageText(fs::file_time_type written) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(
        fs::file_time_type::clock::now() - written);
    return durationText(age);
}

}  // namespace

std::string Server::programBeside(const std::string& name) const {
    const std::string& first = settings_.firstProgram;
    return first.substr(0, first.find_last_of('/') + 1) + name;
}

void Server::restoreSessions() {
    const std::vector<std::string> folders = foldersWithSessionFiles(settings_.dataDir);
    for (const std::string& folder : folders) restoreSession(folder);
    if (!folders.empty())
        log("restored " + std::to_string(sessions_.size()) + " of " +
            std::to_string(folders.size()) + " sessions kept by the server before");
}

void Server::restoreSession(const std::string& folder) {
    const fs::path dir = fs::absolute(settings_.dataDir) / folder;
    const fs::path sessionFile = dir / console::datafolder::kSessionFile;
    const fs::path journal = dir / console::datafolder::kJournalFile;
    // A session that is not restored has ended for good: neither file is left to be read
    // again at the next start.
    const auto clear = [&](const std::string& why) {
        std::error_code ec;
        fs::remove(sessionFile, ec);
        fs::remove(journal, ec);
        log("session not restored folder=" + folder + ": " + why);
    };
    const console::datafolder::SmallFile file =
        console::datafolder::readSmallFile(sessionFile, kMaxSessionFile);
    std::optional<SessionRecord> record =
        file.content ? readSessionRecord(*file.content) : std::nullopt;
    if (!record || record->folder != folder) return clear("its session file cannot be read");
    if (killLeftover(record->pid, dir))
        log("session " + folder + ": killed its program pid=" + std::to_string(record->pid) +
            " left running by the server before");
    const JournalState state = readJournalState(journal);
    if (state.kind == JournalState::Kind::Unusable)
        return clear("its journal is missing, damaged or cut");
    if (state.kind == JournalState::Kind::Closed) return clear("its run had ended");
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(
        fs::file_time_type::clock::now() - state.written);
    if (age > settings_.grace)
        return clear("its journal was last written " + ageText(state.written) +
                     " ago, more than the grace time of " + durationText(settings_.grace));
    if (sessions_.size() >= settings_.maxSessions) return clear("the class is full");

    const bool replay = state.kind == JournalState::Kind::Open;
    const std::string first = programBeside(record->firstProgram);
    if (record->launched) record->launched->program = first;
    Child child =
        startChild(programBeside(state.program), dir.string(), {replay, settings_.journalLimit});
    if (child.pid < 0) return clear(child.error);
    const pid_t pid = child.pid;
    auto session = std::make_shared<Session>(*this, nextSession_++, record->name, folder,
                                             state.program, child, std::string());
    session->setFirstProgram(first);
    if (record->launched) session->setLaunched(std::move(*record->launched));
    session->restored(std::move(record->tokenHash), replay,
                      std::max(std::chrono::milliseconds(0), settings_.grace - age));
    sessions_[folder] = session;
    byPid_[pid] = session;
    log("session restored student=" + jsonString(record->name) + " folder=" + folder +
        " program=" + state.program + " pid=" + std::to_string(pid) +
        (replay ? " replaying" : " afresh after its hand-over"));
    session->start();
}

}  // namespace npserver
