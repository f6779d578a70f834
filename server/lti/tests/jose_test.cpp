// base64url's edge cases, key sets, and RS256 verification against tokens made by OpenSSL here.
#include "lti/jose.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <boost/json/serialize.hpp>
#include <set>

#include "test_tokens.h"

namespace npserver::lti {
namespace {

namespace json = boost::json;
using namespace testing;

TEST(Base64url, EncodesTheStandardVectorsInTheUrlAlphabetWithoutPadding) {
    struct Row {
        std::string bytes, text;
    } rows[] = {
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},       // "+/8=" in the standard alphabet
        {"\xff\xff\xfe", "___-"},  // "///+"
        {std::string("\0\0", 2), "AAA"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(base64url(row.bytes), row.text);
        EXPECT_EQ(fromBase64url(row.text), row.bytes) << row.text;
    }
}

TEST(Base64url, EveryByteAndLengthRoundTrips) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    for (size_t length = 0; length <= all.size(); ++length) {
        std::string bytes = all.substr(all.size() - length);
        std::string text = base64url(bytes);
        EXPECT_EQ(text, encode64url(bytes));
        EXPECT_EQ(fromBase64url(text), bytes) << length;
    }
}

TEST(Base64url, RefusesEverythingButTheCanonicalText) {
    const char* refused[] = {
        "Zg==",    // padding
        "Zm8=",    // padding
        "Zg=",     // padding, short
        "a+b/",    // the standard alphabet
        "Zm 9v",   // a blank inside
        "Zm9v\n",  // a line end
        " Zm9v",   // a leading blank
        "Z",       // a length one past a multiple of four
        "Zm9vY",   // the same, longer
        "Zh",      // stray low bits in the last character ("Zg" is the canonical form)
        "Zm9",     // stray low bits ("Zm8")
        "Zm9v%",   // not of the alphabet
        "Zm.v",    // a dot
    };
    for (const char* text : refused) EXPECT_EQ(fromBase64url(text), std::nullopt) << text;
    EXPECT_EQ(fromBase64url(std::string("Zm\0v", 4)), std::nullopt);
}

TEST(RandomToken, IsFreshBase64urlOfTheBytesAsked) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string token = randomToken();
        ASSERT_EQ(token.size(), 43u);
        ASSERT_EQ(fromBase64url(token).value_or("").size(), 32u);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 50u);
    EXPECT_EQ(randomToken(16).size(), 22u);
}

class Rs256 : public WithTwoKeys {
  protected:
    const json::object header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", "k1"}};
    const json::object claims{{"iss", "https://platform.example"}, {"sub", "s-1"}, {"n", 7}};
};

TEST_F(Rs256, AcceptsATokenSignedWithTheKeyAndGivesItsParts) {
    Verified verified =
        verifyRs256(signedRs256(header, claims, *platform), publicOf(*platform, "k1"));
    ASSERT_TRUE(verified.jwt) << verified.error;
    EXPECT_EQ(verified.jwt->header, header);
    EXPECT_EQ(verified.jwt->claims, claims);
    EXPECT_EQ(verified.error, "");
}

TEST_F(Rs256, RefusesEveryOtherAlgorithmAndEveryDamage) {
    const PublicKey key = publicOf(*platform, "k1");
    const std::string good = signedRs256(header, claims, *platform);
    const std::string goodHeader = good.substr(0, good.find('.'));
    const std::string goodSignature = good.substr(good.rfind('.') + 1);
    auto withAlg = [&](json::value alg) {
        json::object changed = header;
        changed["alg"] = alg;
        return changed;
    };
    json::object noAlg = header;
    noAlg.erase("alg");
    json::object critical = header;
    critical["crit"] = json::array{"exp"};
    json::object otherClaims = claims;
    otherClaims["sub"] = "s-2";
    const std::string tamperedClaims =
        goodHeader + "." + encode64url(json::serialize(otherClaims)) + "." + goodSignature;
    struct Row {
        const char* what;
        std::string token;
        Verified::Fault fault;
        std::vector<std::string> words;
    } rows[] = {
        {"another key",
         signedRs256(header, claims, *stranger),
         Verified::Fault::Signature,
         {"not signed with the key \"k1\"", "does not verify"}},
        {"claims changed", tamperedClaims, Verified::Fault::Signature, {"does not verify"}},
        {"alg none",
         unsignedToken(withAlg("none"), claims),
         Verified::Fault::Algorithm,
         {"not signed", "RS256 only"}},
        {"alg none with a signature",
         signedRs256(withAlg("none"), claims, *platform),
         Verified::Fault::Algorithm,
         {"not signed", "RS256 only"}},
        {"HS256 keyed with the public key",
         signedHs256(withAlg("HS256"), claims, platform->publicPem),
         Verified::Fault::Algorithm,
         {"signed with the algorithm HS256; this tool accepts RS256 only"}},
        {"RS512",
         signedRs512(withAlg("RS512"), claims, *platform),
         Verified::Fault::Algorithm,
         {"algorithm RS512", "RS256 only"}},
        {"rs256 in lower case",
         signedRs256(withAlg("rs256"), claims, *platform),
         Verified::Fault::Algorithm,
         {"algorithm rs256", "RS256 only"}},
        {"alg not a string",
         signedRs256(withAlg(256), claims, *platform),
         Verified::Fault::Algorithm,
         {"names no signing algorithm", "RS256 only"}},
        {"no alg",
         signedRs256(noAlg, claims, *platform),
         Verified::Fault::Algorithm,
         {"names no signing algorithm"}},
        {"crit", signedRs256(critical, claims, *platform), Verified::Fault::Form, {"crit"}},
        {"two parts", good.substr(0, good.rfind('.')), Verified::Fault::Form, {"three parts"}},
        {"four parts", good + ".x", Verified::Fault::Form, {"three parts"}},
        {"empty", "", Verified::Fault::Form, {"three parts"}},
        {"header padded",
         goodHeader + "=" + good.substr(goodHeader.size()),
         Verified::Fault::Form,
         {"header"}},
        {"header not an object",
         encode64url("[\"RS256\"]") + good.substr(goodHeader.size()),
         Verified::Fault::Form,
         {"header is not a JSON object"}},
        {"header not JSON",
         encode64url("{alg:RS256}") + good.substr(goodHeader.size()),
         Verified::Fault::Form,
         {"header is not a JSON object"}},
        {"signature empty",
         good.substr(0, good.rfind('.') + 1),
         Verified::Fault::Form,
         {"signature"}},
        {"signature in the standard alphabet",
         good.substr(0, good.rfind('.') + 1) + "ab+/",
         Verified::Fault::Form,
         {"signature is not base64url"}},
        {"claims not an object",
         signedRawRs256(json::serialize(header), "[1,2]", *platform),
         Verified::Fault::Form,
         {"claims are not a JSON object"}},
        {"claims not JSON",
         signedRawRs256(json::serialize(header), "{sub:1}", *platform),
         Verified::Fault::Form,
         {"claims are not a JSON object"}},
    };
    for (const Row& row : rows) {
        Verified verified = verifyRs256(row.token, key);
        EXPECT_FALSE(verified.jwt) << row.what;
        EXPECT_EQ(verified.fault, row.fault) << row.what << ": " << verified.error;
        EXPECT_TRUE(verified.error.starts_with("The token ")) << verified.error;
        for (const std::string& word : row.words)
            EXPECT_NE(verified.error.find(word), std::string::npos)
                << row.what << ": \"" << verified.error << "\" lacks \"" << word << "\"";
    }
}

TEST_F(Rs256, NamesWhatItChecksInItsSentences) {
    Verified verified = verifyRs256(signedHs256({{"alg", "HS256"}}, claims, platform->publicPem),
                                    publicOf(*platform, "k1"), "The launch's token");
    EXPECT_EQ(
        verified.error,
        "The launch's token is signed with the algorithm HS256; this tool accepts RS256 only.");
}

TEST_F(Rs256, PeeksAtHeaderAndClaimsWithoutChecking) {
    std::string token = signedRs256(header, claims, *stranger);
    EXPECT_EQ(peekHeader(token), header);
    EXPECT_EQ(peekClaims(token), claims);
    EXPECT_EQ(peekHeader("abc.def"), std::nullopt);
    EXPECT_EQ(peekHeader(encode64url("[]") + ".e30.sig"), std::nullopt);
}

TEST_F(Rs256, SignsWhatOpenSslVerifies) {
    std::string token = signRs256({{"kid", "k1"}}, claims, platform->pair.get());
    ASSERT_FALSE(token.empty());
    json::object expectedHeader{{"kid", "k1"}, {"alg", "RS256"}};
    EXPECT_EQ(peekHeader(token), expectedHeader);
    // The verifier here is OpenSSL with the PEM public key, not verifyRs256.
    PublicKey key = publicOf(*platform, "k1");
    std::string input = token.substr(0, token.rfind('.'));
    std::string signature = decode64url(token.substr(token.rfind('.') + 1));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    ASSERT_EQ(EVP_DigestVerifyInit_ex(ctx.get(), nullptr, "SHA256", nullptr, nullptr, key.key.get(),
                                      nullptr),
              1);
    EXPECT_EQ(EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                               signature.size(),
                               reinterpret_cast<const unsigned char*>(input.data()), input.size()),
              1);
}

TEST_F(Rs256, KeySetGivesTheRsaSigningKeysOnly) {
    json::object ecKey{
        {"kty", "EC"}, {"kid", "ec"}, {"crv", "P-256"}, {"x", "AAAA"}, {"y", "AAAA"}};
    json::object forEncryption = jwkOf(*stranger, "enc");
    forEncryption["use"] = "enc";
    json::object otherAlg = jwkOf(*stranger, "rs384");
    otherAlg["alg"] = "RS384";
    json::object plain = jwkOf(*stranger, "k2");
    plain.erase("use");
    json::object named = jwkOf(*platform, "k1");
    named["alg"] = "RS256";
    json::object set{{"keys", json::array{ecKey, forEncryption, otherAlg, named, plain, 7}}};
    std::string error;
    std::vector<PublicKey> keys = readKeySet(json::serialize(set), error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].kid, "k1");
    EXPECT_EQ(keys[1].kid, "k2");
    // The keys are the ones the set's n and e name: each verifies its own holder's tokens only.
    std::string token = signedRs256(header, claims, *platform);
    EXPECT_TRUE(verifyRs256(token, keys[0]).jwt);
    EXPECT_FALSE(verifyRs256(token, keys[1]).jwt);
    EXPECT_TRUE(verifyRs256(signedRs256(header, claims, *stranger), keys[1]).jwt);
}

TEST_F(Rs256, KeySetSaysWhyItHasNoKey) {
    TestKey small = makeTestKey(1024);
    json::object badModulus = jwkOf(*platform, "bad");
    badModulus["n"] = "Zg==";
    struct Row {
        std::string text;
        std::string words;
    } rows[] = {
        {"not json", "not a JSON object with an array \"keys\""},
        {"[]", "not a JSON object with an array \"keys\""},
        {R"({"keys": {}})", "not a JSON object with an array \"keys\""},
        {R"({"keys": []})", "holds no RSA key"},
        {json::serialize(json::object{{"keys", json::array{jwkOf(small, "small")}}}),
         "the key \"small\" is left out: its modulus has 1024 bits"},
        {json::serialize(json::object{{"keys", json::array{badModulus}}}),
         "the key \"bad\" is left out: its modulus (n) or exponent (e)"},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_TRUE(readKeySet(row.text, error).empty()) << row.text;
        EXPECT_NE(error.find(row.words), std::string::npos) << error;
    }
}

TEST_F(Rs256, PublicJwkCarriesTheKeysModulusAndExponent) {
    json::object jwk = publicJwk(publicOf(*platform, "k9"));
    EXPECT_EQ(jwk, (json::object{{"kty", "RSA"},
                                 {"alg", "RS256"},
                                 {"use", "sig"},
                                 {"kid", "k9"},
                                 {"n", platform->n},
                                 {"e", platform->e}}));
}

}  // namespace
}  // namespace npserver::lti
