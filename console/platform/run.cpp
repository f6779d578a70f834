// The runner: one place where failures, the interrupt and the hand-over end a run.
#include "console/run.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "console/history.h"
#include "console/journalfile.h"
#include "console/platform.h"
#include "console/posixfiles.h"
#include "console/posixio.h"

namespace console {

namespace {

bool isProgramFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::vector<std::filesystem::path> suiteProgramCandidates(
    const std::string& name, const std::optional<std::filesystem::path>& self, const char* path) {
    std::vector<std::filesystem::path> found;
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return found;
    auto consider = [&](const std::filesystem::path& candidate) {
        if (!isProgramFile(candidate)) return;
        for (const std::filesystem::path& known : found)
            if (known == candidate) return;
        found.push_back(candidate);
    };
    if (self && self->has_parent_path()) consider(self->parent_path() / name);
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // An empty entry would mean the working directory; only an explicit one counts.
        if (dir.empty()) continue;
        consider(std::filesystem::path(dir) / name);
    }
    return found;
}

std::optional<std::filesystem::path> runningExecutable() {
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && self.is_absolute()) return self;
    // Without /proc: the path this program was started by, as the exec call was given it.
    // The auxiliary vector holds the address as a number.
    const auto* started =
        reinterpret_cast<const char*>(::getauxval(AT_EXECFN));  // NOLINT(performance-no-int-to-ptr)
    if (started == nullptr || *started == '\0') return std::nullopt;
    std::filesystem::path p = std::filesystem::absolute(started, ec);
    if (ec) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> locateSuiteProgram(const std::string& name) {
    std::vector<std::filesystem::path> all =
        suiteProgramCandidates(name, runningExecutable(), std::getenv("PATH"));
    if (all.empty()) return std::nullopt;
    return all.front();
}

namespace {

// Descriptors 0, 1 and 2 stay what they are meant to be: a file the program opens itself
// (the wake-up pipe, a suite file) must never land on one of them.
void keepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Starts the first candidate that can be started, beginning with the one the run found.
// Returns only when none could: the failure, and for standard error why each one failed.
RunOutcome startNextProgram(const RunOutcome& handOver) {
    std::vector<std::filesystem::path> tries{handOver.programPath};
    for (const std::filesystem::path& p :
         suiteProgramCandidates(handOver.program, runningExecutable(), std::getenv("PATH")))
        if (p != handOver.programPath) tries.push_back(p);
    RunOutcome failed{RunOutcome::Kind::Failure, kFileNotFound, {}, handOver.program, {}};
    failed.detail = "The next program, " + handOver.program + ", could not be started:";
    for (const std::filesystem::path& p : tries) {
        std::string argv0 = handOver.program;
        char* argv[] = {argv0.data(), nullptr};
        ::execv(p.c_str(), argv);
        const int err = errno;
        // Too little memory for the next program is its own failure; any other reason (not a
        // program, a missing interpreter) leaves the next candidate to try.
        if (err == ENOMEM || err == E2BIG) failed.message = kOutOfMemory;
        std::error_code ec;
        // An existing file that execv calls missing names a script whose interpreter is.
        const char* reason = err == ENOENT && std::filesystem::exists(p, ec)
                                 ? "its interpreter is missing"
                                 : std::strerror(err);
        failed.detail += "\n  " + p.string() + ": " + reason;
    }
    return failed;
}

void noteOnStandardError(const RunOutcome& out, const std::string& programName) {
    std::fprintf(stderr, "%s in %s\n", out.message.c_str(), programName.c_str());
    if (!out.detail.empty()) std::fprintf(stderr, "%s\n", out.detail.c_str());
}

}  // namespace

int runMain(const std::string& programName, const ProgramBody& body) {
    keepStandardDescriptorsOpen();
    Journaled seam =
        journalFromEnvironment(makePlatformBackend(), posixSuiteFiles("."), programName);
    const auto announceEnd = seam.backend.announceEnd;
    const auto notice = seam.backend.notice;
    const JournalControl journal = seam.control;
    Console con(std::move(seam.backend), programName, std::move(seam.files));
    RunOutcome out = runGuarded(con, body, locateSuiteProgram);
    if (out.kind == RunOutcome::Kind::HandOver) {
        RunnerAccess::restoreTerminal(con, Ending::HandOver);
        if (posixio::beginHandOver()) {
            // The run is complete from here on: an ending signal now kills it at once, and
            // its files are in place, so it joins the history before the next program starts.
            if (keepCompletedRun(RunnerAccess::placedFiles(con)) == KeptRun::Pending && notice)
                notice(kPendingRunNotice);
            if (journal.handOver) journal.handOver(out.program);
            if (announceEnd) announceEnd("handover", out.program);
            // Returns only when no candidate could start.
            out = startNextProgram(out);
            posixio::handOverFailed();
        } else {
            // An ending signal came during the quit: the files are complete, but the run
            // ends here as the interrupt ends it, and the next program is not started.
            out = RunOutcome{RunOutcome::Kind::Failure, kBreak, {}, {}, {}};
        }
        showFailure(con, out.message);
        RunnerAccess::presentFinal(con);
    }
    RunnerAccess::restoreTerminal(
        con, out.kind == RunOutcome::Kind::Ended ? Ending::Ended : Ending::Failure);
    // The journal is closed before the front end hears of the end: whoever reads the end
    // finds the journal finished.
    if (journal.closed)
        journal.closed(out.kind == RunOutcome::Kind::Ended ? "ended"
                       : out.message == kBreak             ? "interrupt"
                                                           : "failure");
    if (announceEnd) {
        const std::string line = out.message + " in " + programName;
        if (out.kind == RunOutcome::Kind::Ended)
            announceEnd("ended", "");
        else
            announceEnd(out.message == kBreak ? "interrupt" : "failure", line);
    }
    // The terminal's own screen is back now: repeat the failure where it stays visible.
    if (out.kind == RunOutcome::Kind::Failure) noteOnStandardError(out, programName);
    return out.kind == RunOutcome::Kind::Ended ? 0 : 1;
}

}  // namespace console
