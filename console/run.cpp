// The runner: one place where failures, the interrupt and the hand-over end a run.
#include "console/run.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "console/platform.h"

namespace console {

namespace {

bool isProgramFile(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::filesystem::path> locateSuiteProgram(const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos) return std::nullopt;
    std::error_code ec;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec && isProgramFile(self.parent_path() / name)) return self.parent_path() / name;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        size_t colon = rest.find(':');
        std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        // An empty entry would mean the working directory; only an explicit one counts.
        if (dir.empty()) continue;
        std::filesystem::path candidate = std::filesystem::path(dir) / name;
        if (isProgramFile(candidate)) return candidate;
    }
    return std::nullopt;
}

int runMain(const std::string& programName, const ProgramBody& body) {
    Console con(makePlatformBackend(), programName);
    RunOutcome out = runGuarded(con, body, locateSuiteProgram);
    con.restoreTerminal();
    if (out.kind == RunOutcome::Kind::HandOver) {
        char* argv[] = {out.program.data(), nullptr};
        ::execv(out.programPath.c_str(), argv);
        const char* why = errno == ENOMEM || errno == E2BIG ? kOutOfMemory : kFileNotFound;
        std::fprintf(stderr, "%s in %s\n", why, programName.c_str());
        return 1;
    }
    // The terminal's own screen is back now: repeat the failure where it stays visible.
    if (out.kind == RunOutcome::Kind::Failure)
        std::fprintf(stderr, "%s in %s\n", out.message.c_str(), programName.c_str());
    return out.kind == RunOutcome::Kind::Ended ? 0 : 1;
}

}  // namespace console
