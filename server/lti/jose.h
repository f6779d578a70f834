// JOSE for the LTI launch: base64url, the platforms' RSA key sets (JWKS) and RS256-signed
// tokens in the compact form, on OpenSSL's EVP interface and Boost.JSON.
#pragma once

#include <openssl/types.h>

#include <boost/json/object.hpp>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver::lti {

// The URL-safe alphabet without padding, as tokens and key sets carry bytes.
std::string base64url(std::string_view bytes);
// Only the canonical form: no padding, no '+', '/' or blanks, no length one past a multiple of
// four, no stray bits in the last character.
std::optional<std::string> fromBase64url(std::string_view text);

struct PublicKey {
    std::string kid;
    std::shared_ptr<EVP_PKEY> key;  // RSA, for RS256
};

// A JWKS document's RSA signing keys (kty RSA, use absent or "sig", alg absent or RS256); keys
// of other kinds are left out. error says why when none is left.
std::vector<PublicKey> readKeySet(std::string_view json, std::string& error);
// The public half of key as a JWK (kty, alg RS256, use sig, kid, n, e).
boost::json::object publicJwk(const PublicKey& key);

struct Jwt {
    boost::json::object header, claims;
};

// The header of a compact JWS, read without checking anything else (to learn kid and alg).
std::optional<boost::json::object> peekHeader(std::string_view token);
// The claims of a compact JWS, read without checking the signature (to find whose key signs it).
std::optional<boost::json::object> peekClaims(std::string_view token);

// RS256 only: alg must be exactly "RS256"; the signature checked with key; the parts decoded.
struct Verified {
    std::optional<Jwt> jwt;
    std::string error;  // a sentence about "The token"
    // What failed: the token's form, its algorithm, or its signature with this key.
    enum class Fault { None, Form, Algorithm, Signature } fault = Fault::None;
};
Verified verifyRs256(std::string_view token, const PublicKey& key);
// The same, with the errors' sentences about what, e.g. "The launch's token".
Verified verifyRs256(std::string_view token, const PublicKey& key, std::string_view what);

// The compact JWS of claims signed RS256 with the private key; header holds what else the
// header says beside alg (e.g. kid and typ). Empty when OpenSSL fails.
std::string signRs256(const boost::json::object& header, const boost::json::object& claims,
                      EVP_PKEY* privateKey);

// Text from a token or a file as a message shows it: in double quotes, at most 80 bytes, any
// control character, quote or backslash as '?'.
std::string quotedText(std::string_view text);

// base64url of getrandom bytes; empty on failure.
std::string randomToken(size_t bytes = 32);

}  // namespace npserver::lti
