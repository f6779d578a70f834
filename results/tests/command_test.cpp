// The command npsuite-results: its exit codes, the files it writes, what it refuses to write
// to, the files a failed run leaves as they were, and its help and version.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spit(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A folder of its own for each test, removed at the end.
class Command : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/results-command-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the command with these arguments (shell words), its output kept; a run that
    // waits on something (a FIFO opened for writing) is ended after a few seconds.
    Outcome run(const std::string& args, const std::string& stdoutTo = "") const {
        const fs::path out = dir / ".out", err = dir / ".err";
        const std::string cmd = "timeout 10 " + std::string(NPSUITE_RESULTS) + " " + args + " >" +
                                (stdoutTo.empty() ? out.string() : stdoutTo) + " 2>" + err.string();
        const int status = std::system(cmd.c_str());
        Outcome o;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        o.out = slurp(out);
        o.err = slurp(err);
        fs::remove(out);
        fs::remove(err);
        return o;
    }

    // The files left in the folder (temporary files among them), by name.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename());
        std::sort(n.begin(), n.end());
        return n;
    }

    fs::path dir;
    const std::string fixtures = CONLAB_FIXTURES;
    const std::string oneRun = fixtures + "/one-concept";
};

// The CSV's header row and the row of the fixture's one student, as the results write them.
constexpr const char* kCsvHeader = "Student,Runs,Tries per run,Best profit ($MM),Tier,";
constexpr const char* kCsvStudent = "PAT QUINLANDER,1,1,133.25,confidence,";

TEST_F(Command, ExitCodesAndFiles) {
    const fs::path csvFile = dir / "class.csv", htmlFile = dir / "class.html";
    EXPECT_EQ(run("--csv " + csvFile.string() + " --html " + htmlFile.string() +
                  " --title 'Lab 7' " + oneRun + " " + fixtures + "/no-best")
                  .status,
              0);
    EXPECT_NE(slurp(csvFile).find(kCsvStudent), std::string::npos);
    EXPECT_NE(slurp(htmlFile).find("<title>Lab 7</title>"), std::string::npos);
    // No temporary file is left beside the files written.
    EXPECT_EQ(names(), (std::vector<std::string>{"class.csv", "class.html"}));

    EXPECT_EQ(run(dir.string() + "/nothing-here").status, 1);  // nothing could be read
    EXPECT_EQ(run("--csv /nonexistent-folder/x.csv " + oneRun).status, 1);
    EXPECT_EQ(run("").status, 2);
    EXPECT_EQ(run("--bogus " + fixtures).status, 2);
    EXPECT_EQ(run("--csv").status, 2);
    EXPECT_EQ(run("--csv - --html - " + oneRun).status, 2);  // one standard output
    EXPECT_EQ(run("--help").status, 0);
}

TEST_F(Command, VersionIsTheProjects) {
    const Outcome o = run("--version");
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, std::string("npsuite-results ") + NPSUITE_VERSION + "\n");
}

// Each kind of thing that may be at an output's name: a regular file or nothing there is
// written; "-" is standard output; anything else is refused, named, and left as it was.
TEST_F(Command, OutputTargets) {
    struct Case {
        const char* what;
        std::string target;                          // the --csv argument
        std::function<void(const fs::path&)> make;   // puts the thing at the target
        std::string refusal;                         // the message's words; empty: written
        std::function<void(const fs::path&)> still;  // checks it is left as it was
    };
    const auto regular = [](const fs::path& p) { spit(p, "an old gradebook\n"); };
    // The character device is a null device made here where that is allowed (as root), never
    // the machine's own /dev/null, which a faulty run as root would replace; a user who may
    // not make one is given /dev/null, whose folder they cannot change.
    const bool canMakeDevice = ::mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    fs::remove(dir / "null");
    const std::string device = canMakeDevice ? "null" : "/dev/null";
    const std::vector<Case> cases = {
        {"regular file", "class.csv", regular, "", nullptr},
        {"nothing there", "class.csv", [](const fs::path&) {}, "", nullptr},
        {"character device", device,
         [&](const fs::path& p) {
             if (canMakeDevice) {
                 ASSERT_EQ(::mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
             }
         },
         "it is a character device, not a regular file",
         [](const fs::path& p) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(p))); }},
        {"FIFO", "fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file",
         [](const fs::path& p) { EXPECT_TRUE(fs::is_fifo(fs::symlink_status(p))); }},
        {"folder", "folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             spit(p / "kept", "kept\n");
         },
         "it is a folder, not a regular file",
         [](const fs::path& p) { EXPECT_EQ(slurp(p / "kept"), "kept\n"); }},
        {"link to a regular file", "link",
         [&](const fs::path& p) {
             regular(dir / "gradebook.csv");
             fs::create_symlink("gradebook.csv", p);
         },
         "it is a symbolic link, not a regular file",
         [&](const fs::path& p) {
             EXPECT_EQ(fs::read_symlink(p), "gradebook.csv");
             EXPECT_EQ(slurp(dir / "gradebook.csv"), "an old gradebook\n");
         }},
        {"link to nothing", "dangling",
         [](const fs::path& p) { fs::create_symlink("not-there.csv", p); },
         "it is a symbolic link, not a regular file",
         [&](const fs::path& p) {
             EXPECT_EQ(fs::read_symlink(p), "not-there.csv");
             EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "not-there.csv")));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path target = c.target[0] == '/' ? fs::path(c.target) : dir / c.target;
        c.make(target);
        const std::vector<std::string> before = names();
        const Outcome o = run("--csv " + target.string() + " " + oneRun);
        if (c.refusal.empty()) {
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(o.err, "");
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(slurp(target).rfind(kCsvHeader, 0), 0u);
            EXPECT_NE(slurp(target).find(kCsvStudent), std::string::npos);
        } else {
            EXPECT_EQ(o.status, 1);
            EXPECT_NE(o.err.find("npsuite-results: will not write"), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(target.string()), std::string::npos) << o.err;
            EXPECT_NE(o.err.find(c.refusal), std::string::npos) << o.err;
            EXPECT_EQ(o.out, "");  // refused before anything was read
            c.still(target);
        }
        // Nothing but the file written is new in the folder: no temporary file stays.
        std::vector<std::string> expected = before;
        if (c.refusal.empty() && std::find(before.begin(), before.end(), c.target) == before.end())
            expected.push_back(c.target);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names(), expected);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
    }

    // "-" is standard output: the CSV alone, without the table.
    const Outcome o = run("--csv - " + oneRun);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out.rfind(kCsvHeader, 0), 0u);
    EXPECT_NE(o.out.find(kCsvStudent), std::string::npos);
    EXPECT_EQ(names(), std::vector<std::string>{});
}

// A file replaced keeps its permissions: a gradebook kept private stays private.
TEST_F(Command, ReplacedFileKeepsItsPermissions) {
    const fs::path csvFile = dir / "class.csv";
    spit(csvFile, "old\n");
    ASSERT_EQ(::chmod(csvFile.c_str(), 0600), 0);
    ASSERT_EQ(run("--csv " + csvFile.string() + " " + oneRun).status, 0);
    struct stat st {};
    ASSERT_EQ(::stat(csvFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(slurp(csvFile).find(kCsvStudent), std::string::npos);
}

// A run that fails leaves both files as they were: the same bytes in the same file (inode),
// and no temporary file beside them.
TEST_F(Command, FailedRunLeavesOutputsUntouched) {
    const fs::path csvFile = dir / "class.csv", htmlFile = dir / "class.html";
    const std::string both = " --csv " + csvFile.string() + " --html " + htmlFile.string();
    struct Case {
        const char* what;
        std::string args;
        std::string message;
        std::string stdoutTo = "";
    };
    const std::vector<Case> cases = {
        {"no readable run", both + " " + dir.string() + "/empty", "no run could be read"},
        {"an input that cannot be read", both + " " + oneRun + " " + dir.string() + "/missing",
         "cannot read " + dir.string() + "/missing"},
        {"the other output refused",
         " --csv " + csvFile.string() + " --html " + dir.string() + "/empty " + oneRun,
         "will not write " + dir.string() + "/empty: it is a folder"},
        {"the other output cannot be written",
         " --csv " + csvFile.string() + " --html " + dir.string() + "/no-folder/class.html " +
             oneRun,
         "cannot write " + dir.string() + "/no-folder/class.html"},
        {"standard output cannot be written", " --csv - --html " + htmlFile.string() + " " + oneRun,
         "cannot write standard output", "/dev/full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(dir)) fs::remove_all(e.path());
        fs::create_directory(dir / "empty");
        spit(csvFile, "Student,Runs\nA GOOD ROW,3\n");
        spit(htmlFile, "<p>last week's page</p>\n");
        struct stat csvBefore {
        }, htmlBefore{};
        ASSERT_EQ(::stat(csvFile.c_str(), &csvBefore), 0);
        ASSERT_EQ(::stat(htmlFile.c_str(), &htmlBefore), 0);

        const Outcome o = run(c.args, c.stdoutTo);
        EXPECT_EQ(o.status, 1);
        EXPECT_NE(o.err.find("npsuite-results: " + c.message), std::string::npos) << o.err;

        struct stat csvAfter {
        }, htmlAfter{};
        ASSERT_EQ(::stat(csvFile.c_str(), &csvAfter), 0);
        ASSERT_EQ(::stat(htmlFile.c_str(), &htmlAfter), 0);
        EXPECT_EQ(slurp(csvFile), "Student,Runs\nA GOOD ROW,3\n");
        EXPECT_EQ(slurp(htmlFile), "<p>last week's page</p>\n");
        EXPECT_EQ(csvAfter.st_ino, csvBefore.st_ino);
        EXPECT_EQ(htmlAfter.st_ino, htmlBefore.st_ino);
        EXPECT_EQ(names(), (std::vector<std::string>{"class.csv", "class.html", "empty"}));
    }
}

}  // namespace
