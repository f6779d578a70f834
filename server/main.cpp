// npsuite-server: the suite's class server. Students open its page in a browser; each runs
// the suite in a folder of their own under the data folder.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "lti/tool_keys.h"
#include "lti_side.h"
#include "secret.h"
#include "server.h"
#include "students.h"

namespace {

// The exit status of a wrong command line or settings file, or of settings that name a file
// that cannot be read: starting again changes nothing (the service's unit does not restart
// on it).
constexpr int kSettingsFault = 2;

std::filesystem::path executableDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// The page is share/npsuite/web of the install the programs are in: the folder above bin/ of
// an install of their own, above lib/npsuite/ in the package. One build serves both.
std::filesystem::path pageBeside(const std::filesystem::path& programs) {
    const bool packaged =
        programs.filename() == "npsuite" && programs.parent_path().filename() == "lib";
    const std::filesystem::path prefix =
        packaged ? programs.parent_path().parent_path() : programs.parent_path();
    return (prefix / "share/npsuite/web").lexically_normal();
}

// Why the roster cannot be read, or empty when it can: a roster the server could not read
// would refuse every student at the first login.
std::string rosterFault(const std::string& roster) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(roster, ec))
        return ec ? ec.message() : std::string("not a plain file");
    if (!npserver::readRoster(roster)) return "it cannot be opened for reading";
    return {};
}

// A program started without descriptors 0 to 2 would hand out those numbers to its own
// pipes, and a child's dup2 onto them would then do nothing.
void keepStandardDescriptors() {
    for (int fd = 0; fd < 3; ++fd)
        if (::fcntl(fd, F_GETFD) < 0) ::open("/dev/null", O_RDWR);
}

// Makes a new instructor's secret, writes it into secretFile when one is named, and stores
// its hash; the secret, or empty after saying why it could not be made. The secret file is
// written first, so that a hash is never kept for a secret no one was given.
std::string makeSecret(const std::string& hashFile, const std::string& secretFile) {
    std::string secret = npserver::newInstructorSecret();
    const std::string hash = secret.empty() ? std::string() : npserver::hashSecret(secret);
    if (hash.empty()) {
        std::cerr << "npsuite-server: cannot make the instructor's secret\n";
        return {};
    }
    if (!secretFile.empty()) {
        if (std::string error = npserver::writeSecretFile(secretFile, secret); !error.empty()) {
            std::cerr << "npsuite-server: " << error << "\n";
            return {};
        }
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
    if (parsed.version) {
        std::cout << "npsuite-server " NPSUITE_VERSION "\n";
        return 0;
    }
    if (!parsed.settings) {
        std::cerr << "npsuite-server: " << parsed.error
                  << " (npsuite-server --help lists the options)\n";
        return kSettingsFault;
    }
    npserver::Settings settings = *parsed.settings;
    if (!settings.roster.empty()) {
        if (std::string why = rosterFault(settings.roster); !why.empty()) {
            std::cerr << "npsuite-server: cannot read the roster " << settings.roster << ": " << why
                      << "\n";
            return kSettingsFault;
        }
    }
    const std::string hashFile = npserver::instructorHashPath(settings);
    if (settings.newInstructorSecret) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(hashFile).parent_path(), ec);
        // Asked for at a terminal: the new secret is shown there, not written to a file.
        const std::string secret = makeSecret(hashFile, {});
        if (secret.empty()) return 1;
        std::cout << npserver::secretAnnouncement(secret) << std::flush;
        return 0;
    }
    if (settings.newLtiKey) {
        if (std::string error =
                npserver::lti::ToolKeys::addKey(npserver::LtiSide::keysFolder(settings));
            !error.empty()) {
            std::cerr << "npsuite-server: " << error << "\n";
            return 1;
        }
        std::cout << "npsuite-server: a new key signs the tool's messages from the server's next "
                     "start; the "
                     "old one stays in the key set (/lti/jwks) for a day\n";
        return 0;
    }
    const std::filesystem::path here = executableDir();
    if (settings.webDir.empty()) settings.webDir = pageBeside(here).string();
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
    if (std::string error = server.startLti(); !error.empty()) {
        std::cerr << "npsuite-server: " << error << " (npsuite-server --help lists the options)\n";
        return kSettingsFault;
    }
    if (std::string error = server.listen(); !error.empty()) {
        std::cerr << "npsuite-server: " << error << "\n";
        return 1;
    }
    // A first start makes the instructor's secret; only its hash stays, so it is shown now
    // and never again: on the standard output, or, under the service, whose output is the
    // journal, in the secret file alone.
    std::string secret;
    if (!std::filesystem::exists(std::filesystem::symlink_status(hashFile, ec))) {
        secret = makeSecret(hashFile, settings.secretFile);
        if (secret.empty()) return 1;
    }
    // An IPv6 address stands in brackets in a URL, as it does in the log.
    const bool v6 = settings.address.find(':') != std::string::npos;
    std::cout << "npsuite-server: listening on http://" << (v6 ? "[" : "") << settings.address
              << (v6 ? "]" : "") << ":" << server.port() << "/\n"
              << std::flush;
    if (!secret.empty()) {
        std::cout << (settings.secretFile.empty()
                          ? npserver::secretAnnouncement(secret)
                          : npserver::secretFileAnnouncement(settings.secretFile))
                  << std::flush;
    }
    server.log("started: first program " + settings.firstProgram + ", data in " + settings.dataDir);
    if (!secret.empty()) {
        server.log("made a new instructor's secret" +
                   (settings.secretFile.empty() ? std::string()
                                                : ", written into " + settings.secretFile) +
                   "; its hash is in " + hashFile);
    }
    io.run();
    return 0;
}
