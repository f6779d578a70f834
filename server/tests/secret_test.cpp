// The instructor's secret and its hash file: only the secret matches its hash, the file is
// the owner's alone and holds no secret, and a file that is a link is not read.
#include "secret.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace npserver {
namespace {

namespace fs = std::filesystem;

class SecretFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("npserver-secret-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST(Secret, OnlyTheSecretMatchesItsHash) {
    const std::string secret = newInstructorSecret();
    ASSERT_EQ(secret.size(), 32u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(newInstructorSecret(), secret);

    const std::string hash = hashSecret(secret);
    ASSERT_EQ(hash.rfind("$y$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(secret), std::string::npos);
    // A fresh salt each time: the same secret never gives the same hash.
    const std::string again = hashSecret(secret);
    EXPECT_NE(again, hash);

    EXPECT_TRUE(secretMatches(secret, hash));
    EXPECT_TRUE(secretMatches(secret, again));
    EXPECT_TRUE(secretMatches("  " + secret + "\r\n", hash));
    std::string oneOff = secret;
    oneOff[31] = oneOff[31] == '0' ? '1' : '0';
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& wrong :
         {std::string(), oneOff, secret.substr(0, 31), secret + "0", secret + std::string(1, '\0'),
          secret + std::string(1, '\0') + "x", std::string(1, '\0') + secret, hash,
          std::string(10000, 'a')})
        EXPECT_FALSE(secretMatches(wrong, hash)) << wrong.size();
    if (upper != secret) {
        EXPECT_FALSE(secretMatches(upper, hash));
    }
    // A hash that is no hash matches nothing, the empty text included.
    for (const std::string& bad : {std::string(), std::string("*0"), std::string("x"), secret})
        EXPECT_FALSE(secretMatches(secret, bad)) << bad;
}

TEST_F(SecretFiles, TheHashFileIsTheOwnersAloneAndReplacedWhole) {
    const std::string file = (dir_ / ".instructor-hash").string();
    const mode_t before = ::umask(0);  // even so, the file is the owner's alone
    const std::string first = hashSecret("first");
    const std::string stored = storeHash(file, first);
    ::umask(before);
    ASSERT_EQ(stored, "");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readHash(file), first);

    const std::string second = hashSecret("second");
    ASSERT_EQ(storeHash(file, second), "");
    EXPECT_EQ(readHash(file), second);
    // Nothing of the writing is left beside it.
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir_)) files += e.path() == file ? 0 : 1;
    EXPECT_EQ(files, 0u);
}

TEST_F(SecretFiles, AHashFileThatIsNotAPlainHashIsNotRead) {
    const std::string hash = hashSecret("s");
    const fs::path real = dir_ / "real";
    ASSERT_EQ(storeHash(real.string(), hash), "");
    fs::create_symlink(real, dir_ / "link");
    fs::create_directory(dir_ / "folder");
    std::ofstream(dir_ / "two-lines") << hash << "\n" << hash << "\n";
    std::ofstream(dir_ / "not-a-hash") << "secret\n";
    std::ofstream(dir_ / "empty") << "";
    std::ofstream(dir_ / "large") << "$" << std::string(5000, 'y') << "\n";
    EXPECT_EQ(readHash(real.string()), hash);
    for (const char* name : {"link", "folder", "two-lines", "not-a-hash", "empty", "large", "none"})
        EXPECT_FALSE(readHash((dir_ / name).string())) << name;
}

TEST_F(SecretFiles, AHashIsNeverWrittenThroughALink) {
    const fs::path target = dir_ / "target";
    std::ofstream(target) << "kept\n";
    const std::string file = (dir_ / ".instructor-hash").string();
    // A link where the file goes is replaced by the file, never written through.
    fs::create_symlink(target, file);
    ASSERT_EQ(storeHash(file, hashSecret("s")), "");
    EXPECT_FALSE(fs::is_symlink(file));
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "kept");
    // A folder that cannot be written to is an error named with its file.
    EXPECT_NE(storeHash((dir_ / "no-such-folder" / "h").string(), "x").find("no-such-folder"),
              std::string::npos);
}

}  // namespace
}  // namespace npserver
