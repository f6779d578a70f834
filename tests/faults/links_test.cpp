// conlab's files when the working folder holds something other than plain files, and when two
// runs share one folder: links are replaced and never written through, a pipe or a directory
// is a file error at once, and each quit leaves one whole record and one whole report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console/handoff.h"
#include "harness.h"

namespace faults {
namespace {

bool isPlainFile(const fs::path& p) { return fs::is_regular_file(fs::symlink_status(p)); }

// The answers that take conlab through one concept under the given name, without the quit.
std::string oneConcept(const std::string& name) {
    return "\n\n\n\n\n\n\n\n\n" + name + "\n3.5\n3.5\n1000\n\n";
}

// A report written whole by one run: its 28 lines for one try, its name in the first line
// and in the profit line.
bool wholeReportOf(const std::string& report, const std::string& name) {
    const std::vector<std::string> lines = crlfLines(report);
    return lines.size() == 28 && lines[0].ends_with(" FOR " + name) &&
           lines[26].starts_with(".                  PROFIT FOR " + name + " IS") &&
           lines[27].empty();
}

std::string recordName(const std::string& text) {
    const console::HandOffReading r = console::parseHandOff(text);
    return r.record ? r.record->playerName : "(no record: " + r.error + ")";
}

struct LinkCase {
    const char* what;
    std::function<void(const Suite&)> prepare;  // NP-DATA holds "1" unless this changes it
    bool quits;                                 // the run quits; otherwise its input ends first
    std::function<void(const Suite&)> check;    // beyond NP-DATA and NP-SUM being plain files
};

std::string outside(const Suite& s) { return s.readRoot("OUTSIDE"); }

const LinkCase kLinkCases[] = {
    {"NP-SUM a link to a file outside, the run interrupted",
     [](const Suite& s) { fs::create_symlink(s.root / "OUTSIDE", s.work / "NP-SUM"); }, false,
     [](const Suite& s) {
         EXPECT_EQ(outside(s), "AN INSTRUCTOR'S FILE\r\n");
         EXPECT_EQ(s.read("NP-SUM"), "");
     }},
    {"NP-SUM a link to a file outside, the run quit",
     [](const Suite& s) { fs::create_symlink(s.root / "OUTSIDE", s.work / "NP-SUM"); }, true,
     [](const Suite& s) {
         EXPECT_EQ(outside(s), "AN INSTRUCTOR'S FILE\r\n");
         EXPECT_TRUE(wholeReportOf(s.read("NP-SUM"), "PAT")) << s.read("NP-SUM");
     }},
    {"NP-SUM a dangling link",
     [](const Suite& s) { fs::create_symlink(s.root / "NOWHERE", s.work / "NP-SUM"); }, true,
     [](const Suite& s) {
         EXPECT_FALSE(fs::exists(s.root / "NOWHERE"));
         EXPECT_TRUE(wholeReportOf(s.read("NP-SUM"), "PAT"));
     }},
    {"NP-SUM a link to NP-DATA",
     [](const Suite& s) { fs::create_symlink("NP-DATA", s.work / "NP-SUM"); }, true,
     [](const Suite& s) {
         EXPECT_EQ(recordName(s.read("NP-DATA")), "PAT");
         EXPECT_TRUE(wholeReportOf(s.read("NP-SUM"), "PAT"));
     }},
    {"NP-DATA a link to a file outside: read, then replaced",
     [](const Suite& s) {
         fs::remove(s.work / "NP-DATA");
         std::ofstream(s.root / "OUTSIDE", std::ios::binary) << "1\r\n";
         fs::create_symlink(s.root / "OUTSIDE", s.work / "NP-DATA");
     },
     true,
     [](const Suite& s) {
         EXPECT_EQ(outside(s), "1\r\n");
         const console::HandOffReading r = console::parseHandOff(s.read("NP-DATA"));
         ASSERT_TRUE(r.record.has_value()) << r.error;
         EXPECT_EQ(r.record->displayType, 1.0f) << "read through the link";
     }},
};

TEST(Links, AreReplacedAndNeverWrittenThrough) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.what);
        Suite s;
        s.writeData("1\r\n");
        std::ofstream(s.root / "OUTSIDE", std::ios::binary) << "AN INSTRUCTOR'S FILE\r\n";
        c.prepare(s);
        Headless r = runHeadless(s, "conlab", c.quits ? conlabOneConceptAndQuit() : "\n\n\n");
        ASSERT_FALSE(r.killed);
        EXPECT_EQ(s.started("DESIGN"), c.quits);
        if (!c.quits) {
            EXPECT_EQ(failureMessage(r.out, "conlab"), "*Break*");
        }
        EXPECT_TRUE(isPlainFile(s.work / "NP-DATA"));
        EXPECT_TRUE(isPlainFile(s.work / "NP-SUM"));
        c.check(s);
    }
}

// A pipe as NP-SUM has no reader: opening it to write would wait for ever, and writing into
// it is not writing a file. A directory is no file either. Both stop the start-up at once.
TEST(NotAFile, ANamedPipeOrADirectoryAsNpSumStopsTheStartAtOnce) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> stillThere;
    };
    const Case cases[] = {
        {"a named pipe", [](const fs::path& p) { ::mkfifo(p.c_str(), 0600); },
         [](const fs::path& p) { return fs::is_fifo(p); }},
        {"a directory", [](const fs::path& p) { fs::create_directory(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Suite s;
        s.writeData("1\r\n");
        c.make(s.work / "NP-SUM");
        Launch how;
        how.errorsTo = s.root / "errors";
        Headless r = runHeadless(s, "conlab", conlabOneConceptAndQuit(), 10, how);
        ASSERT_TRUE(endedWithFailure(r)) << r.out;
        EXPECT_LT(r.seconds, 5.0);
        EXPECT_EQ(failureMessage(r.out, "conlab"), "Device I/O Error");
        EXPECT_EQ(r.out.find("----- screen 1 "), std::string::npos) << "nothing is drawn first";
        EXPECT_TRUE(c.stillThere(s.work / "NP-SUM"));
        EXPECT_EQ(s.read("NP-DATA"), "1\r\n") << "the start stopped before NP-DATA was emptied";
        EXPECT_NE(s.readRoot("errors").find("NP-SUM in " + fs::canonical(s.work).string() + " is " +
                                            c.what),
                  std::string::npos)
            << s.readRoot("errors");
    }
}

// The last answers, the end of input, the rest of the output read; the exit status.
int finish(Process& p, std::string_view lastAnswers) {
    p.send(lastAnswers);
    p.closeInput();
    return p.finish(20);
}

constexpr const char* kCommandPrompt = "ENTER=TEST ANOTHER CONCEPT, Q=QUIT";

// ANN starts first and waits at its command prompt while BOB runs from start to quit in the
// same folder; then ANN quits (or is interrupted). The files are the last quit's, whole.
TEST(TwoRuns, TheLastQuitLeavesItsWholeRecordAndReport) {
    for (bool annQuits : {true, false}) {
        SCOPED_TRACE(annQuits ? "ANN quits last" : "ANN is interrupted after BOB's quit");
        Suite s;
        s.writeData("1\r\n");
        const std::unique_ptr<Process> ann = startOnPipes(s, "conlab");
        ASSERT_TRUE(ann->send(oneConcept("ANN")));
        ASSERT_TRUE(ann->waitFor(kCommandPrompt, 20)) << ann->output();
        EXPECT_EQ(s.read("NP-DATA"), "") << "ANN's start emptied it";

        s.writeData("1\r\n");  // as MENU1 would before starting the second run
        Headless bob = runHeadless(s, "conlab", conlabOneConceptAndQuit().replace(9, 3, "BOB"));
        ASSERT_FALSE(bob.killed);
        ASSERT_EQ(recordName(s.read("NP-DATA")), "BOB");

        const int status = finish(*ann, annQuits ? "q\n" : "");
        ASSERT_TRUE(WIFEXITED(status));
        const std::string last = annQuits ? "ANN" : "BOB";
        EXPECT_EQ(recordName(s.read("NP-DATA")), last);
        EXPECT_TRUE(wholeReportOf(s.read("NP-SUM"), last)) << s.read("NP-SUM");
    }
}

// Several runs quit at about the same moment: each file is whole, one run's, and no
// temporary file is left behind.
TEST(TwoRuns, RunsQuittingTogetherNeverMixAFile) {
    Suite s;
    s.writeData("1\r\n");
    const std::vector<std::string> names = {"ANN", "BOB", "CAT", "DAN", "EVE", "FAY"};
    std::vector<std::unique_ptr<Process>> runs;
    for (const std::string& name : names) {
        runs.push_back(startOnPipes(s, "conlab"));
        ASSERT_TRUE(runs.back()->send(oneConcept(name)));
        ASSERT_TRUE(runs.back()->waitFor(kCommandPrompt, 20)) << name;
        s.writeData("1\r\n");  // the next run's start reads it
    }
    for (const std::unique_ptr<Process>& p : runs) p->send("q\n");
    for (const std::unique_ptr<Process>& p : runs) {
        const int status = finish(*p, "");
        EXPECT_TRUE(WIFEXITED(status));
    }
    const std::string record = recordName(s.read("NP-DATA"));
    EXPECT_TRUE(std::count(names.begin(), names.end(), record) == 1) << record;
    bool whole = false;
    for (const std::string& n : names) whole = whole || wholeReportOf(s.read("NP-SUM"), n);
    EXPECT_TRUE(whole) << s.read("NP-SUM");
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(s.work)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"NP-DATA", "NP-SUM", "started-DESIGN"}));
}

}  // namespace
}  // namespace faults
