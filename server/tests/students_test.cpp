// Student names and folders: the folder-name rule by a table of awkward names, the name
// check, and the folder a login prepares.
#include "students.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "names.h"

namespace npserver {
namespace {

bool safeFolderName(const std::string& f) {
    if (f.empty() || f == "." || f == ".." || f.front() == '.' || f.front() == '-') return false;
    for (char c : f)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    return f.size() <= kMaxReadablePart + 17;
}

TEST(FolderName, AwkwardNamesGetSafeDistinctFolders) {
    struct Case {
        std::string name, readable;
    };
    const std::vector<Case> cases = {
        {"Ann", "Ann"},
        {"ann", "ann"},
        {"ANN", "ANN"},
        {"../x", "x"},
        {"..", "student"},
        {".hidden", "hidden"},
        {"a/b", "ab"},
        {"/etc/passwd", "etcpasswd"},
        {"-rf", "rf"},
        {"__init__", "init__"},
        {"Zoë Müller", "ZoMller"},
        {"李雷", "student"},
        {"20231234", "20231234"},
        {"Mary-Jane_O'Neil", "Mary-Jane_ONeil"},
        {std::string(300, 'x'), std::string(kMaxReadablePart, 'x')},
        {std::string(300, 'x') + "y", std::string(kMaxReadablePart, 'x')},
    };
    std::set<std::string> seen;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 40));
        const std::string f = folderNameFor(c.name);
        EXPECT_TRUE(safeFolderName(f)) << f;
        EXPECT_EQ(f.substr(0, f.size() - 17), c.readable);
        EXPECT_EQ(f[f.size() - 17], '-');
        EXPECT_TRUE(seen.insert(f).second) << "shared folder " << f;
        EXPECT_EQ(folderNameFor(c.name), f) << "not stable";
    }
}

TEST(FolderName, StaysTheSameAcrossBuilds) {
    // Students find their files again only if a name always gives the same folder.
    EXPECT_EQ(folderNameFor("a"), "a-af63dc4c8601ec8c");
}

TEST(CleanName, TrimsAndRefuses) {
    struct Case {
        std::string typed, clean;
    };
    const std::vector<Case> cases = {
        {"  Ann ", "Ann"},
        {"\tAnn Lee\r\n", "Ann Lee"},
        {"", ""},
        {"   ", ""},
        {"a\nb", ""},
        {"a\x1b[31mb", ""},
        {"a\x7f", ""},
        {"a\xc2\x85", ""},     // C1 next line
        {"\xff\xfe", ""},      // not UTF-8
        {"\xc0\xaf", ""},      // overlong '/'
        {"\xed\xa0\x80", ""},  // a surrogate
        {"Zoë", "Zoë"},
        {std::string(kMaxNameBytes, 'n'), std::string(kMaxNameBytes, 'n')},
        {std::string(kMaxNameBytes + 1, 'n'), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanName(c.typed), c.clean) << c.typed.substr(0, 20);
}

class FolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("npserver-students-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    std::filesystem::path dir_;
};

TEST_F(FolderTest, FirstLoginMakesNpDataWithColourLaterLoginsKeepTheFiles) {
    ASSERT_EQ(prepareFolder(dir_, "Ann"), "");
    const auto folder = dir_ / folderNameFor("Ann");
    EXPECT_EQ(read(folder / "NP-DATA"), "1\r\n");
    std::ofstream(folder / "NP-DATA", std::ios::binary) << "0\r\n";
    std::ofstream(folder / "NP-SUM", std::ios::binary) << "report\r\n";
    ASSERT_EQ(prepareFolder(dir_, "Ann"), "");
    EXPECT_EQ(read(folder / "NP-DATA"), "0\r\n");
    EXPECT_EQ(read(folder / "NP-SUM"), "report\r\n");
}

TEST_F(FolderTest, AFolderRecordingAnotherNameIsRefused) {
    ASSERT_EQ(prepareFolder(dir_, "Ann"), "");
    // As if another name's hash had met Ann's.
    std::ofstream(dir_ / folderNameFor("Ann") / ".npsuite-student", std::ios::binary) << "Bob\n";
    EXPECT_NE(prepareFolder(dir_, "Ann"), "");
    // A name of the same key is the same student: the folder is theirs.
    std::ofstream(dir_ / folderNameFor("Ann") / ".npsuite-student", std::ios::binary) << "ANN\n";
    EXPECT_EQ(prepareFolder(dir_, "Ann"), "");
}

TEST_F(FolderTest, AHalfMadeFolderIsFinished) {
    // What a full disk left: the folder, an empty owner file, an empty record.
    const auto folder = dir_ / folderNameFor("Ann");
    std::filesystem::create_directories(folder);
    std::ofstream(folder / ".npsuite-student", std::ios::binary) << "";
    std::ofstream(folder / "NP-DATA", std::ios::binary) << "";
    ASSERT_EQ(prepareFolder(dir_, "Ann"), "");
    EXPECT_EQ(read(folder / ".npsuite-student"), "Ann\n");
    EXPECT_EQ(read(folder / "NP-DATA"), "1\r\n");
    // And one without an owner file at all.
    std::filesystem::remove(folder / ".npsuite-student");
    ASSERT_EQ(prepareFolder(dir_, "Ann"), "");
    EXPECT_EQ(read(folder / ".npsuite-student"), "Ann\n");
    // Nothing but the folder's files: no temporary file is left beside them.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) entries += e.exists();
    EXPECT_EQ(entries, 2u);
}

TEST_F(FolderTest, TheIndexFindsOldFoldersByTheKeyOfTheirNames) {
    namespace fs = std::filesystem;
    // Folders made when the exact name was the key: "Eve Tabs" and "eve tabs" apart, made in
    // that order, and one without an owner file, which is nobody's.
    const auto make = [&](const std::string& folder, const std::string& owner,
                          fs::file_time_type when) {
        fs::create_directories(dir_ / folder);
        std::ofstream(dir_ / folder / ".npsuite-student", std::ios::binary) << owner;
        fs::last_write_time(dir_ / folder / ".npsuite-student", when);
    };
    const auto t0 = fs::file_time_type::clock::now() - std::chrono::hours(48);
    make("eve-tabs-0000000000000002", "eve tabs\n", t0 + std::chrono::hours(1));
    make("Eve-Tabs-0000000000000001", "Eve Tabs\n", t0);
    make("Ann-0000000000000003", "Ann\n", t0);
    fs::create_directories(dir_ / "nobody-0000000000000004");
    fs::create_directories(dir_ / ".lti-keys");
    StudentIndex index;
    index.read(dir_);
    ASSERT_TRUE(index.find(nameKey("EVE  TABS")));
    EXPECT_EQ(index.find(nameKey("EVE  TABS"))->folder, "Eve-Tabs-0000000000000001");
    EXPECT_EQ(index.find(nameKey("ann"))->name, "Ann");
    EXPECT_FALSE(index.find(nameKey("nobody")));
    const auto shared = index.shared();
    ASSERT_EQ(shared.size(), 1u);
    ASSERT_EQ(shared[0].size(), 2u);
    EXPECT_EQ(shared[0][0].folder, "Eve-Tabs-0000000000000001");
    EXPECT_EQ(shared[0][1].folder, "eve-tabs-0000000000000002");
    // A login goes to the first, and its folder is prepared as that student's.
    EXPECT_EQ(prepareFolder(dir_, index.find(nameKey("eve tabs"))->folder, "eve tabs"), "");
    EXPECT_EQ(read(dir_ / "Eve-Tabs-0000000000000001" / ".npsuite-student"), "Eve Tabs\n");
}

TEST_F(FolderTest, RosterNamesAreCleanedAndBlankLinesSkipped) {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "roster", std::ios::binary) << "Ann\r\n\n  20231234  \nZoë\n";
    const auto names = readRoster(dir_ / "roster");
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, (std::vector<std::string>{"Ann", "20231234", "Zoë"}));
    EXPECT_FALSE(readRoster(dir_ / "missing"));
}

}  // namespace
}  // namespace npserver
