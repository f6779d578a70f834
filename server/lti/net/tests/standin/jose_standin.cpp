// The stand-in's definitions: base64url by OpenSSL's base64, a key set by Boost.JSON and
// OpenSSL's key builder, random bytes from getrandom.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <sys/random.h>

#include <boost/json.hpp>

#include "lti/jose.h"

namespace npserver::lti {

std::string base64url(std::string_view bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::optional<std::string> fromBase64url(std::string_view text) {
    std::string padded;
    for (char c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
        else if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
        padded += c;
    }
    if (padded.size() % 4 == 1) return std::nullopt;
    const std::size_t pad = (4 - padded.size() % 4) % 4;
    padded.append(pad, '=');
    std::string bytes(padded.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(padded.data()),
                                       static_cast<int>(padded.size()));
    if (length < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length) - pad);
    return bytes;
}

namespace {

std::shared_ptr<EVP_PKEY> rsaKey(const std::string& n, const std::string& e) {
    auto number = [](const std::string& bytes) {
        return std::unique_ptr<BIGNUM, decltype(&BN_free)>(
            BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()), nullptr),
            BN_free);
    };
    auto modulus = number(n), exponent = number(e);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    if (!modulus || !exponent || !build ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, modulus.get()) ||
        !OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, exponent.get()))
        return nullptr;
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) <= 0 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

std::string text(const boost::json::object& object, std::string_view name) {
    const auto* value = object.if_contains(name);
    return value && value->is_string() ? std::string(value->as_string()) : std::string();
}

}  // namespace

std::vector<PublicKey> readKeySet(std::string_view json, std::string& error) {
    boost::system::error_code ec;
    const boost::json::value document = boost::json::parse(json, ec);
    const boost::json::value* keys =
        !ec && document.is_object() ? document.as_object().if_contains("keys") : nullptr;
    if (!keys || !keys->is_array()) {
        error = "The key set is not a JSON object with an array \"keys\".";
        return {};
    }
    std::vector<PublicKey> found;
    for (const auto& entry : keys->as_array()) {
        if (!entry.is_object()) continue;
        const auto& key = entry.as_object();
        const std::string use = text(key, "use"), alg = text(key, "alg");
        if (text(key, "kty") != "RSA" || (!use.empty() && use != "sig") ||
            (!alg.empty() && alg != "RS256"))
            continue;
        const auto n = fromBase64url(text(key, "n")), e = fromBase64url(text(key, "e"));
        if (!n || !e) continue;
        if (auto made = rsaKey(*n, *e)) found.push_back({text(key, "kid"), made});
    }
    if (found.empty()) error = "The key set holds no RSA key for RS256 signatures.";
    return found;
}

std::string randomToken(std::size_t bytes) {
    std::string random(bytes, '\0');
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = getrandom(random.data() + got, bytes - got, 0);
        if (n <= 0) return {};
        got += static_cast<std::size_t>(n);
    }
    return base64url(random);
}

}  // namespace npserver::lti
