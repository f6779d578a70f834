// Courses' folders and LTI students' folders: the names the server makes from a platform's
// texts, the owner and subject files that say whose a folder is, and the score setting.
#include "courses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/datafolder.h"

namespace npserver {
namespace {

namespace fs = std::filesystem;

class CoursesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = fs::temp_directory_path() /
                ("npserver-courses-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(data_);
        fs::create_directories(data_);
    }
    void TearDown() override { fs::remove_all(data_); }

    static Course course(std::string title, std::string context = "ctx-1") {
        Course c{"https://lms.example", "dep-1", std::move(context), std::move(title), {}};
        c.id = courseId(c.issuer, c.deploymentId, c.contextId, c.title);
        return c;
    }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path data_;
};

TEST_F(CoursesTest, ACourseFolderIsNamedByTheServerAndOwnedByItsCourse) {
    const Course mkt = course("Marketing 301 / Section A");
    EXPECT_TRUE(mkt.id.starts_with("Marketing301SectionA-")) << mkt.id;
    // The name is the platform's ids' alone: another context is another folder, a new title
    // keeps the same hash.
    EXPECT_NE(course("Marketing 301 / Section A", "ctx-2").id, mkt.id);
    EXPECT_EQ(course("Renamed").id.substr(course("Renamed").id.size() - 16),
              mkt.id.substr(mkt.id.size() - 16));
    EXPECT_EQ(course("../..").id.substr(0, 7), "course-");

    ASSERT_EQ(prepareCourse(data_, mkt), "");
    EXPECT_EQ(read(courseFolder(data_, mkt) / ".npsuite-course"),
              "https://lms.example\ndep-1\nctx-1\nMarketing 301 / Section A\n");
    EXPECT_TRUE(fs::is_directory(courseStudents(data_, mkt)));
    ASSERT_EQ(listCourses(data_).size(), 1u);
    EXPECT_EQ(listCourses(data_)[0].title, "Marketing 301 / Section A");
    EXPECT_EQ(findCourse(data_, mkt.id)->contextId, "ctx-1");
    for (const char* bad : {"", "..", "../students", ".hidden", "nosuch-0000000000000000"})
        EXPECT_FALSE(findCourse(data_, bad)) << bad;

    // A folder whose owner file names another course is refused; a line break in a
    // platform's text is refused before anything is made.
    Course other = course("Marketing 301 / Section A", "ctx-9");
    other.id = mkt.id;
    EXPECT_NE(prepareCourse(data_, other).find("belongs to another course"), std::string::npos);
    Course broken = course("Two\nlines");
    EXPECT_NE(prepareCourse(data_, broken), "");
    EXPECT_FALSE(fs::exists(courseFolder(data_, broken)));
}

TEST_F(CoursesTest, AnLtiStudentIsTheirSubjectAndTheNameShownFollowsThePlatform) {
    const fs::path students = data_ / "students";
    fs::create_directories(students);
    ASSERT_EQ(prepareLtiStudent(students, "sub-17", "Ann Archer"), "");
    const fs::path folder = students / ltiFolderName("sub-17", "Ann Archer");
    EXPECT_TRUE(ltiFolderName("sub-17", "Ann Archer").starts_with("AnnArcher-"));
    EXPECT_EQ(read(folder / ".npsuite-subject"), "sub-17\n");
    EXPECT_EQ(read(folder / std::string(console::datafolder::kOwnerFile)), "Ann Archer\n");
    // Display type 1: a browser shows colours.
    EXPECT_EQ(read(folder / std::string(console::datafolder::kRecordFile)), "1\r\n");

    // The platform renamed her: the same folder (named by the subject's hash), the new name.
    const fs::path renamed = students / ltiFolderName("sub-17", "Ann Baker");
    EXPECT_EQ(renamed.filename().string().substr(renamed.filename().string().size() - 16),
              folder.filename().string().substr(folder.filename().string().size() - 16));
    // Another subject never shares a folder, even under the same name.
    EXPECT_NE(ltiFolderName("sub-18", "Ann Archer"), ltiFolderName("sub-17", "Ann Archer"));
    std::ofstream(folder / ".npsuite-subject") << "sub-99\n";
    EXPECT_NE(prepareLtiStudent(students, "sub-17", "Ann Archer").find("another student"),
              std::string::npos);
}

TEST_F(CoursesTest, ACourseScoresTheBestProfitUnlessItsSettingSaysCompletion) {
    const Course c = course("Marketing");
    ASSERT_EQ(prepareCourse(data_, c), "");
    const fs::path settings = courseFolder(data_, c) / "course.conf";
    struct Case {
        std::optional<std::string> text;
        ScoreMode mode;
    } cases[] = {
        {std::nullopt, ScoreMode::Profit},
        {"score = profit\n", ScoreMode::Profit},
        {"score = completion\n", ScoreMode::Completion},
        {"# the course's gradebook\n score=completion \r\n", ScoreMode::Completion},
        {"score = completed\n", ScoreMode::Profit},
    };
    for (const Case& k : cases) {
        fs::remove(settings);
        if (k.text) std::ofstream(settings) << *k.text;
        EXPECT_EQ(courseScoreMode(data_, c), k.mode) << (k.text ? *k.text : "no file");
    }
}

}  // namespace
}  // namespace npserver
