// npsuite-server: the suite's class server. Students open its page in a browser; each runs
// the suite in a folder of their own under the data folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "secret.h"
#include "server.h"

// Where the page's files are, from the folder of the programs; the package sets its own.
#ifndef NPSUITE_WEB_FROM_PROGRAMS
#define NPSUITE_WEB_FROM_PROGRAMS "../share/npsuite/web"
#endif

namespace {

std::filesystem::path executableDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A program started without descriptors 0 to 2 would hand out those numbers to its own
// pipes, and a child's dup2 onto them would then do nothing.
void keepStandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
}

// Makes a new instructor's secret and stores its hash; the secret, or empty after saying why
// it could not be made.
std::string makeSecret(const std::string& hashFile) {
    std::string secret = npserver::newInstructorSecret();
    const std::string hash = secret.empty() ? std::string() : npserver::hashSecret(secret);
    if (hash.empty()) {
        std::cerr << "npsuite-server: cannot make the instructor's secret\n";
        return {};
    }
    if (std::string error = npserver::storeHash(hashFile, hash); !error.empty()) {
        std::cerr << "npsuite-server: " << error << "\n";
        return {};
    }
    return secret;
}

}  // namespace

int main(int argc, char** argv) {
    keepStandardDescriptors();
    const npserver::ParsedSettings parsed = npserver::parseSettings({argv + 1, argv + argc});
    if (parsed.help) {
        std::cout << npserver::settingsUsage();
        return 0;
    }
    if (!parsed.settings) {
        std::cerr << "npsuite-server: " << parsed.error << "\n" << npserver::settingsUsage();
        return 2;
    }
    npserver::Settings settings = *parsed.settings;
    const std::string hashFile = npserver::instructorHashPath(settings);
    if (settings.newInstructorSecret) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(hashFile).parent_path(), ec);
        const std::string secret = makeSecret(hashFile);
        if (secret.empty()) return 1;
        std::cout << npserver::secretAnnouncement(secret) << std::flush;
        return 0;
    }
    const std::filesystem::path here = executableDir();
    if (settings.webDir.empty())
        settings.webDir = (here / NPSUITE_WEB_FROM_PROGRAMS).lexically_normal().string();
    if (settings.firstProgram.empty()) settings.firstProgram = (here / "MENU1").string();
    settings.firstProgram = std::filesystem::absolute(settings.firstProgram).string();
    if (::access(settings.firstProgram.c_str(), X_OK) != 0) {
        std::cerr << "npsuite-server: cannot run the first program " << settings.firstProgram
                  << "\n";
        return 1;
    }
    if (!std::filesystem::exists(std::filesystem::path(settings.webDir) / "index.html")) {
        std::cerr << "npsuite-server: no page in " << settings.webDir << "\n";
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(settings.dataDir, ec);
    if (ec) {
        std::cerr << "npsuite-server: cannot make " << settings.dataDir << ": " << ec.message()
                  << "\n";
        return 1;
    }
    // A program that has gone while its pipe is written to must not end the server.
    ::signal(SIGPIPE, SIG_IGN);

    npserver::net::io_context io(1);
    npserver::Server server(io, settings);
    if (std::string error = server.listen(); !error.empty()) {
        std::cerr << "npsuite-server: " << error << "\n";
        return 1;
    }
    // A first start makes the instructor's secret; only its hash stays, so it is shown now
    // and never again.
    std::string secret;
    if (!std::filesystem::exists(std::filesystem::symlink_status(hashFile, ec))) {
        secret = makeSecret(hashFile);
        if (secret.empty()) return 1;
    }
    std::cout << "npsuite-server: listening on http://" << settings.address << ":" << server.port()
              << "/" << std::endl;
    if (!secret.empty()) std::cout << npserver::secretAnnouncement(secret) << std::flush;
    server.log("started: first program " + settings.firstProgram + ", data in " + settings.dataDir);
    if (!secret.empty()) server.log("made a new instructor's secret; its hash is in " + hashFile);
    io.run();
    return 0;
}
