// The tool's own RSA key pairs (2048 bits), in a folder of the data folder (".lti-keys"): the
// signing key for the tool's assertions, and the keys retired less than a day ago, which stay
// in the key set while platforms still hold tokens they signed.
#pragma once

#include <boost/json/object.hpp>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lti/jose.h"

namespace npserver::lti {

// The folder holds key-<kid>.pem (the private key, PKCS#8 PEM, mode 0600) for each key and
// key-<kid>.retired (the time it was retired, seconds since 1970) for each retired one. kid is
// the base64url of the first 16 bytes of the SHA-256 of the public key's DER.
class ToolKeys {
  public:
    using Clock = std::chrono::system_clock;
    static constexpr std::chrono::hours retiredKept{24};

    // The keys in folder, made (0700) with a first key at the first start. A folder that is a
    // link, or a key file that is a link or open to others than the owner, is an error.
    static std::optional<ToolKeys> open(const std::filesystem::path& folder, std::string& error);
    static std::optional<ToolKeys> open(const std::filesystem::path& folder, std::string& error,
                                        Clock::time_point now);
    // --new-lti-key: a new pair becomes the signing key; the old stays in the set for a day,
    // and keys retired longer ago are removed. The error's text, or empty.
    static std::string addKey(const std::filesystem::path& folder);
    static std::string addKey(const std::filesystem::path& folder, Clock::time_point now);

    std::string sign(const boost::json::object& claims) const;  // RS256, kid in the header
    std::string keySetJson() const;  // {"keys": [...]}: the public keys, with kid
    const std::string& signingKid() const { return keys_.front().key.kid; }

    struct Key {
        PublicKey key;  // holds the private key too
        std::optional<Clock::time_point> retired;
    };

  private:
    explicit ToolKeys(std::vector<Key> keys) : keys_(std::move(keys)) {}
    std::vector<Key> keys_;  // the signing key first
};

}  // namespace npserver::lti
