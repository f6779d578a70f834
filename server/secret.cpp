// The instructor's secret and its hash file. The hash is libcrypt's yescrypt, so a stolen file
// does not give the secret away; the file is written whole under another name and renamed, so
// a crash never leaves half a hash.
#include "secret.h"

#include <crypt.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "console/datafolder.h"
#include "messages.h"

namespace npserver {

namespace {

using console::datafolder::writeAll;

// Longer than any hash libcrypt writes; a bigger file is not one of ours.
constexpr size_t kMaxHashBytes = 1024;
// Longer than any secret this server makes; a longer text is not tried.
constexpr size_t kMaxTypedBytes = 256;

std::string_view withoutBlanks(std::string_view s) {
    while (!s.empty() &&
           (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Run as root, gives the open file to the owner of the folder it is in; anyone else keeps
// their own. A folder root owns leaves the file root's.
bool giveToFolderOwner(int fd, const std::string& file) {
    if (::geteuid() != 0) return true;
    const size_t slash = file.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return false;
    return ::fchown(fd, st.st_uid, st.st_gid) == 0;
}

}  // namespace

bool randomBytes(unsigned char* out, size_t size) {
    size_t got = 0;
    while (got < size) {
        const ssize_t n = ::getrandom(out + got, size - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

std::string newInstructorSecret() { return newToken(); }

std::string hashSecret(std::string_view secret) {
    if (secret.find('\0') != std::string_view::npos) return {};
    std::array<unsigned char, 16> salt{};
    if (!randomBytes(salt.data(), salt.size())) return {};
    std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> setting{};
    if (!::crypt_gensalt_rn("$y$", 0, reinterpret_cast<const char*>(salt.data()),
                            static_cast<int>(salt.size()), setting.data(),
                            static_cast<int>(setting.size())))
        return {};
    // Zeroed, as crypt_r asks of a first use; large, so not on the stack.
    auto work = std::make_unique<crypt_data>();
    const std::string text(secret);
    const char* hash = ::crypt_r(text.c_str(), setting.data(), work.get());
    if (!hash || hash[0] != '$') return {};
    return hash;
}

bool secretMatches(std::string_view typed, const std::string& hash) {
    typed = withoutBlanks(typed);
    if (typed.empty() || typed.size() > kMaxTypedBytes ||
        typed.find('\0') != std::string_view::npos || hash.empty() || hash[0] != '$')
        return false;
    auto work = std::make_unique<crypt_data>();
    const std::string text(typed);
    const char* again = ::crypt_r(text.c_str(), hash.c_str(), work.get());
    if (!again || again[0] != '$') return false;
    return sameSecret(again, hash);
}

std::string storeHash(const std::string& file, const std::string& hash) {
    const std::string token = newToken();
    if (token.empty()) return "no random numbers from the kernel";
    const std::string temporary = file + ".new-" + token;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return "cannot make " + temporary + ": " + std::strerror(errno);
    const bool written = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0 && giveToFolderOwner(fd, file) &&
                         writeAll(fd, hash + "\n") && ::fsync(fd) == 0;
    const int writeError = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        return "cannot write " + temporary + ": " + std::strerror(writeError);
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temporary.c_str());
        return "cannot put the hash in place as " + file + ": " + std::strerror(renameError);
    }
    return {};
}

std::optional<std::string> readHash(const std::string& file) {
    console::datafolder::SmallFile read = console::datafolder::readSmallFile(file, kMaxHashBytes);
    if (!read.content) return {};
    std::string text = std::move(*read.content);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (text.empty() || text[0] != '$' || text.find('\n') != std::string::npos) return {};
    return text;
}

std::string writeSecretFile(const std::string& file, std::string_view secret) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return "cannot open the secret file " + file + ": " + std::strerror(errno);
    struct stat st {};
    std::string error;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "the secret file " + file + " is not a plain file";
    } else if ((st.st_mode & (S_IRGRP | S_IROTH | S_IWOTH)) != 0) {
        error = "the secret file " + file + " may be read by others than its owner";
    } else if (::ftruncate(fd, 0) != 0 || !writeAll(fd, std::string(secret) + "\n") ||
               ::fsync(fd) != 0) {
        error = "cannot write the secret file " + file + ": " + std::strerror(errno);
    }
    if (::close(fd) != 0 && error.empty())
        error = "cannot write the secret file " + file + ": " + std::strerror(errno);
    return error;
}

std::string secretFileAnnouncement(const std::string& file) {
    return "npsuite-server: a new instructor secret is in " + file +
           "\nnpsuite-server: sign in with it at /instructor; only its hash is kept\n";
}

std::string secretAnnouncement(std::string_view secret) {
    return "npsuite-server: instructor secret (shown once): " + std::string(secret) +
           "\nnpsuite-server: sign in with it at /instructor; only its hash is kept\n";
}

}  // namespace npserver
