// The display type the server keeps for a student: which records hold one, keeping it after
// a program's end, and putting it back only into an NP-DATA that holds nothing.
#include "display_type.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "console/datafolder.h"

namespace npserver {
namespace {

namespace fs = std::filesystem;

const char* const kConlabRecord = "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n";

TEST(DisplayTypeRecord, OnlyAFirstValueOf0Or1IsADisplayType) {
    struct Case {
        std::string text;
        std::optional<int> type;
        bool blank;
    };
    const std::vector<Case> cases = {
        {"1\r\n", 1, false},
        {"0\r\n", 0, false},
        {kConlabRecord, 1, false},
        {"0,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n", 0, false},
        {"2\r\n", std::nullopt, false},
        {"1.5\r\n", std::nullopt, false},
        {"COLOUR\r\n", std::nullopt, false},
        {std::string("\x00\xff\x01", 3), std::nullopt, false},
        {"", std::nullopt, true},
        {"\r\n", std::nullopt, true},
        {"  \t \r\n\n", std::nullopt, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recordDisplayType(c.text), c.type) << '"' << c.text << '"';
        EXPECT_EQ(isBlankRecord(c.text), c.blank) << '"' << c.text << '"';
    }
}

class DisplayTypeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("npserver-display-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // NP-DATA's text; nullopt: no such file.
    void setRecord(const std::optional<std::string>& text) {
        fs::remove(record());
        if (text) std::ofstream(record(), std::ios::binary) << *text;
    }
    std::optional<std::string> recordNow() const {
        if (!fs::exists(record())) return {};
        std::ifstream in(record(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path record() const { return folder_ / std::string(console::datafolder::kRecordFile); }
    fs::path kept() const { return folder_ / std::string(console::datafolder::kDisplayTypeFile); }
    fs::path folder_;
};

TEST_F(DisplayTypeTest, AProgramsEndKeepsTheTypeARecordHoldsAndNothingElse) {
    EXPECT_EQ(keptDisplayType(folder_), std::nullopt);
    EXPECT_EQ(newRecordText(folder_), "1\r\n");
    struct Step {
        std::optional<std::string> record;
        std::optional<int> kept;  // after the end
    };
    const Step steps[] = {
        {"2\r\n", std::nullopt},  // nothing to keep yet
        {"0\r\n", 0},
        {"", 0},  // an interrupted conlab run leaves it empty: the type stays
        {std::nullopt, 0},
        {"COLOUR\r\n", 0},
        {kConlabRecord, 1},
        {"0\r\n", 0},
    };
    for (const Step& s : steps) {
        setRecord(s.record);
        EXPECT_EQ(keepDisplayType(folder_), "");
        EXPECT_EQ(keptDisplayType(folder_), s.kept) << s.record.value_or("(no file)");
    }
    std::ifstream in(kept(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "0\n");
    EXPECT_EQ((fs::status(kept()).permissions() & fs::perms::all),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                  fs::perms::others_read);
    EXPECT_EQ(newRecordText(folder_), "0\r\n");
}

TEST_F(DisplayTypeTest, TheKeptTypeGoesBackOnlyIntoARecordThatHoldsNothing) {
    struct Case {
        std::optional<std::string> before;
        std::optional<std::string> after;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "0\r\n"}, {"", "0\r\n"},        {"\r\n", "0\r\n"},
        {" \t \r\n", "0\r\n"},   {"1\r\n", "1\r\n"},   {kConlabRecord, kConlabRecord},
        {"2\r\n", "2\r\n"},      {" x\r\n", " x\r\n"},
    };
    std::ofstream(kept(), std::ios::binary) << "0\n";
    for (const Case& c : cases) {
        setRecord(c.before);
        EXPECT_EQ(restoreDisplayType(folder_), "");
        EXPECT_EQ(recordNow(), c.after) << c.before.value_or("(no file)");
    }
    // A folder of that name is not a record, and is left as it is.
    setRecord(std::nullopt);
    fs::create_directory(record());
    EXPECT_EQ(restoreDisplayType(folder_), "");
    EXPECT_TRUE(fs::is_directory(record()));
}

TEST_F(DisplayTypeTest, WithoutAKeptTypeNothingIsPutBack) {
    for (const char* damaged : {"", "2\n", "0", "0\r\n", "1\n1\n"}) {
        std::ofstream(kept(), std::ios::binary) << damaged;
        EXPECT_EQ(keptDisplayType(folder_), std::nullopt) << damaged;
        EXPECT_EQ(newRecordText(folder_), "1\r\n");
        for (const std::optional<std::string>& before :
             {std::optional<std::string>(), std::optional<std::string>("")}) {
            setRecord(before);
            EXPECT_EQ(restoreDisplayType(folder_), "");
            EXPECT_EQ(recordNow(), before);
        }
    }
}

}  // namespace
}  // namespace npserver
