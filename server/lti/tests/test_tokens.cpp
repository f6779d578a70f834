// The tests' keys and tokens: OpenSSL's EVP calls and a base64url table written out here.
#include "test_tokens.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <boost/json/serialize.hpp>
#include <stdexcept>

namespace npserver::lti::testing {
namespace {

namespace json = boost::json;

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

void require(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

std::string bnParam(EVP_PKEY* key, const char* name) {
    BIGNUM* bn = nullptr;
    require(EVP_PKEY_get_bn_param(key, name, &bn) == 1, "get_bn_param");
    std::string bytes(static_cast<size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return encode64url(bytes);
}

std::string signingInput(const json::object& header, const json::object& claims) {
    return encode64url(json::serialize(header)) + "." + encode64url(json::serialize(claims));
}

std::string signedWith(const char* digest, const std::string& input, const TestKey& key) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t length = 0;
    const auto* data = reinterpret_cast<const unsigned char*>(input.data());
    require(EVP_DigestSignInit_ex(ctx.get(), nullptr, digest, nullptr, nullptr, key.pair.get(),
                                  nullptr) == 1,
            "DigestSignInit");
    require(EVP_DigestSign(ctx.get(), nullptr, &length, data, input.size()) == 1, "DigestSign");
    std::string signature(length, '\0');
    require(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                           data, input.size()) == 1,
            "DigestSign");
    signature.resize(length);
    return input + "." + encode64url(signature);
}

}  // namespace

std::string encode64url(std::string_view bytes) {
    std::string text;
    unsigned bits = 0;
    int held = 0;
    for (char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += alphabet[(bits >> held) & 63];
        }
    }
    if (held > 0) text += alphabet[(bits << (6 - held)) & 63];
    return text;
}

std::string decode64url(std::string_view text) {
    std::string bytes;
    unsigned bits = 0;
    int held = 0;
    for (char c : text) {
        bits = (bits << 6) | static_cast<unsigned>(alphabet.find(c));
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += static_cast<char>((bits >> held) & 255);
        }
    }
    return bytes;
}

TestKey makeTestKey(int bits) {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    require(ctx && EVP_PKEY_keygen_init(ctx.get()) == 1 &&
                EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) == 1 &&
                EVP_PKEY_generate(ctx.get(), &raw) == 1,
            "keygen");
    TestKey key;
    key.pair.reset(raw, EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    require(PEM_write_bio_PUBKEY(bio.get(), raw) == 1, "PEM_write_bio_PUBKEY");
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    key.publicPem.assign(data, static_cast<size_t>(length));
    key.n = bnParam(raw, OSSL_PKEY_PARAM_RSA_N);
    key.e = bnParam(raw, OSSL_PKEY_PARAM_RSA_E);
    return key;
}

PublicKey publicOf(const TestKey& key, std::string kid) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(key.publicPem.data(), static_cast<int>(key.publicPem.size())), BIO_free);
    EVP_PKEY* raw = PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr);
    require(raw != nullptr, "PEM_read_bio_PUBKEY");
    return PublicKey{std::move(kid), std::shared_ptr<EVP_PKEY>(raw, EVP_PKEY_free)};
}

json::object jwkOf(const TestKey& key, std::string_view kid) {
    return {{"kty", "RSA"}, {"kid", kid}, {"use", "sig"}, {"n", key.n}, {"e", key.e}};
}

std::string signedRs256(const json::object& header, const json::object& claims,
                        const TestKey& key) {
    return signedWith("SHA256", signingInput(header, claims), key);
}

std::string signedRawRs256(std::string_view headerText, std::string_view claimsText,
                           const TestKey& key) {
    return signedWith("SHA256", encode64url(headerText) + "." + encode64url(claimsText), key);
}

std::string signedRs512(const json::object& header, const json::object& claims,
                        const TestKey& key) {
    return signedWith("SHA512", signingInput(header, claims), key);
}

std::string signedHs256(const json::object& header, const json::object& claims,
                        std::string_view secret) {
    std::string input = signingInput(header, claims);
    unsigned char mac[EVP_MAX_MD_SIZE];
    size_t length = 0;
    require(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, secret.data(), secret.size(),
                      reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac,
                      sizeof mac, &length) != nullptr,
            "EVP_Q_mac");
    return input + "." + encode64url(std::string_view(reinterpret_cast<char*>(mac), length));
}

std::string unsignedToken(const json::object& header, const json::object& claims) {
    return signingInput(header, claims) + ".";
}

}  // namespace npserver::lti::testing
