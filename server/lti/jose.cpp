// base64url, JWKS and RS256 on OpenSSL's EVP interface; every JSON text read by Boost.JSON.
#include "lti/jose.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <sys/random.h>

#include <array>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>
#include <cerrno>
#include <climits>

namespace npserver::lti {
namespace {

namespace json = boost::json;

// RSA moduli shorter than this are refused: 2048 bits is the least the platforms use.
constexpr int minimumRsaBits = 2048;

struct FreeBn {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, FreeBn>;

struct FreeMdCtx {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, FreeMdCtx>;

struct FreePkeyCtx {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, FreePkeyCtx>;

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

bool isBase64urlChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// The three parts of a compact JWS, or none when there are not exactly three.
std::optional<std::array<std::string_view, 3>> splitCompact(std::string_view token) {
    size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = token.find('.', first + 1);
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos)
        return std::nullopt;
    return std::array<std::string_view, 3>{token.substr(0, first),
                                           token.substr(first + 1, second - first - 1),
                                           token.substr(second + 1)};
}

std::optional<json::object> objectFromBase64url(std::string_view part) {
    std::optional<std::string> text = fromBase64url(part);
    if (!text) return std::nullopt;
    boost::system::error_code ec;
    json::value value = json::parse(*text, ec);
    if (ec || !value.is_object()) return std::nullopt;
    return std::move(value.as_object());
}

Bn bnFromBase64url(const json::object& jwk, std::string_view name) {
    const json::value* field = jwk.if_contains(name);
    if (!field || !field->is_string()) return nullptr;
    std::optional<std::string> bytes = fromBase64url(field->get_string());
    if (!bytes || bytes->empty() || bytes->size() > INT_MAX) return nullptr;
    return Bn(BN_bin2bn(bytesOf(*bytes), static_cast<int>(bytes->size()), nullptr));
}

std::string base64urlOfBn(EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
    Bn bn(raw);
    std::string bytes(static_cast<size_t>(BN_num_bytes(bn.get())), '\0');
    BN_bn2bin(bn.get(), reinterpret_cast<unsigned char*>(bytes.data()));
    return base64url(bytes);
}

// An RSA public key from n and e, or none with why.
std::shared_ptr<EVP_PKEY> rsaFromJwk(const json::object& jwk, std::string& why) {
    Bn n = bnFromBase64url(jwk, "n"), e = bnFromBase64url(jwk, "e");
    if (!n || !e) {
        why = "its modulus (n) or exponent (e) is missing or not base64url";
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> build(OSSL_PARAM_BLD_new(),
                                                                          OSSL_PARAM_BLD_free);
    if (!build || OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1) {
        why = "OpenSSL could not take it";
        return nullptr;
    }
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
        OSSL_PARAM_BLD_to_param(build.get()), OSSL_PARAM_free);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
        why = "OpenSSL could not take it";
        return nullptr;
    }
    std::shared_ptr<EVP_PKEY> key(raw, EVP_PKEY_free);
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1) {
        why = "it is not a valid RSA public key";
        return nullptr;
    }
    if (EVP_PKEY_get_bits(key.get()) < minimumRsaBits) {
        why = "its modulus has " + std::to_string(EVP_PKEY_get_bits(key.get())) +
              " bits; this tool needs at least 2048";
        return nullptr;
    }
    return key;
}

std::string_view stringField(const json::object& object, std::string_view name) {
    const json::value* field = object.if_contains(name);
    return field && field->is_string() ? std::string_view(field->get_string()) : "";
}

// An algorithm's name as a message shows it: bare when it looks like one (HS256), else quoted.
std::string algorithmName(std::string_view alg) {
    bool plain = !alg.empty() && alg.size() <= 16;
    for (char c : alg)
        plain =
            plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
    return plain ? std::string(alg) : quotedText(alg);
}

}  // namespace

std::string base64url(std::string_view bytes) {
    if (bytes.size() > INT_MAX / 4 * 3) return {};
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytesOf(bytes),
                                 static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::string> fromBase64url(std::string_view text) {
    if (text.size() % 4 == 1 || text.size() > INT_MAX / 2) return std::nullopt;
    std::string standard(text);
    for (char& c : standard) {
        if (!isBase64urlChar(c)) return std::nullopt;
        if (c == '-') c = '+';
        if (c == '_') c = '/';
    }
    size_t padding = (4 - standard.size() % 4) % 4;
    standard.append(padding, '=');
    std::string bytes(standard.size() / 4 * 3, '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()), bytesOf(standard),
                                 static_cast<int>(standard.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts the padding's places as zero bytes.
    bytes.resize(static_cast<size_t>(length) - padding);
    // A last character with stray low bits decodes too; only the canonical text is taken.
    if (base64url(bytes) != text) return std::nullopt;
    return bytes;
}

std::vector<PublicKey> readKeySet(std::string_view text, std::string& error) {
    error.clear();
    boost::system::error_code ec;
    json::value document = json::parse(text, ec);
    const json::value* keys = nullptr;
    if (!ec && document.is_object()) keys = document.as_object().if_contains("keys");
    if (!keys || !keys->is_array()) {
        error = "The key set is not a JSON object with an array \"keys\".";
        return {};
    }
    std::vector<PublicKey> found;
    std::string skipped;
    for (const json::value& entry : keys->get_array()) {
        if (!entry.is_object()) continue;
        const json::object& jwk = entry.get_object();
        if (stringField(jwk, "kty") != "RSA") continue;
        const json::value* use = jwk.if_contains("use");
        const json::value* alg = jwk.if_contains("alg");
        if (use && !(use->is_string() && use->get_string() == "sig")) continue;
        if (alg && !(alg->is_string() && alg->get_string() == "RS256")) continue;
        std::string why;
        std::shared_ptr<EVP_PKEY> key = rsaFromJwk(jwk, why);
        if (!key) {
            if (skipped.empty())
                skipped = "the key " + quotedText(stringField(jwk, "kid")) + " is left out: " + why;
            continue;
        }
        found.push_back({std::string(stringField(jwk, "kid")), std::move(key)});
    }
    if (found.empty())
        error = skipped.empty()
                    ? "The key set holds no RSA key for RS256 signatures."
                    : "The key set holds no usable RSA key for RS256 signatures (" + skipped + ").";
    return found;
}

json::object publicJwk(const PublicKey& key) {
    return {{"kty", "RSA"},
            {"alg", "RS256"},
            {"use", "sig"},
            {"kid", key.kid},
            {"n", base64urlOfBn(key.key.get(), OSSL_PKEY_PARAM_RSA_N)},
            {"e", base64urlOfBn(key.key.get(), OSSL_PKEY_PARAM_RSA_E)}};
}

std::optional<json::object> peekHeader(std::string_view token) {
    auto parts = splitCompact(token);
    if (!parts) return std::nullopt;
    return objectFromBase64url((*parts)[0]);
}

std::optional<json::object> peekClaims(std::string_view token) {
    auto parts = splitCompact(token);
    if (!parts) return std::nullopt;
    return objectFromBase64url((*parts)[1]);
}

Verified verifyRs256(std::string_view token, const PublicKey& key) {
    return verifyRs256(token, key, "The token");
}

Verified verifyRs256(std::string_view token, const PublicKey& key, std::string_view what) {
    using Fault = Verified::Fault;
    const std::string name(what);
    auto refuse = [](Fault fault, std::string error) {
        return Verified{std::nullopt, std::move(error), fault};
    };
    auto parts = splitCompact(token);
    if (!parts)
        return refuse(Fault::Form,
                      name +
                          " is not a signed token in the compact form (three parts joined by "
                          "dots).");
    std::optional<json::object> header = objectFromBase64url((*parts)[0]);
    if (!header)
        return refuse(Fault::Form,
                      name + " is malformed: its header is not a JSON object in base64url.");
    const json::value* alg = header->if_contains("alg");
    if (!alg || !alg->is_string())
        return refuse(Fault::Algorithm,
                      name + " names no signing algorithm (alg); this tool accepts RS256 only.");
    if (alg->get_string() != "RS256") {
        if (alg->get_string() == "none")
            return refuse(Fault::Algorithm,
                          name + " is not signed (algorithm none); this tool accepts RS256 only.");
        return refuse(Fault::Algorithm, name + " is signed with the algorithm " +
                                            algorithmName(alg->get_string()) +
                                            "; this tool accepts RS256 only.");
    }
    if (header->contains("crit"))
        return refuse(Fault::Form, name +
                                       " names header parameters that must be understood "
                                       "(crit); this tool understands none.");
    std::optional<std::string> signature = fromBase64url((*parts)[2]);
    if (!signature || signature->empty())
        return refuse(Fault::Form, name + " is malformed: its signature is not base64url.");
    if (!key.key || EVP_PKEY_is_a(key.key.get(), "RSA") != 1)
        return refuse(Fault::Signature, name + " cannot be checked: the key " +
                                            quotedText(key.kid) + " is not an RSA key.");
    std::string_view signedPart = token.substr(0, (*parts)[0].size() + 1 + (*parts)[1].size());
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx ||
        EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.key.get(),
                                nullptr) != 1 ||
        EVP_DigestVerify(ctx.get(), bytesOf(*signature), signature->size(), bytesOf(signedPart),
                         signedPart.size()) != 1)
        return refuse(Fault::Signature, name + " was not signed with the key " +
                                            quotedText(key.kid) +
                                            ": its signature does not verify.");
    std::optional<json::object> claims = objectFromBase64url((*parts)[1]);
    if (!claims)
        return refuse(Fault::Form,
                      name + " is malformed: its claims are not a JSON object in base64url.");
    return Verified{Jwt{std::move(*header), std::move(*claims)}, {}, Fault::None};
}

std::string signRs256(const json::object& header, const json::object& claims,
                      EVP_PKEY* privateKey) {
    json::object fullHeader = header;
    fullHeader["alg"] = "RS256";
    std::string signedPart =
        base64url(json::serialize(fullHeader)) + "." + base64url(json::serialize(claims));
    MdCtx ctx(EVP_MD_CTX_new());
    size_t length = 0;
    if (!ctx || !privateKey ||
        EVP_DigestSignInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, privateKey,
                              nullptr) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, bytesOf(signedPart), signedPart.size()) != 1)
        return {};
    std::string signature(length, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       bytesOf(signedPart), signedPart.size()) != 1)
        return {};
    signature.resize(length);
    return signedPart + "." + base64url(signature);
}

std::string quotedText(std::string_view text) {
    constexpr size_t most = 80;
    bool cut = text.size() > most;
    if (cut) {
        size_t end = most;
        // Not in the middle of a UTF-8 sequence.
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    std::string shown = "\"";
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        shown += byte < 0x20 || byte == 0x7F || c == '"' || c == '\\' ? '?' : c;
    }
    return shown + (cut ? "...\"" : "\"");
}

std::string randomToken(size_t bytes) {
    std::string random(bytes, '\0');
    size_t filled = 0;
    while (filled < bytes) {
        ssize_t got = getrandom(random.data() + filled, bytes - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return {};
        }
        filled += static_cast<size_t>(got);
    }
    return base64url(random);
}

}  // namespace npserver::lti
