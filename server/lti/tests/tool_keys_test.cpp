// The tool's keys: made once with the modes they need, kept across starts, rolled over with
// the old key kept a day, and signatures checked by the openssl command as well.
#include "lti/tool_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/json/parse.hpp>
#include <fstream>
#include <sstream>

#include "test_tokens.h"

namespace npserver::lti {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using Clock = ToolKeys::Clock;

class ToolKeysTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char folder[] = "/tmp/npserver-lti-keys-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        data = folder;
        keys = data / ".lti-keys";
    }
    void TearDown() override { fs::remove_all(data); }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(keys))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static mode_t modeOf(const fs::path& path) {
        struct stat info;
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
        return info.st_mode & 07777;
    }
    static std::vector<std::string> kidsOf(const ToolKeys& toolKeys) {
        std::string error;
        std::vector<std::string> kids;
        for (const PublicKey& key : readKeySet(toolKeys.keySetJson(), error))
            kids.push_back(key.kid);
        return kids;
    }
    // The kid as the folder's layout defines it, worked out here from the PEM file.
    static std::string kidOfFile(const fs::path& pem) {
        FILE* file = fopen(pem.c_str(), "r");
        EVP_PKEY* key = file ? PEM_read_PrivateKey(file, nullptr, nullptr, nullptr) : nullptr;
        if (file) fclose(file);
        unsigned char* der = nullptr;
        int length = key ? i2d_PUBKEY(key, &der) : 0;
        unsigned char digest[32];
        unsigned int size = 0;
        EVP_Digest(der, static_cast<size_t>(length), digest, &size, EVP_sha256(), nullptr);
        OPENSSL_free(der);
        EVP_PKEY_free(key);
        return testing::encode64url(std::string_view(reinterpret_cast<char*>(digest), 16));
    }

    fs::path data, keys;
    const Clock::time_point t0 = Clock::time_point(1798000000s);
};

TEST_F(ToolKeysTest, TheFirstStartMakesOneKeyClosedToOthers) {
    std::string error;
    std::optional<ToolKeys> opened = ToolKeys::open(keys, error, t0);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(modeOf(keys), 0700u);
    const std::string kid = opened->signingKid();
    EXPECT_EQ(files(), (std::vector<std::string>{"key-" + kid + ".pem"}));
    EXPECT_EQ(modeOf(keys / ("key-" + kid + ".pem")), 0600u);
    EXPECT_EQ(kid, kidOfFile(keys / ("key-" + kid + ".pem")));
    EXPECT_EQ(kidsOf(*opened), (std::vector<std::string>{kid}));

    // The next start finds the same key and makes none.
    std::optional<ToolKeys> again = ToolKeys::open(keys, error, t0 + 1h);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->signingKid(), kid);
    EXPECT_EQ(again->keySetJson(), opened->keySetJson());
    EXPECT_EQ(files().size(), 1u);
}

TEST_F(ToolKeysTest, KeySetIsTheJwksOfThePublicKeys) {
    std::string error;
    std::optional<ToolKeys> opened = ToolKeys::open(keys, error, t0);
    ASSERT_TRUE(opened) << error;
    json::value set = json::parse(opened->keySetJson());
    const json::array& entries = set.at("keys").as_array();
    ASSERT_EQ(entries.size(), 1u);
    const json::object& jwk = entries[0].as_object();
    EXPECT_EQ(jwk.at("kty"), "RSA");
    EXPECT_EQ(jwk.at("alg"), "RS256");
    EXPECT_EQ(jwk.at("use"), "sig");
    EXPECT_EQ(jwk.at("kid").as_string(), opened->signingKid());
    EXPECT_EQ(jwk.at("e"), "AQAB");
    EXPECT_EQ(testing::decode64url(jwk.at("n").as_string()).size(), 256u);  // 2048 bits
    EXPECT_FALSE(jwk.contains("d"));                                        // nothing private
    EXPECT_EQ(jwk.size(), 6u);
}

TEST_F(ToolKeysTest, ANewKeySignsAndTheOldStaysInTheSetForADay) {
    std::string error;
    const std::string first = ToolKeys::open(keys, error, t0)->signingKid();
    ASSERT_EQ(ToolKeys::addKey(keys, t0 + 1h), "");
    std::optional<ToolKeys> rolled = ToolKeys::open(keys, error, t0 + 1h);
    ASSERT_TRUE(rolled) << error;
    const std::string second = rolled->signingKid();
    EXPECT_NE(second, first);
    EXPECT_EQ(kidsOf(*rolled), (std::vector<std::string>{second, first}));
    std::vector<std::string> expected{"key-" + first + ".pem", "key-" + first + ".retired",
                                      "key-" + second + ".pem"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files(), expected);
    EXPECT_EQ(modeOf(keys / ("key-" + second + ".pem")), 0600u);

    // A day after it was retired the old key is still in the set; a moment later it is gone.
    std::optional<ToolKeys> dayLater = ToolKeys::open(keys, error, t0 + 1h + 24h);
    ASSERT_TRUE(dayLater) << error;
    EXPECT_EQ(kidsOf(*dayLater), (std::vector<std::string>{second, first}));
    std::optional<ToolKeys> after = ToolKeys::open(keys, error, t0 + 1h + 24h + 1s);
    ASSERT_TRUE(after) << error;
    EXPECT_EQ(kidsOf(*after), (std::vector<std::string>{second}));
    EXPECT_EQ(files(), (std::vector<std::string>{"key-" + second + ".pem"}));

    // Retired at 30 h and 31 h: at 54 h 30 min only the first of them is past its day.
    ASSERT_EQ(ToolKeys::addKey(keys, t0 + 30h), "");
    const std::string third = ToolKeys::open(keys, error, t0 + 30h)->signingKid();
    ASSERT_EQ(ToolKeys::addKey(keys, t0 + 31h), "");
    std::optional<ToolKeys> twice = ToolKeys::open(keys, error, t0 + 31h);
    ASSERT_TRUE(twice) << error;
    EXPECT_EQ(kidsOf(*twice).size(), 3u);
    EXPECT_EQ(kidsOf(*twice).front(), twice->signingKid());
    ASSERT_EQ(ToolKeys::addKey(keys, t0 + 54h + 30min), "");
    std::vector<std::string> kids = kidsOf(*ToolKeys::open(keys, error, t0 + 54h + 30min));
    ASSERT_EQ(kids.size(), 3u);
    EXPECT_EQ(std::count(kids.begin(), kids.end(), second), 0);
    EXPECT_EQ(std::count(kids.begin(), kids.end(), third), 1);
    EXPECT_EQ(std::count(kids.begin(), kids.end(), twice->signingKid()), 1);
}

TEST_F(ToolKeysTest, NewLtiKeyBeforeAnyStartMakesTheFirstKey) {
    ASSERT_EQ(ToolKeys::addKey(keys, t0), "");
    std::string error;
    std::optional<ToolKeys> opened = ToolKeys::open(keys, error, t0);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(kidsOf(*opened).size(), 1u);
}

TEST_F(ToolKeysTest, ASignatureVerifiesHereAndWithTheOpensslCommand) {
    std::string error;
    std::optional<ToolKeys> opened = ToolKeys::open(keys, error, t0);
    ASSERT_TRUE(opened) << error;
    json::object claims{
        {"iss", "tool-1"}, {"sub", "tool-1"}, {"aud", "https://lms/token"}, {"jti", "j-1"}};
    std::string token = opened->sign(claims);
    std::optional<json::object> header = peekHeader(token);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->at("alg"), "RS256");
    EXPECT_EQ(header->at("kid").as_string(), opened->signingKid());

    std::vector<PublicKey> set = readKeySet(opened->keySetJson(), error);
    ASSERT_EQ(set.size(), 1u) << error;
    Verified verified = verifyRs256(token, set[0]);
    ASSERT_TRUE(verified.jwt) << verified.error;
    EXPECT_EQ(verified.jwt->claims, claims);

#ifdef NPSERVER_OPENSSL
    const std::string openssl = NPSERVER_OPENSSL;
    const fs::path pem = keys / ("key-" + opened->signingKid() + ".pem");
    const fs::path publicPem = data / "public.pem", input = data / "input",
                   signature = data / "sig";
    ASSERT_EQ(std::system((openssl + " pkey -in '" + pem.string() + "' -pubout -out '" +
                           publicPem.string() + "'")
                              .c_str()),
              0);
    std::ofstream(input, std::ios::binary) << token.substr(0, token.rfind('.'));
    std::ofstream(signature, std::ios::binary)
        << testing::decode64url(token.substr(token.rfind('.') + 1));
    auto verify = [&](const fs::path& signedText) {
        std::string command = openssl + " dgst -sha256 -verify '" + publicPem.string() +
                              "' -signature '" + signature.string() + "' '" + signedText.string() +
                              "' >/dev/null 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(verify(input), 0);
    const fs::path changed = data / "changed";
    std::ofstream(changed, std::ios::binary) << token.substr(0, token.rfind('.')) << "x";
    EXPECT_NE(verify(changed), 0);
#else
    GTEST_SKIP() << "no openssl command to check the signature with";
#endif
}

TEST_F(ToolKeysTest, RefusesAFolderOrKeyFilesOthersCouldReachOrReplace) {
    std::string error;
    ASSERT_TRUE(ToolKeys::open(keys, error, t0)) << error;
    const fs::path pem = keys / files().front();

    ASSERT_EQ(chmod(pem.c_str(), 0644), 0);
    EXPECT_FALSE(ToolKeys::open(keys, error, t0));
    EXPECT_EQ(error, pem.string() +
                         ": is open to other users than the server's; the tool's private keys "
                         "must be mode 0600 (chmod 600, or remove the file and run with "
                         "--new-lti-key).");
    EXPECT_NE(ToolKeys::addKey(keys, t0), "");
    ASSERT_EQ(chmod(pem.c_str(), 0600), 0);

    // A key file that is a link to a key elsewhere.
    const fs::path elsewhere = data / "elsewhere.pem";
    fs::rename(pem, elsewhere);
    fs::create_symlink(elsewhere, pem);
    EXPECT_FALSE(ToolKeys::open(keys, error, t0));
    EXPECT_EQ(error, pem.string() + ": is a symbolic link, not a key file.");
    fs::remove(pem);
    fs::rename(elsewhere, pem);

    // The folder itself a link.
    const fs::path real = data / "real-keys";
    fs::rename(keys, real);
    fs::create_directory_symlink(real, keys);
    EXPECT_FALSE(ToolKeys::open(keys, error, t0));
    EXPECT_EQ(error, keys.string() +
                         ": is a symbolic link; the tool's keys must be kept in a folder of their "
                         "own.");
}

TEST_F(ToolKeysTest, RefusesAKeyFileThatIsNotItsKey) {
    std::string error;
    ASSERT_TRUE(ToolKeys::open(keys, error, t0)) << error;
    const fs::path pem = keys / files().front();
    fs::rename(pem, keys / "key-AAAAAAAAAAAAAAAAAAAAAA.pem");
    EXPECT_FALSE(ToolKeys::open(keys, error, t0));
    EXPECT_NE(error.find("holds another key than its name says"), std::string::npos) << error;
    std::ofstream(keys / "key-AAAAAAAAAAAAAAAAAAAAAA.pem", std::ios::trunc) << "not a key\n";
    EXPECT_FALSE(ToolKeys::open(keys, error, t0));
    EXPECT_NE(error.find("is not an RSA private key"), std::string::npos) << error;
}

TEST_F(ToolKeysTest, AFolderLeftWithoutASigningKeyGetsOneAndTwoAreAnError) {
    std::string error;
    const std::string first = ToolKeys::open(keys, error, t0)->signingKid();
    // As if the server stopped between retiring the old key and writing the new one.
    std::ofstream(keys / ("key-" + first + ".retired")) << 1798000000 + 60 << "\n";
    std::optional<ToolKeys> opened = ToolKeys::open(keys, error, t0 + 2min);
    ASSERT_TRUE(opened) << error;
    EXPECT_NE(opened->signingKid(), first);
    EXPECT_EQ(kidsOf(*opened).size(), 2u);
    // A second key without its retired mark: which one signs is not for the server to guess.
    fs::remove(keys / ("key-" + first + ".retired"));
    EXPECT_FALSE(ToolKeys::open(keys, error, t0 + 3min));
    EXPECT_NE(error.find("several keys that are not retired"), std::string::npos) << error;
    EXPECT_NE(error.find("--new-lti-key"), std::string::npos) << error;
    ASSERT_EQ(ToolKeys::addKey(keys, t0 + 3min), "");
    opened = ToolKeys::open(keys, error, t0 + 3min);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(kidsOf(*opened).size(), 3u);
}

}  // namespace
}  // namespace npserver::lti
