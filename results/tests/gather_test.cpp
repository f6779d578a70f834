// Gathering: a made-up data folder of students' folders and histories, with damaged, hidden
// and linked entries among them, and loose reports grouped by the name they carry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "results/results.h"
#include "results/tests/report_builder.h"

namespace results {
namespace {

namespace fs = std::filesystem;
using testing::MadeRun;
using testing::PlannedTry;

class DataFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/results-gather-XXXXXX";
        root_ = ::mkdtemp(tmpl);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static void write(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }

    fs::path student(const std::string& folder, const std::string& name) {
        const fs::path dir = root_ / folder;
        write(dir / ".npsuite-student", name + "\n");
        return dir;
    }

    // One completed run in the student's history, with its record unless told otherwise.
    static fs::path entry(const fs::path& studentDir, const std::string& entryName,
                          const MadeRun& run, bool withRecord = true) {
        const fs::path dir = studentDir / "history" / entryName;
        write(dir / "NP-SUM", testing::reportText(run));
        if (withRecord) write(dir / "NP-DATA", testing::recordText(run));
        return dir;
    }

    // A run whose one try earns about the given profit: a concept at 2, 2 and $500 whose
    // share is set to reach it.
    static MadeRun earning(const std::string& name, double profit, int tries = 1) {
        MadeRun run;
        run.name = name;
        const float margin = 0.5f - testing::unitCostOf({2, 2, 500, 0});
        const PlannedTry t{2, 2, 500, static_cast<float>(profit / 1000.0) / margin};
        run.tries.assign(static_cast<std::size_t>(tries), PlannedTry{2, 2, 500, 0.2f});
        run.tries.back() = t;
        return run;
    }

    fs::path root_;
};

const Student* find(const ClassResults& r, const std::string& name) {
    for (const Student& s : r.students)
        if (s.name == name) return &s;
    return nullptr;
}

bool skippedFile(const ClassResults& r, const fs::path& file, std::size_t line) {
    for (const Fault& f : r.skipped)
        if (f.file == file.string() && f.line == line) return true;
    return false;
}

TEST_F(DataFolder, GathersEveryStudentsRunsAndListsWhatIsDamaged) {
    const fs::path ann = student("ann-1", "Ann");
    // Entries named out of the order they were made in: _9 is older than _10.
    entry(ann, "2024-03-01_10-00-00_10", earning("Ann", 120, 2));
    entry(ann, "2024-03-01_10-00-00_9", earning("Ann", 90, 3));
    entry(ann, "2024-03-02_08-00-00_1", earning("Ann", 160, 1));
    // Being put in place: not read, not listed.
    write(ann / "history" / ".2024-03-03_08-00-00_1" / "NP-SUM", "half written");

    const fs::path bob = student("bob-2", "Bob");
    entry(bob, "2024-03-01_09-00-00_1", earning("Bob", 120));
    entry(bob, "2024-03-01_09-30-00_1", earning("Bob", 120, 4));  // the same profit, later
    const fs::path cut = entry(bob, "2024-03-01_11-00-00_1", earning("Bob", 140)) / "NP-SUM";
    const std::string whole = testing::reportText(earning("Bob", 140));
    fs::resize_file(cut, 400);
    const auto cutLine =
        static_cast<std::size_t>(std::count(whole.begin(), whole.begin() + 400, '\n')) + 1;
    const fs::path other = entry(bob, "2024-03-01_12-00-00_1", earning("Bob", 200)) / "NP-DATA";
    write(other, testing::recordText(earning("Bob", 50)));  // a record of another run
    const fs::path bad = entry(bob, "2024-03-01_13-00-00_1", earning("Bob", 220)) / "NP-DATA";
    write(bad, "1\r\n");  // the display type alone
    // A link in the history is not followed, even to a sound entry.
    fs::create_directory_symlink(bob / "history" / "2024-03-01_09-00-00_1",
                                 bob / "history" / "2024-03-04_00-00-00_1");

    // The record's full profit decides the tier: $99.996 MM is printed as $100.00 MM.
    const fs::path jose = student("jose-3", "José Müller");
    entry(jose, "2024-03-05_10-00-00_1", earning("José Müller", 99.996));

    student("dan-4", "Dan");  // no run completed yet
    write(root_ / "roster.txt", "Ann\nBob\n");
    fs::create_directories(root_ / "not-a-student");

    const ClassResults r = gather({root_});
    ASSERT_EQ(r.students.size(), 3u);
    EXPECT_EQ(r.students[0].name, "Ann");
    EXPECT_EQ(r.students[1].name, "Bob");
    EXPECT_EQ(r.students[2].name, "José Müller");

    const Student& a = r.students[0];
    EXPECT_EQ(a.folder, "ann-1");
    ASSERT_EQ(a.runs.size(), 3u);
    EXPECT_EQ(a.runs[0].entry, "2024-03-01_10-00-00_9");
    EXPECT_EQ(a.runs[1].entry, "2024-03-01_10-00-00_10");
    EXPECT_EQ(a.runs[2].entry, "2024-03-02_08-00-00_1");
    EXPECT_EQ(a.runs[0].report.tries.size(), 3u);
    EXPECT_EQ(a.bestRun, 2u);
    EXPECT_NEAR(a.bestProfit, 160, 0.01);
    EXPECT_EQ(a.tier, Tier::Incentive);
    EXPECT_TRUE(a.runs[2].record.has_value());

    const Student& b = r.students[1];
    ASSERT_EQ(b.runs.size(), 2u);
    EXPECT_EQ(b.bestRun, 0u);  // the earlier of two equal profits
    EXPECT_EQ(b.tier, Tier::Confidence);

    const Student& j = r.students[2];
    EXPECT_DOUBLE_EQ(j.runs[0].report.best.profit, 100.00);
    EXPECT_LT(j.bestProfit, 100);
    EXPECT_EQ(j.tier, Tier::Below);

    EXPECT_EQ(r.skipped.size(), 4u);
    EXPECT_TRUE(skippedFile(r, cut, cutLine)) << textTable(r);
    EXPECT_TRUE(skippedFile(r, other, 1));
    EXPECT_TRUE(skippedFile(r, bad, 1));
    EXPECT_TRUE(skippedFile(r, bob / "history" / "2024-03-04_00-00-00_1", 0));
    for (const Fault& f : r.skipped) EXPECT_EQ(f.file.find("/.2024"), std::string::npos);
    const std::string table = textTable(r);
    EXPECT_NE(table.find(other.string() + ", line 1: expected a hand-off record that agrees"),
              std::string::npos)
        << table;
}

TEST_F(DataFolder, ReadsTheCoursesOfALearningPlatformBesideThePlainClass) {
    const fs::path ann = student("Ann-1", "Ann");
    entry(ann, "2024-03-01_10-00-00_1", earning("Ann", 120));
    // Two courses, each with its own owner file and students; the same name in both is two
    // students, and the plain class's Ann a third.
    const fs::path c1 = root_ / "courses" / "Marketing-0000000000000001";
    const fs::path c2 = root_ / "courses" / "Strategy-0000000000000002";
    write(c1 / ".npsuite-course", "https://lms.example\nd1\nctx1\nMarketing\n");
    write(c2 / ".npsuite-course", "https://lms.example\nd1\nctx2\nStrategy\n");
    const fs::path ann1 = c1 / "students" / "Ann-00000000000000aa";
    write(ann1 / ".npsuite-student", "Ann\n");
    write(ann1 / ".npsuite-subject", "sub-aa\n");
    entry(ann1, "2024-03-02_10-00-00_1", earning("Ann", 160));
    const fs::path ann2 = c2 / "students" / "Ann-00000000000000bb";
    write(ann2 / ".npsuite-student", "Ann\n");
    entry(ann2, "2024-03-03_10-00-00_1", earning("Ann", 60));
    // A folder of courses/ that is no course, and a course nobody has launched yet.
    fs::create_directories(root_ / "courses" / "stray");
    write(root_ / "courses" / "Empty-0000000000000003" / ".npsuite-course", "x\n");

    const ClassResults r = gather({root_});
    ASSERT_EQ(r.students.size(), 3u) << textTable(r);
    EXPECT_TRUE(r.skipped.empty()) << textTable(r);
    std::vector<std::string> folders;
    for (const Student& s : r.students) {
        EXPECT_EQ(s.name, "Ann");
        ASSERT_EQ(s.runs.size(), 1u);
        folders.push_back(s.folder);
    }
    EXPECT_EQ(folders,
              (std::vector<std::string>{
                  "Ann-1", "courses/Marketing-0000000000000001/students/Ann-00000000000000aa",
                  "courses/Strategy-0000000000000002/students/Ann-00000000000000bb"}));
    EXPECT_NEAR(r.students[1].bestProfit, 160, 0.01);
    EXPECT_NEAR(r.students[2].bestProfit, 60, 0.01);
    // A course given alone is read the same way.
    const ClassResults one = gather({c2});
    ASSERT_EQ(one.students.size(), 1u);
    EXPECT_NEAR(one.students[0].bestProfit, 60, 0.01);
}

TEST_F(DataFolder, ReadsAStudentsFolderAnEntryOrReportsAlone) {
    const fs::path ann = student("ann-1", "Ann");
    const fs::path e1 = entry(ann, "2024-03-01_10-00-00_1", earning("Ann", 120));
    entry(ann, "2024-03-01_11-00-00_1", earning("Ann", 130));

    // Named twice, a student's runs are read once.
    const ClassResults both = gather({ann, root_});
    ASSERT_EQ(both.students.size(), 1u);
    EXPECT_EQ(both.students[0].runs.size(), 2u);

    // An entry on its own still belongs to the student whose history holds it.
    const ClassResults one = gather({e1});
    ASSERT_EQ(one.students.size(), 1u);
    EXPECT_EQ(one.students[0].folder, "ann-1");
    EXPECT_TRUE(one.students[0].runs[0].record.has_value());

    // Loose reports are grouped by their name and ordered by their own date and time.
    MadeRun late = earning("Cy", 80);
    late.date = "03-02-2024";
    MadeRun early = earning("Cy", 70, 2);
    early.date = "03-01-2024";
    write(root_ / "loose" / "late.txt", testing::reportText(late));
    write(root_ / "loose" / "early.txt", testing::reportText(early));
    write(root_ / "loose" / "other.txt", testing::reportText(earning("Dee", 10)));
    const ClassResults loose = gather({root_ / "loose" / "late.txt", root_ / "loose" / "early.txt",
                                       root_ / "loose" / "other.txt"});
    ASSERT_EQ(loose.students.size(), 2u);
    const Student* cy = find(loose, "Cy");
    ASSERT_NE(cy, nullptr);
    ASSERT_EQ(cy->runs.size(), 2u);
    EXPECT_EQ(cy->runs[0].report.date, "03-01-2024");
    EXPECT_TRUE(cy->folder.empty());
    EXPECT_FALSE(cy->runs[0].record.has_value());
    EXPECT_NE(find(loose, "Dee"), nullptr);
}

// One player's working folder keeps a history of its own, with no student's name recorded:
// its entries are read by the names in their reports, whether the folder or its history is
// named.
TEST_F(DataFolder, ReadsAHistoryOrTheFolderThatKeepsOne) {
    const fs::path play = root_ / "play";
    write(play / "NP-DATA", "1\r\n");
    entry(play, "2024-03-01_10-00-00_1", earning("Pat", 120));
    entry(play, "2024-03-01_11-00-00_1", earning("Pat", 160));
    entry(play, "2024-03-02_09-00-00_1", earning("Lee", 90));
    write(play / "history" / ".new-abc123" / "NP-SUM", "half made");
    for (const fs::path& given : {play, play / "history"}) {
        const ClassResults r = gather({given});
        EXPECT_TRUE(r.skipped.empty()) << given << ": " << r.skipped.front().text();
        ASSERT_EQ(r.students.size(), 2u) << given;
        const Student* pat = find(r, "Pat");
        ASSERT_NE(pat, nullptr);
        ASSERT_EQ(pat->runs.size(), 2u);
        EXPECT_EQ(pat->tier, Tier::Incentive);
        EXPECT_EQ(pat->runs[pat->bestRun].entry, "2024-03-01_11-00-00_1");
        ASSERT_NE(find(r, "Lee"), nullptr);
    }
}

TEST_F(DataFolder, AnOwnerFileThatIsNotANameIsListed) {
    const fs::path dir = root_ / "odd";
    write(dir / ".npsuite-student", "Ann");  // no line feed
    entry(dir, "2024-03-01_10-00-00_1", earning("Ann", 120));
    const ClassResults r = gather({root_});
    EXPECT_TRUE(r.students.empty());
    ASSERT_EQ(r.skipped.size(), 1u);
    EXPECT_EQ(r.skipped[0].file, (dir / ".npsuite-student").string());
}

}  // namespace
}  // namespace results
