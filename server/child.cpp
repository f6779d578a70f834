// fork/exec of a session's program. Everything the child needs is prepared before fork,
// since only async-signal-safe calls may follow it.
#include "child.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/datafolder.h"

namespace npserver {

namespace {

void closeBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) ::close(fds[i]);
}

// The child's side after fork: pipes onto 0, 1 and 2, nothing else open, then exec.
[[noreturn]] void becomeProgram(pid_t server, int in, int out, int err, const char* dir,
                                const char* path, char* const argv[], char* const envp[]) {
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    // The server's death kills the program at once: it must not read the end of its input
    // as a key and close its journal, which would end a run a new server could restore.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != server) ::_exit(127);
    ::syscall(SYS_close_range, 3u, ~0u, 0u);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGCHLD, SIGHUP, SIGQUIT})
        ::sigaction(sig, &dfl, nullptr);
    if (::chdir(dir) != 0) ::_exit(127);
    ::execve(path, argv, envp);
    ::_exit(127);
}

}  // namespace

std::vector<std::string> childEnvironment(const std::string& folder, JournalUse journal) {
    std::vector<std::string> env = {
        "NPSUITE_FRONTEND=stream",
        "PATH=/usr/local/bin:/usr/bin:/bin",
        "LANG=C.UTF-8",
        "HOME=" + folder,
        std::string(console::datafolder::kHistoryVariable) + "=" + folder + "/" +
            std::string(console::datafolder::kHistoryFolder),
        "NPSUITE_JOURNAL=" + folder + "/" + std::string(console::datafolder::kJournalFile),
        "NPSUITE_JOURNAL_LIMIT=" + std::to_string(journal.limit)};
    if (journal.replay) env.emplace_back("NPSUITE_REPLAY=1");
    if (const char* tz = std::getenv("TZ")) env.push_back(std::string("TZ=") + tz);
    return env;
}

Child startChild(const std::string& program, const std::string& folder, JournalUse journal) {
    Child c;
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
        ::pipe2(err, O_CLOEXEC) != 0) {
        c.error = std::string("pipe: ") + std::strerror(errno);
        closeBoth(in), closeBoth(out), closeBoth(err);
        return c;
    }
    const std::vector<std::string> env = childEnvironment(folder, journal);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    std::string name = program.substr(program.find_last_of('/') + 1);
    char* const argv[] = {name.data(), nullptr};

    const pid_t server = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        c.error = std::string("fork: ") + std::strerror(errno);
        closeBoth(in), closeBoth(out), closeBoth(err);
        return c;
    }
    if (pid == 0)
        becomeProgram(server, in[0], out[1], err[1], folder.c_str(), program.c_str(), argv,
                      envp.data());
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    c.pid = pid;
    c.input = in[1];
    c.output = out[0];
    c.errors = err[0];
    return c;
}

}  // namespace npserver
