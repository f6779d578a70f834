// The runs kept pending in the students' folders: each filed as a whole entry of its history
// under its own date and time, the pending names gone; a run that cannot be filed stays as it
// was; the students who have any are found; and the server's timer files them on its own.
#include "pending.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "console/datafolder.h"
#include "courses.h"
#include "students.h"

namespace npserver {
namespace {

namespace fs = std::filesystem;
namespace df = console::datafolder;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Pending : public ::testing::Test {
  protected:
    void SetUp() override {
        data_ = fs::temp_directory_path() / ("npserver-pending-" + std::to_string(::getpid()));
        fs::remove_all(data_);
        fs::create_directories(data_);
    }
    void TearDown() override { fs::remove_all(data_); }

    fs::path student(const std::string& name, const fs::path& in = {}) {
        const fs::path dir = in.empty() ? data_ : in;
        EXPECT_EQ(prepareFolder(dir, name), "");
        return dir / folderNameFor(name);
    }
    // A run kept pending as the hand-over keeps it: the record, then the report.
    static void keepPending(const fs::path& folder, const std::string& entry) {
        writeFile(folder / df::pendingName(entry, "NP-DATA"), "record of " + entry + "\r\n");
        writeFile(folder / df::pendingName(entry, "NP-SUM"), "report of " + entry + "\r\n");
    }
    static std::vector<std::string> pendingNames(const fs::path& folder) {
        std::vector<std::string> names;
        for (const std::string& n : namesIn(folder))
            if (n.starts_with(df::kPendingPrefix)) names.push_back(n);
        return names;
    }
    fs::path data_;
};

TEST_F(Pending, EachRunBecomesAWholeEntryUnderItsOwnTimeAndItsPendingNamesGo) {
    const fs::path pat = student("Pat");
    // An entry of the same second was made meanwhile: the run takes the next number.
    fs::create_directories(pat / "history" / "2026-03-04_05-06-07_1");
    writeFile(pat / "history" / "2026-03-04_05-06-07_1" / "NP-SUM", "the earlier run");
    keepPending(pat, "2026-03-04_05-06-07_1");
    keepPending(pat, "2026-03-05_10-00-00_3");
    // A run still being kept (its report not yet linked) is not touched.
    writeFile(pat / df::pendingName("2026-03-06_10-00-00_1", "NP-DATA"), "being kept");

    const Filing f = filePendingRuns(pat);
    EXPECT_TRUE(f.failures.empty()) << f.failures.front();
    EXPECT_EQ(f.entries,
              (std::vector<std::string>{"2026-03-04_05-06-07_2", "2026-03-05_10-00-00_1"}));
    EXPECT_EQ(namesIn(pat / "history"),
              (std::vector<std::string>{"2026-03-04_05-06-07_1", "2026-03-04_05-06-07_2",
                                        "2026-03-05_10-00-00_1"}));
    EXPECT_EQ(readFile(pat / "history" / "2026-03-04_05-06-07_1" / "NP-SUM"), "the earlier run");
    for (const auto& [entry, kept] :
         {std::pair{"2026-03-04_05-06-07_2", "2026-03-04_05-06-07_1"},
          std::pair{"2026-03-05_10-00-00_1", "2026-03-05_10-00-00_3"}}) {
        const fs::path e = pat / "history" / entry;
        EXPECT_EQ(namesIn(e), (std::vector<std::string>{"NP-DATA", "NP-SUM"})) << entry;
        EXPECT_EQ(readFile(e / "NP-SUM"), std::string("report of ") + kept + "\r\n");
        EXPECT_EQ(readFile(e / "NP-DATA"), std::string("record of ") + kept + "\r\n");
        struct stat st {};
        ASSERT_EQ(::stat((e / "NP-SUM").c_str(), &st), 0);
        EXPECT_EQ(st.st_nlink, 1u) << "the pending name is gone";
    }
    EXPECT_EQ(pendingNames(pat),
              (std::vector<std::string>{df::pendingName("2026-03-06_10-00-00_1", "NP-DATA")}));
    // Filing again finds nothing to do.
    const Filing again = filePendingRuns(pat);
    EXPECT_TRUE(again.entries.empty());
    EXPECT_EQ(namesIn(pat / "history").size(), 3u);
}

// The server stopped after the entry was named but before the pending names went: the entry
// holds the very files, so no second entry is made.
TEST_F(Pending, ARunAnEntryHoldsAlreadyOnlyLosesItsPendingNames) {
    const fs::path pat = student("Pat");
    keepPending(pat, "2026-03-04_05-06-07_1");
    const fs::path e = pat / "history" / "2026-03-04_05-06-07_1";
    fs::create_directories(e);
    for (const char* f : {"NP-SUM", "NP-DATA"})
        ASSERT_EQ(
            ::link((pat / df::pendingName("2026-03-04_05-06-07_1", f)).c_str(), (e / f).c_str()),
            0);
    const Filing f = filePendingRuns(pat);
    EXPECT_TRUE(f.entries.empty());
    EXPECT_TRUE(f.failures.empty());
    EXPECT_EQ(namesIn(pat / "history"), (std::vector<std::string>{"2026-03-04_05-06-07_1"}));
    EXPECT_TRUE(pendingNames(pat).empty());
    EXPECT_EQ(readFile(e / "NP-SUM"), "report of 2026-03-04_05-06-07_1\r\n");
}

TEST_F(Pending, ARunWhoseEntryCannotBeMadeStaysPendingAsItWas) {
    const fs::path pat = student("Pat");
    writeFile(pat / "history", "a file where the history should be");
    keepPending(pat, "2026-03-04_05-06-07_1");
    const std::vector<std::string> before = pendingNames(pat);
    const Filing f = filePendingRuns(pat);
    EXPECT_TRUE(f.entries.empty());
    ASSERT_EQ(f.failures.size(), 1u);
    EXPECT_NE(f.failures[0].find("2026-03-04_05-06-07_1"), std::string::npos) << f.failures[0];
    EXPECT_NE(f.failures[0].find("history"), std::string::npos) << f.failures[0];
    EXPECT_EQ(pendingNames(pat), before);
    EXPECT_EQ(readFile(pat / df::pendingName("2026-03-04_05-06-07_1", "NP-SUM")),
              "report of 2026-03-04_05-06-07_1\r\n");
    EXPECT_EQ(readFile(pat / "history"), "a file where the history should be");
}

TEST_F(Pending, TheStudentsWithPendingRunsAreFoundByTheirFolders) {
    const fs::path pat = student("Pat");
    const fs::path zoe = student("Zoë");
    student("Ann");  // nothing pending
    keepPending(pat, "2026-03-05_10-00-00_1");
    keepPending(pat, "2026-03-04_05-06-07_1");
    keepPending(zoe, "2026-03-04_05-06-07_2");
    // Neither a folder without its owner file nor a hidden one is a student's.
    fs::create_directories(data_ / "stray");
    keepPending(data_ / "stray", "2026-03-04_05-06-07_1");
    fs::create_directories(data_ / ".hidden");
    writeFile(data_ / ".hidden" / std::string(df::kOwnerFile), "Hidden\n");
    keepPending(data_ / ".hidden", "2026-03-04_05-06-07_1");

    const std::vector<PendingStudent> found = pendingStudents(data_);
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> got;
    for (const PendingStudent& s : found) got.emplace_back(s.folder, s.name, s.entries);
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> expected = {
        {folderNameFor("Pat"), "Pat", {"2026-03-04_05-06-07_1", "2026-03-05_10-00-00_1"}},
        {folderNameFor("Zoë"), "Zoë", {"2026-03-04_05-06-07_2"}},
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
}

// The timer, with a short period: it files the runs of every folder that has any, in the
// class without a platform and in each course, logs each, and stops when told.
TEST_F(Pending, TheTimerFilesEveryFolderOnItsOwnUntilStopped) {
    const fs::path pat = student("Pat");
    Course course{"https://platform.example", "d1", "c1", "Marketing 101", {}};
    course.id = courseId(course.issuer, course.deploymentId, course.contextId, course.title);
    ASSERT_EQ(prepareCourse(data_, course), "");
    const fs::path lee = student("Lee", courseStudents(data_, course));
    keepPending(pat, "2026-03-04_05-06-07_1");
    keepPending(lee, "2026-03-04_05-06-08_1");

    boost::asio::io_context io;
    std::vector<std::string> logged;
    PendingFiling filing(io, data_, std::chrono::milliseconds(1),
                         [&](const std::string& line) { logged.push_back(line); });
    filing.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!df::pendingRuns(pat).empty() || !df::pendingRuns(lee).empty()) &&
           std::chrono::steady_clock::now() < deadline)
        io.run_one_until(deadline);
    EXPECT_EQ(namesIn(pat / "history"), (std::vector<std::string>{"2026-03-04_05-06-07_1"}));
    EXPECT_EQ(namesIn(lee / "history"), (std::vector<std::string>{"2026-03-04_05-06-08_1"}));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "filed the pending run " + folderNameFor("Pat") +
                              "/history/2026-03-04_05-06-07_1",
                          "filed the pending run " + fs::relative(lee, data_).string() +
                              "/history/2026-03-04_05-06-08_1",
                      }));
    // Stopped, the timer holds the loop no longer.
    filing.stop();
    io.run_for(std::chrono::seconds(10));
    EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace npserver
