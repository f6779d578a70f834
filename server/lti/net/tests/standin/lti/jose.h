// A stand-in of the few declarations of the LTI library's JOSE header that the network
// library uses, for building it and its tests before that library is in the tree. It is not
// used once the target npserver_lti exists.
#pragma once

#include <openssl/evp.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver::lti {

std::string base64url(std::string_view bytes);                    // no padding
std::optional<std::string> fromBase64url(std::string_view text);  // refuses padding/bad chars
struct PublicKey {
    std::string kid;
    std::shared_ptr<EVP_PKEY> key;
};
// A JWKS document's RSA signing keys (kty RSA, use absent or "sig", alg absent or RS256).
std::vector<PublicKey> readKeySet(std::string_view json, std::string& error);
std::string randomToken(std::size_t bytes = 32);  // base64url of getrandom bytes; empty on failure

}  // namespace npserver::lti
