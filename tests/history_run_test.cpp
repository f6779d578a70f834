// A completed run stays in the class's results: conlab empties its report and record when it
// starts again, but the hand-over of a finished run has kept them in the student's history,
// and an interrupted run adds nothing and changes nothing.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "console/datafolder.h"
#include "results/results.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"

#if !defined(CONLAB_PATH) || !defined(DESIGN_PATH) || !defined(CONLAB_FIXTURES)
#error CONLAB_PATH, DESIGN_PATH and CONLAB_FIXTURES must be defined
#endif

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;

std::vector<std::string> entriesOf(const fs::path& history) {
    std::vector<std::string> names;
    if (!fs::exists(history)) return names;
    for (const auto& e : fs::directory_iterator(history)) names.push_back(e.path().filename());
    return names;
}

// Runs conlab headless in the student's folder with these answer lines, on the virtual clock;
// the input ends after them, which interrupts a run that wants more.
void runConlab(const fs::path& bin, const fs::path& folder,
               const std::vector<std::string>& answers) {
    std::string input;
    for (const std::string& a : answers) input += a + "\n";
    testsupport::ProcessLaunch l;
    l.program = (bin / "conlab").string();
    l.argv0 = "conlab";
    l.workDir = folder.string();
    l.env = {{"TERM", std::nullopt},
             {"NPSUITE_FRONTEND", std::nullopt},
             {"NPSUITE_HISTORY", (folder / "history").string()}};
    l.virtualClock = true;
    testsupport::runProcess(l, input, 120);
}

TEST(HistoryRun, AFinishedRunOutlivesTheNextRunBeingInterrupted) {
    testsupport::ScratchDir dir("npsuite-history-run");
    const fs::path bin = dir.makeDir("bin");
    dir.copyIn(CONLAB_PATH, bin / "conlab");
    dir.copyIn(DESIGN_PATH, bin / "DESIGN");
    const fs::path folder = dir.makeDir("students/pat-0123456789abcdef");
    testsupport::writeFile(folder / ".npsuite-student", "PAT QUINLANDER\n");
    testsupport::writeFile(folder / "NP-DATA", "1\r\n");
    const fs::path fixture = fs::path(CONLAB_FIXTURES) / "one-concept";
    const std::vector<std::string> answers = testsupport::readLines(fixture / "answers");

    runConlab(bin, folder, answers);
    const std::string report = readFile(folder / "NP-SUM");
    const std::string record = readFile(folder / "NP-DATA");
    ASSERT_NE(report.find("FOR PAT QUINLANDER\r\n"), std::string::npos) << report;
    std::vector<std::string> entries = entriesOf(folder / "history");
    ASSERT_EQ(entries.size(), 1u);
    const fs::path entry = folder / "history" / entries[0];
    EXPECT_EQ(readFile(entry / "NP-SUM"), report);
    EXPECT_EQ(readFile(entry / "NP-DATA"), record);

    // The menu puts the display type back; the next run is interrupted at its title screen.
    testsupport::writeFile(folder / "NP-DATA", "1\r\n");
    runConlab(bin, folder, {});
    EXPECT_EQ(readFile(folder / "NP-SUM"), "");
    EXPECT_EQ(readFile(folder / "NP-DATA"), "");
    EXPECT_EQ(entriesOf(folder / "history"), entries);
    EXPECT_EQ(readFile(entry / "NP-SUM"), report);

    // The class results still show the finished run, with the figures of its record.
    const results::ClassResults got = results::gather({dir / "students"});
    EXPECT_TRUE(got.skipped.empty()) << got.skipped.front().text();
    ASSERT_EQ(got.students.size(), 1u);
    const results::Student& pat = got.students[0];
    EXPECT_EQ(pat.name, "PAT QUINLANDER");
    ASSERT_EQ(pat.runs.size(), 1u);
    EXPECT_EQ(pat.runs[0].report.tries.size(), 1u);
    EXPECT_DOUBLE_EQ(pat.runs[0].report.best.profit, 133.25);  // as the report prints it
    EXPECT_EQ(pat.tier, results::Tier::Confidence);
    ASSERT_TRUE(pat.runs[0].record.has_value());
    EXPECT_FLOAT_EQ(pat.runs[0].record->profit, 133.2469f);
    EXPECT_FLOAT_EQ(static_cast<float>(pat.bestProfit), 133.2469f);  // the record's, in full
}

// What the page is told when a finished run's entry cannot be made.
constexpr const char* kPendingNoticeLine =
    R"({"t":"notice","text":"Your run is saved, but not yet filed for your teacher: the server will file it as soon as it can."})";

// Runs conlab on the stream front end, as the class server does, with these answers typed as
// the page sends keys; its output lines.
std::vector<std::string> runConlabOnStream(const fs::path& bin, const fs::path& folder,
                                           const std::vector<std::string>& answers) {
    std::string input;
    for (const std::string& a : answers) {
        for (char c : a) {
            char key[16];
            std::snprintf(key, sizeof key, "char %x\n", static_cast<unsigned char>(c));
            input += key;
        }
        input += "key enter\n";
    }
    testsupport::ProcessLaunch l;
    l.program = (bin / "conlab").string();
    l.argv0 = "conlab";
    l.workDir = folder.string();
    l.env = {{"TERM", std::nullopt},
             {"NPSUITE_FRONTEND", "stream"},
             {"NPSUITE_HISTORY", (folder / "history").string()}};
    l.virtualClock = true;
    return testsupport::splitLines(testsupport::runProcess(l, input, 120).out);
}

size_t indexOf(const std::vector<std::string>& lines, const std::string& line) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == line) return i;
    return lines.size();
}

// A student's folder that can hold no history entry, and conlab to run there.
struct BlockedHistory {
    testsupport::ScratchDir dir{"npsuite-pending-run"};
    fs::path bin, folder;
    std::vector<std::string> answers;
    void setUp(const fs::path& students) {
        bin = dir.makeDir("bin");
        dir.copyIn(CONLAB_PATH, bin / "conlab");
        dir.copyIn(DESIGN_PATH, bin / "DESIGN");
        folder = students / "pat-0123456789abcdef";
        fs::create_directories(folder);
        testsupport::writeFile(folder / ".npsuite-student", "PAT QUINLANDER\n");
        testsupport::writeFile(folder / "NP-DATA", "1\r\n");
        answers = testsupport::readLines(fs::path(CONLAB_FIXTURES) / "one-concept" / "answers");
    }

    // Plays the run to its quit; checks that the page heard it is pending before the
    // hand-over, and that its files are linked under pending names. The pending entry name.
    std::string playKeptPending() {
        const std::vector<std::string> out = runConlabOnStream(bin, folder, answers);
        const size_t notice = indexOf(out, kPendingNoticeLine);
        const size_t handOver = indexOf(out, R"({"t":"end","how":"handover","to":"DESIGN"})");
        EXPECT_LT(notice, out.size()) << "no notice";
        EXPECT_LT(handOver, out.size()) << "no hand-over";
        EXPECT_LT(notice, handOver);
        EXPECT_EQ(indexOf(std::vector<std::string>(
                              out.begin() + static_cast<std::ptrdiff_t>(notice) + 1, out.end()),
                          kPendingNoticeLine),
                  out.size() - notice - 1)
            << "the notice comes once";
        const std::vector<console::datafolder::PendingRun> pending =
            console::datafolder::pendingRuns(folder);
        if (pending.size() != 1) return ADD_FAILURE() << pending.size() << " pending runs", "";
        EXPECT_EQ(pending[0].files, (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
        const std::string report = readFile(folder / "NP-SUM");
        EXPECT_NE(report.find("FOR PAT QUINLANDER\r\n"), std::string::npos) << report;
        for (const char* f : {"NP-SUM", "NP-DATA"})
            EXPECT_EQ(readFile(folder / console::datafolder::pendingName(pending[0].entry, f)),
                      readFile(folder / f))
                << f;
        return pending[0].entry;
    }

    // The next run, interrupted at its title screen, empties the report and the record; the
    // pending run is left whole.
    void nextRunLeavesItWhole(const std::string& entry) {
        const std::string report = readFile(folder / "NP-SUM");
        const std::string record = readFile(folder / "NP-DATA");
        // The display type comes back as the class server puts it back: by a whole-file
        // write, which replaces the name and leaves the pending name's file as it is.
        EXPECT_EQ(console::datafolder::replaceFile(folder / "NP-DATA", "1\r\n", 0644), "");
        runConlabOnStream(bin, folder, {});
        EXPECT_EQ(readFile(folder / "NP-SUM"), "");
        EXPECT_EQ(readFile(folder / console::datafolder::pendingName(entry, "NP-SUM")), report);
        EXPECT_EQ(readFile(folder / console::datafolder::pendingName(entry, "NP-DATA")), record);
    }
};

TEST(PendingRun, AHistoryThatIsNoFolderLeavesTheRunPendingAndThePageTold) {
    BlockedHistory h;
    h.setUp(h.dir / "students");
    testsupport::writeFile(h.folder / "history", "a file where the history should be");
    const std::string entry = h.playKeptPending();
    ASSERT_FALSE(entry.empty());
    h.nextRunLeavesItWhole(entry);
}

// The case as it happens: the disk holds the run's own files but not a copy of them. A small
// memory file system in a mount namespace of this test's own, filled to two pages short.
TEST(PendingRun, AFullDiskLeavesTheRunPendingAndThePageTold) {
    BlockedHistory h;
    const fs::path students = h.dir.makeDir("students");
    if (::unshare(CLONE_NEWNS) != 0)
        GTEST_SKIP() << "no mount namespace of this test's own: " << std::strerror(errno);
    ASSERT_EQ(::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount("npsuite-test", students.c_str(), "tmpfs", 0, "size=128k,mode=0755"), 0)
        << std::strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{students};
    h.setUp(students);
    auto freeBytes = [&] {
        struct statvfs v {};
        EXPECT_EQ(::statvfs(students.c_str(), &v), 0);
        return static_cast<unsigned long long>(v.f_bavail) * v.f_frsize;
    };
    constexpr unsigned long long kLeft = 8 * 1024;
    ASSERT_GT(freeBytes(), kLeft);
    testsupport::writeFile(students / "filler", std::string(freeBytes() - kLeft, 'x'));
    ASSERT_EQ(freeBytes(), kLeft);

    const std::string entry = h.playKeptPending();
    ASSERT_FALSE(entry.empty());
    // No entry was left half made.
    std::vector<std::string> left;
    if (fs::exists(h.folder / "history")) left = entriesOf(h.folder / "history");
    EXPECT_TRUE(left.empty()) << left.front();
    h.nextRunLeavesItWhole(entry);
}

}  // namespace
