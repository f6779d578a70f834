// Course folders and LTI students' folders. Every name here is made by the server from a hash
// and a filtered readable part, so no text from a platform can name a path of its own.
#include "courses.h"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "console/datafolder.h"
#include "display_type.h"
#include "students.h"

namespace npserver {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxSmallFile = 4096;

// A text of lines with no line feed or NUL inside any of them.
bool isLine(std::string_view s) {
    return s.find('\n') == std::string_view::npos && s.find('\0') == std::string_view::npos &&
           s.find('\r') == std::string_view::npos;
}

std::string ownerText(const Course& c) {
    return c.issuer + "\n" + c.deploymentId + "\n" + c.contextId + "\n" + c.title + "\n";
}

std::optional<Course> readOwner(const fs::path& folder) {
    const console::datafolder::SmallFile f =
        console::datafolder::readSmallFile(folder / std::string(kCourseOwnerFile), kMaxSmallFile);
    if (!f.content) return {};
    std::vector<std::string> lines;
    std::string_view rest = *f.content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) return {};
        lines.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines.size() != 4) return {};
    Course c{lines[0], lines[1], lines[2], lines[3], folder.filename().string()};
    if (c.id != courseId(c.issuer, c.deploymentId, c.contextId, c.title)) return {};
    return c;
}

bool isPlainFolder(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

}  // namespace

std::string courseId(std::string_view issuer, std::string_view deploymentId,
                     std::string_view contextId, std::string_view title) {
    std::string key;
    key.append(issuer).append("\n").append(deploymentId).append("\n").append(contextId);
    return hashedFolderName(title, key, "course");
}

fs::path courseFolder(const fs::path& dataDir, const Course& course) {
    return dataDir / std::string(kCoursesFolder) / course.id;
}

fs::path courseStudents(const fs::path& dataDir, const Course& course) {
    return courseFolder(dataDir, course) / std::string(kCourseStudents);
}

std::string prepareCourse(const fs::path& dataDir, const Course& course) {
    if (!isLine(course.issuer) || !isLine(course.deploymentId) || !isLine(course.contextId) ||
        !isLine(course.title))
        return "the course's names hold a line break";
    const fs::path folder = courseFolder(dataDir, course);
    std::error_code ec;
    for (const fs::path& p : {dataDir / std::string(kCoursesFolder), folder}) {
        fs::create_directory(p, ec);
        if (ec) return "cannot make the folder " + p.string() + ": " + ec.message();
        if (!isPlainFolder(p)) return p.string() + " is not a folder (a link is not followed)";
    }
    const std::optional<Course> held = readOwner(folder);
    if (held && (held->issuer != course.issuer || held->deploymentId != course.deploymentId ||
                 held->contextId != course.contextId))
        return "the folder " + folder.string() + " belongs to another course";
    if (!held || held->title != course.title) {
        if (std::string e = console::datafolder::replaceFile(folder / std::string(kCourseOwnerFile),
                                                             ownerText(course), 0644);
            !e.empty())
            return e;
    }
    const fs::path students = folder / std::string(kCourseStudents);
    fs::create_directory(students, ec);
    if (ec) return "cannot make the folder " + students.string() + ": " + ec.message();
    if (!isPlainFolder(students)) return students.string() + " is not a folder";
    return {};
}

std::vector<Course> listCourses(const fs::path& dataDir) {
    std::vector<Course> courses;
    const fs::path root = dataDir / std::string(kCoursesFolder);
    if (!isPlainFolder(root)) return courses;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(root, ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name[0] == '.' || !isPlainFolder(e.path())) continue;
        if (std::optional<Course> c = readOwner(e.path())) courses.push_back(std::move(*c));
    }
    std::sort(courses.begin(), courses.end(),
              [](const Course& a, const Course& b) { return a.id < b.id; });
    return courses;
}

std::optional<Course> findCourse(const fs::path& dataDir, std::string_view id) {
    if (id.empty() || id[0] == '.' || id.find('/') != std::string_view::npos) return {};
    const fs::path folder = dataDir / std::string(kCoursesFolder) / std::string(id);
    if (!isPlainFolder(folder)) return {};
    return readOwner(folder);
}

ScoreMode courseScoreMode(const fs::path& dataDir, const Course& course) {
    const console::datafolder::SmallFile f = console::datafolder::readSmallFile(
        courseFolder(dataDir, course) / std::string(kCourseSettingsFile), kMaxSmallFile);
    if (!f.content) return ScoreMode::Profit;
    std::string_view rest = *f.content;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        std::string line(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::erase(line, ' ');
        std::erase(line, '\t');
        std::erase(line, '\r');
        if (line == "score=completion") return ScoreMode::Completion;
    }
    return ScoreMode::Profit;
}

std::string ltiFolderName(std::string_view subject, std::string_view name) {
    return hashedFolderName(name, subject);
}

std::string prepareLtiStudent(const fs::path& students, std::string_view subject,
                              std::string_view name) {
    if (subject.empty() || !isLine(subject) || !isLine(name))
        return "the student's ids hold a line break";
    const fs::path folder = students / ltiFolderName(subject, name);
    std::error_code ec;
    fs::create_directory(folder, ec);
    if (ec) return "cannot make the folder " + folder.string() + ": " + ec.message();
    if (!isPlainFolder(folder)) return folder.string() + " is not a folder";
    const std::string subjectLine = std::string(subject) + "\n";
    const console::datafolder::SmallFile held =
        console::datafolder::readSmallFile(folder / std::string(kSubjectFile), kMaxSmallFile);
    if (held.content && *held.content != subjectLine)
        return "the folder " + folder.string() + " belongs to another student";
    if (!held.content) {
        if (std::string e = console::datafolder::replaceFile(folder / std::string(kSubjectFile),
                                                             subjectLine, 0644);
            !e.empty())
            return e;
    }
    // The name shown may change on the platform; the folder stays the student's.
    const std::string shown = std::string(name.empty() ? "Student" : name) + "\n";
    const fs::path owner = folder / std::string(console::datafolder::kOwnerFile);
    const console::datafolder::SmallFile ownerNow =
        console::datafolder::readSmallFile(owner, kMaxSmallFile);
    if (!ownerNow.content || *ownerNow.content != shown) {
        if (std::string e = console::datafolder::replaceFile(owner, shown, 0644); !e.empty())
            return e;
    }
    const fs::path record = folder / std::string(console::datafolder::kRecordFile);
    if (!fs::exists(fs::symlink_status(record, ec))) {
        // The display type the student kept, else 1: a browser shows colours.
        if (std::string e = console::datafolder::replaceFile(record, newRecordText(folder), 0644);
            !e.empty())
            return e;
    }
    return {};
}

}  // namespace npserver
