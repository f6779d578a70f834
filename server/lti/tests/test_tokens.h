// Keys and tokens for the LTI tests, made with OpenSSL directly and a base64url of the tests'
// own, so that what the library verifies was not made by the library.
#pragma once

#include <gtest/gtest.h>
#include <openssl/types.h>

#include <boost/json/object.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "lti/jose.h"

namespace npserver::lti::testing {

// base64url without padding, written out here (RFC 4648's table).
std::string encode64url(std::string_view bytes);
std::string decode64url(std::string_view text);  // of well-formed text only

struct TestKey {
    std::shared_ptr<EVP_PKEY> pair;  // private and public
    std::string publicPem;           // SubjectPublicKeyInfo PEM
    std::string n, e;                // base64url of the modulus and exponent
};
// A fresh RSA key pair of bits.
TestKey makeTestKey(int bits = 2048);
// The public half alone, as a verifier gets it, with kid.
PublicKey publicOf(const TestKey& key, std::string kid);
// A JWK of the public half.
boost::json::object jwkOf(const TestKey& key, std::string_view kid);

// A test suite with two key pairs made once for all its tests (making one takes a while): the
// platform's, and a stranger's that no platform holds.
class WithTwoKeys : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        platform = new TestKey(makeTestKey());
        stranger = new TestKey(makeTestKey());
    }
    static void TearDownTestSuite() {
        delete platform;
        delete stranger;
    }
    static inline TestKey* platform = nullptr;
    static inline TestKey* stranger = nullptr;
};

// A compact JWS of header and claims, as given (alg is not added).
std::string signedRs256(const boost::json::object& header, const boost::json::object& claims,
                        const TestKey& key);
// The same over texts that need not be JSON objects.
std::string signedRawRs256(std::string_view headerText, std::string_view claimsText,
                           const TestKey& key);
// Signed with SHA-512 (for a header saying RS512).
std::string signedRs512(const boost::json::object& header, const boost::json::object& claims,
                        const TestKey& key);
// An HMAC-SHA256 signature with secret as its key.
std::string signedHs256(const boost::json::object& header, const boost::json::object& claims,
                        std::string_view secret);
// No signature at all: "header.claims.".
std::string unsignedToken(const boost::json::object& header, const boost::json::object& claims);

}  // namespace npserver::lti::testing
