// Courses: one server serves the class without a platform (its students' folders straight
// under the data folder, as before) and any number of courses launched from learning
// platforms, each in a folder of its own under courses/, so that no course sees another's
// students. A course is known by its platform (issuer), the deployment and the context id.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// The folder of the courses under the data folder; no student's folder has this name, for
// theirs always end in '-' and 16 hex digits.
inline constexpr std::string_view kCoursesFolder = "courses";
// A course folder's owner file: issuer, deployment id, context id and title, one a line.
inline constexpr std::string_view kCourseOwnerFile = ".npsuite-course";
// A course's settings: "score = profit" (the default) or "score = completion".
inline constexpr std::string_view kCourseSettingsFile = "course.conf";
// The folder of a course's students' folders.
inline constexpr std::string_view kCourseStudents = "students";
// In an LTI student's folder: the platform's id of the student (its sub), one line.
inline constexpr std::string_view kSubjectFile = ".npsuite-subject";

struct Course {
    std::string issuer, deploymentId, contextId, title;
    // The course folder's name under courses/: the title's letters and digits, then '-' and
    // 16 hex digits of a hash of issuer, deployment and context.
    std::string id;
};

// What a course scores in the gradebook: the best profit, or completion (1 of 1).
enum class ScoreMode { Profit, Completion };

// The course's id from its platform's names for it.
std::string courseId(std::string_view issuer, std::string_view deploymentId,
                     std::string_view contextId, std::string_view title);

// The course's folder under the data folder; its students' folders are in students/ there.
std::filesystem::path courseFolder(const std::filesystem::path& dataDir, const Course& course);
std::filesystem::path courseStudents(const std::filesystem::path& dataDir, const Course& course);

// Makes the course's folder when missing (its owner file written whole, then students/) and
// checks an existing one is this course's; the title is updated when the platform renamed
// it. An error text, empty when it is ready.
std::string prepareCourse(const std::filesystem::path& dataDir, const Course& course);

// The courses under the data folder, read from their owner files; folders that are not
// courses are left out.
std::vector<Course> listCourses(const std::filesystem::path& dataDir);
// The course whose folder has this name, when it is one.
std::optional<Course> findCourse(const std::filesystem::path& dataDir, std::string_view id);

// The course's score setting; profit when the file is missing or says nothing else.
ScoreMode courseScoreMode(const std::filesystem::path& dataDir, const Course& course);

// The folder name of an LTI student in a course: the readable part of the name shown, then
// '-' and 16 hex digits of a hash of the platform's id of the student.
std::string ltiFolderName(std::string_view subject, std::string_view name);

// Makes an LTI student's folder in the course when missing, with the hand-off record holding
// display type 1, its subject file (written whole) and its owner file holding the name shown
// (rewritten when the platform's name changed). A folder whose subject file names another
// student is refused. An error text, empty when it is ready.
std::string prepareLtiStudent(const std::filesystem::path& students, std::string_view subject,
                              std::string_view name);

// Where a launched student's session lives and what it reports to the gradebook.
struct LaunchedStudent {
    Course course;
    std::string subject, name;
    std::string folder;   // relative to the data folder: courses/<id>/students/<folder>
    std::string program;  // the first program: MENU1, forecast or conlab
    // The gradebook: the link's line item when the platform offered one with the score scope.
    std::string issuer, clientId, tokenUrl, lineItem;
    ScoreMode scoreMode = ScoreMode::Profit;
    bool forecastLink = false;  // the link named the forecasting exercise: completion only
};

}  // namespace npserver
