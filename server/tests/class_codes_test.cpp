// Class codes: how a typed code is read, codes made for a class list and found again after a
// restart, revoked one by one or all at once by new ones, and kept only as keyed hashes.
#include "class_codes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <set>

namespace npserver {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ClassCode, TypedCodesAreReadWithoutCaseBlanksOrDashes) {
    struct Case {
        std::string typed, code;
    };
    const std::vector<Case> cases = {
        {"KXWR-TMPQ-HJ", "KXWRTMPQHJ"},
        {"kxwr tmpq hj", "KXWRTMPQHJ"},
        {" k-x-w-r-t-m-p-q-h-j ", "KXWRTMPQHJ"},
        {"KXWRTMPQH", ""},     // too short
        {"KXWRTMPQHJA", ""},   // too long
        {"KXWR-TMPQ-H1", ""},  // digits are never in a code
        {"KXWR-TMPQ-HO", ""},  // nor O, I or L, which read like them
        {"KXWR-TMPQ-HI", ""},
        {"KXWR-TMPQ-HL", ""},
        {"KXWR_TMPQ_HJ", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normaliseCode(c.typed), c.code) << c.typed;
    EXPECT_EQ(shownCode("KXWRTMPQHJ"), "KXWR-TMPQ-HJ");
    // Ten letters of the alphabet hold at least 40 random bits.
    EXPECT_GE(kCodeLetters * std::log2(static_cast<double>(kCodeAlphabet.size())), 40.0);
    for (char c : std::string("0O1IL"))
        EXPECT_EQ(kCodeAlphabet.find(c), std::string_view::npos) << c;
}

class ClassCodesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("npserver-codes-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ClassCodesTest, ACodeFindsItsStudentAndNoOtherTextDoes) {
    ClassCodes codes(dir_);
    ASSERT_EQ(codes.load(), "");
    EXPECT_TRUE(codes.empty());
    const std::vector<std::string> roster = {"Ann", "Bob", "Zo\u00EB \u00C5ngstr\u00F6m"};
    std::string error;
    const auto made = codes.make(roster, error);
    ASSERT_TRUE(made) << error;
    ASSERT_EQ(made->size(), 3u);
    std::set<std::string> distinct;
    for (size_t i = 0; i < made->size(); ++i) {
        const NewCode& c = (*made)[i];
        EXPECT_EQ(c.name, roster[i]);
        ASSERT_EQ(c.code.size(), 12u) << c.code;
        EXPECT_EQ(c.code[4], '-');
        EXPECT_EQ(c.code[9], '-');
        EXPECT_EQ(normaliseCode(c.code).size(), kCodeLetters) << c.code;
        distinct.insert(c.code);
        std::string lower = c.code;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        EXPECT_EQ(codes.find(lower), c.name);
        EXPECT_EQ(codes.find(normaliseCode(c.code)), c.name);
    }
    EXPECT_EQ(distinct.size(), 3u);
    EXPECT_FALSE(codes.find("Ann"));
    EXPECT_FALSE(codes.find(""));

    // The files: the key 32 bytes readable by the owner alone; the codes file names the
    // students but holds no code, in any spelling.
    struct stat st {};
    ASSERT_EQ(::stat((dir_ / kServerKeyName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    const std::string file = readAll(dir_ / kClassCodesName);
    EXPECT_NE(file.find("Ann"), std::string::npos);
    for (const NewCode& c : *made) {
        EXPECT_EQ(file.find(c.code), std::string::npos);
        EXPECT_EQ(file.find(normaliseCode(c.code)), std::string::npos);
    }

    // After a restart the codes are found as before.
    ClassCodes again(dir_);
    ASSERT_EQ(again.load(), "");
    for (const NewCode& c : *made) EXPECT_EQ(again.find(c.code), c.name);
}

TEST_F(ClassCodesTest, RevokingOneOrMakingAnewEndsTheOldCodes) {
    ClassCodes codes(dir_);
    std::string error;
    const auto first = codes.make({"Ann", "Bob"}, error);
    ASSERT_TRUE(first) << error;
    const std::string key = readAll(dir_ / kServerKeyName);
    ASSERT_EQ(codes.revoke("Ann"), "");
    EXPECT_FALSE(codes.find((*first)[0].code));
    EXPECT_EQ(codes.find((*first)[1].code), "Bob");
    EXPECT_EQ(codes.names(), std::vector<std::string>{"Bob"});
    ClassCodes reread(dir_);
    ASSERT_EQ(reread.load(), "");
    EXPECT_FALSE(reread.find((*first)[0].code));

    const auto second = codes.make({"Ann", "Bob"}, error);
    ASSERT_TRUE(second) << error;
    for (const NewCode& c : *first) EXPECT_FALSE(codes.find(c.code)) << c.code;
    for (const NewCode& c : *second) EXPECT_EQ(codes.find(c.code), c.name);
    // The key stays: replacing it would change every hash.
    EXPECT_EQ(readAll(dir_ / kServerKeyName), key);
}

TEST_F(ClassCodesTest, TheCsvIsUtf8WithAByteOrderMark) {
    const std::vector<NewCode> codes = {
        {"Ann", "KXWR-TMPQ-HJ"}, {"Lee, Bo \"B\"", "AAAA-BBBB-CC"}, {"Zo\u00EB", "CCCC-DDDD-EE"}};
    EXPECT_EQ(codesCsv(codes),
              "\xEF\xBB\xBFname,code\r\nAnn,KXWR-TMPQ-HJ\r\n\"Lee, Bo \"\"B\"\"\",AAAA-BBBB-CC\r\n"
              "Zo\u00EB,CCCC-DDDD-EE\r\n");
}

}  // namespace
}  // namespace npserver
