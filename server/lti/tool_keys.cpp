// The tool's key folder: RSA keys made with OpenSSL's EVP interface, each file written whole
// (a temporary file, then a rename) and never open to others than the server's user.
#include "lti/tool_keys.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace npserver::lti {
namespace {

namespace json = boost::json;
namespace fs = std::filesystem;
using Clock = ToolKeys::Clock;
using Key = ToolKeys::Key;

constexpr std::string_view keyPrefix = "key-", pemSuffix = ".pem", retiredSuffix = ".retired";
constexpr std::string_view temporaryPrefix = ".tmp-";

std::string systemError(const fs::path& path, std::string_view doing) {
    return path.string() + ": cannot " + std::string(doing) + " (" + std::strerror(errno) + ").";
}

std::shared_ptr<EVP_PKEY> newRsaKey() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        EVP_PKEY_generate(ctx.get(), &key) != 1)
        return nullptr;
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string keyId(EVP_PKEY* key) {
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(key, &der);
    if (length <= 0) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    int done =
        EVP_Digest(der, static_cast<size_t>(length), digest, &digestLength, EVP_sha256(), nullptr);
    OPENSSL_free(der);
    if (done != 1 || digestLength < 16) return {};
    return base64url(std::string_view(reinterpret_cast<const char*>(digest), 16));
}

std::string privatePem(EVP_PKEY* key) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio ||
        PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    const char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

std::shared_ptr<EVP_PKEY> keyFromPem(const std::string& pem) {
    if (pem.size() > INT_MAX) return nullptr;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    return key ? std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free) : nullptr;
}

// Writes text to folder/name whole: a reader finds the old file or the new, never a part.
std::string writeWhole(const fs::path& folder, const std::string& name, std::string_view text) {
    const fs::path temporary = folder / (std::string(temporaryPrefix) + name);
    const fs::path target = folder / name;
    unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return systemError(temporary, "be made");
    size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::string error = systemError(temporary, "be written");
            close(fd);
            unlink(temporary.c_str());
            return error;
        }
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0 || close(fd) != 0) {
        std::string error = systemError(temporary, "be written");
        unlink(temporary.c_str());
        return error;
    }
    if (rename(temporary.c_str(), target.c_str()) != 0) {
        std::string error = systemError(target, "be written");
        unlink(temporary.c_str());
        return error;
    }
    int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return {};
}

// The folder as the keys need it: a real folder of the server's user, closed to others.
std::string prepareFolder(const fs::path& folder) {
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        if (errno != ENOENT) return systemError(folder, "be read");
        if (mkdir(folder.c_str(), 0700) != 0) return systemError(folder, "be made");
        return {};
    }
    if (S_ISLNK(info.st_mode))
        return folder.string() +
               ": is a symbolic link; the tool's keys must be kept in a folder of their own.";
    if (!S_ISDIR(info.st_mode)) return folder.string() + ": is not a folder.";
    if (info.st_uid != geteuid())
        return folder.string() + ": belongs to another user than the server's.";
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        return systemError(folder, "be closed to other users (chmod 700)");
    return {};
}

std::string readSmallFile(const fs::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) error = systemError(path, "be read");
    return text.str();
}

// A key file: a regular file, not a link, of the server's user and closed to others.
std::string checkKeyFile(const fs::path& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return systemError(path, "be read");
    if (S_ISLNK(info.st_mode)) return path.string() + ": is a symbolic link, not a key file.";
    if (!S_ISREG(info.st_mode)) return path.string() + ": is not a regular file.";
    if (info.st_uid != geteuid())
        return path.string() + ": belongs to another user than the server's.";
    if ((info.st_mode & 077) != 0)
        return path.string() +
               ": is open to other users than the server's; the tool's private keys must be "
               "mode 0600 (chmod 600, or remove the file and run with --new-lti-key).";
    return {};
}

std::optional<Key> readKey(const fs::path& folder, const std::string& kid, std::string& error) {
    const fs::path path = folder / (std::string(keyPrefix) + kid + std::string(pemSuffix));
    error = checkKeyFile(path);
    if (!error.empty()) return std::nullopt;
    std::string pem = readSmallFile(path, error);
    if (!error.empty()) return std::nullopt;
    std::shared_ptr<EVP_PKEY> key = keyFromPem(pem);
    if (!key || EVP_PKEY_is_a(key.get(), "RSA") != 1 || EVP_PKEY_get_bits(key.get()) < 2048) {
        error = path.string() + ": is not an RSA private key of at least 2048 bits in PEM.";
        return std::nullopt;
    }
    if (keyId(key.get()) != kid) {
        error = path.string() + ": holds another key than its name says (its kid is " +
                keyId(key.get()) + ").";
        return std::nullopt;
    }
    Key found{{kid, std::move(key)}, std::nullopt};
    const fs::path retired = folder / (std::string(keyPrefix) + kid + std::string(retiredSuffix));
    if (access(retired.c_str(), F_OK) == 0) {
        std::string text = readSmallFile(retired, error);
        if (!error.empty()) return std::nullopt;
        long long seconds = 0;
        auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), seconds);
        if (fault != std::errc() || (end != text.data() + text.size() && *end != '\n')) {
            error = retired.string() + ": does not hold the time the key was retired.";
            return std::nullopt;
        }
        found.retired = Clock::time_point(std::chrono::seconds(seconds));
    }
    return found;
}

// The keys in the folder, less those retired longer ago than a day (their files removed).
std::optional<std::vector<Key>> loadKeys(const fs::path& folder, Clock::time_point now,
                                         std::string& error) {
    error = prepareFolder(folder);
    if (!error.empty()) return std::nullopt;
    std::vector<std::string> kids, retiredOnly;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        if (name.starts_with(temporaryPrefix)) {
            unlink(entry.path().c_str());  // left by a write that did not finish
        } else if (name.starts_with(keyPrefix) && name.ends_with(pemSuffix)) {
            kids.push_back(
                name.substr(keyPrefix.size(), name.size() - keyPrefix.size() - pemSuffix.size()));
        } else if (name.starts_with(keyPrefix) && name.ends_with(retiredSuffix)) {
            retiredOnly.push_back(name.substr(
                keyPrefix.size(), name.size() - keyPrefix.size() - retiredSuffix.size()));
        }
    }
    if (ec) {
        error = folder.string() + ": cannot be read (" + ec.message() + ").";
        return std::nullopt;
    }
    std::sort(kids.begin(), kids.end());
    std::vector<Key> keys;
    for (const std::string& kid : kids) {
        std::optional<Key> key = readKey(folder, kid, error);
        if (!key) return std::nullopt;
        const std::string stem = (folder / (std::string(keyPrefix) + kid)).string();
        if (key->retired && *key->retired + ToolKeys::retiredKept < now) {
            // The key file first: a marker left alone is removed the next time.
            if (unlink((stem + std::string(pemSuffix)).c_str()) == 0)
                unlink((stem + std::string(retiredSuffix)).c_str());
            continue;
        }
        keys.push_back(std::move(*key));
    }
    // A retired mark whose key is gone.
    for (const std::string& kid : retiredOnly)
        if (std::find(kids.begin(), kids.end(), kid) == kids.end())
            unlink((folder / (std::string(keyPrefix) + kid + std::string(retiredSuffix))).c_str());
    return keys;
}

std::optional<Key> makeKey(const fs::path& folder, std::string& error) {
    std::shared_ptr<EVP_PKEY> key = newRsaKey();
    std::string kid = key ? keyId(key.get()) : "";
    std::string pem = key ? privatePem(key.get()) : "";
    if (kid.empty() || pem.empty()) {
        error = folder.string() + ": OpenSSL could not make a key pair.";
        return std::nullopt;
    }
    error = writeWhole(folder, std::string(keyPrefix) + kid + std::string(pemSuffix), pem);
    if (!error.empty()) return std::nullopt;
    return Key{{kid, std::move(key)}, std::nullopt};
}

}  // namespace

std::optional<ToolKeys> ToolKeys::open(const fs::path& folder, std::string& error) {
    return open(folder, error, Clock::now());
}

std::optional<ToolKeys> ToolKeys::open(const fs::path& folder, std::string& error,
                                       Clock::time_point now) {
    std::optional<std::vector<Key>> keys = loadKeys(folder, now, error);
    if (!keys) return std::nullopt;
    auto signing = [](const Key& key) { return !key.retired; };
    long count = std::count_if(keys->begin(), keys->end(), signing);
    if (count > 1) {
        error = folder.string() +
                ": holds several keys that are not retired; run the server once with "
                "--new-lti-key to make one signing key.";
        return std::nullopt;
    }
    if (count == 0) {
        std::optional<Key> key = makeKey(folder, error);
        if (!key) return std::nullopt;
        keys->push_back(std::move(*key));
    }
    std::stable_partition(keys->begin(), keys->end(), signing);
    return ToolKeys(std::move(*keys));
}

std::string ToolKeys::addKey(const fs::path& folder) { return addKey(folder, Clock::now()); }

std::string ToolKeys::addKey(const fs::path& folder, Clock::time_point now) {
    std::string error;
    std::optional<std::vector<Key>> keys = loadKeys(folder, now, error);
    if (!keys) return error;
    // Retired first: should the new key not be made, the next start makes one.
    const std::string when =
        std::to_string(
            std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count()) +
        "\n";
    for (const Key& key : *keys)
        if (!key.retired) {
            error = writeWhole(
                folder, std::string(keyPrefix) + key.key.kid + std::string(retiredSuffix), when);
            if (!error.empty()) return error;
        }
    makeKey(folder, error);
    return error;
}

std::string ToolKeys::sign(const json::object& claims) const {
    const PublicKey& key = keys_.front().key;
    return signRs256({{"typ", "JWT"}, {"kid", key.kid}}, claims, key.key.get());
}

std::string ToolKeys::keySetJson() const {
    json::array keys;
    for (const Key& key : keys_) keys.push_back(publicJwk(key.key));
    return json::serialize(json::object{{"keys", std::move(keys)}});
}

}  // namespace npserver::lti
