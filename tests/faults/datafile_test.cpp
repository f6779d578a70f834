// "NP-DATA" as the suite may leave it: missing, empty, a directory, a named pipe, a device,
// binary garbage, or a gigabyte large. Each program either stops at once with its message or
// starts normally, having read only the file's first value.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "tests/support/procstat.h"

namespace faults {
namespace {

struct DataCase {
    const char* name;
    std::function<void(const Suite&)> prepare;
    const char* message;  // the run's message; "" for a start that runs on to the end of input
};

// A file that holds nothing but blanks and line ends holds no display type, just as an empty
// one: "Input past end", where a first field that is there but empty reads as 0.

const DataCase kDataCases[] = {
    {"missing", [](const Suite&) {}, "File not found"},
    {"empty", [](const Suite& s) { s.writeData(""); }, "Input past end"},
    {"only blanks and line ends", [](const Suite& s) { s.writeData("  \r\n\r\n "); },
     "Input past end"},
    {"an empty first field", [](const Suite& s) { s.writeData(",1\r\n"); }, ""},
    {"an empty first line, then an empty field", [](const Suite& s) { s.writeData("\r\n,1\r\n"); },
     ""},
    {"an empty first line, then the value", [](const Suite& s) { s.writeData("\r\n1\r\n"); }, ""},
    {"a directory", [](const Suite& s) { fs::create_directory(s.work / "NP-DATA"); },
     "Device I/O Error"},
    // opening a pipe to read waits for a writer; the run must not
    {"a named pipe", [](const Suite& s) { ::mkfifo((s.work / "NP-DATA").c_str(), 0600); },
     "Device I/O Error"},
    {"a link to a device",
     [](const Suite& s) { fs::create_symlink("/dev/zero", s.work / "NP-DATA"); },
     "Device I/O Error"},
    {"binary garbage",
     [](const Suite& s) {
         s.writeData(std::string("\x89PNG\x00\xff\xfe\x01\x1b[2J", 13) + std::string(5000, '\x07'));
     },
     ""},
    {"a word first", [](const Suite& s) { s.writeData("COLOUR,1\r\n"); }, ""},
};

class DataFile : public ::testing::TestWithParam<std::string> {};

TEST_P(DataFile, EachCaseEndsAsItShould) {
    const std::string program = GetParam();
    for (const DataCase& c : kDataCases) {
        Suite s;
        c.prepare(s);
        Headless r = runHeadless(s, program, "", 10);
        ASSERT_FALSE(r.killed) << c.name << ": the run did not end";
        ASSERT_TRUE(WIFEXITED(r.status)) << c.name << ": ended by signal " << WTERMSIG(r.status);
        EXPECT_NE(WEXITSTATUS(r.status), 0) << c.name;
        const std::string m = failureMessage(r.out, program);
        if (*c.message != '\0') {
            EXPECT_EQ(m, c.message) << c.name;
            EXPECT_EQ(r.out.find("----- screen 1 "), std::string::npos)
                << c.name << ": a screen was shown";
        } else {
            // The first value is not a number: display type 0, a normal start, then the end
            // of input at the first prompt.
            EXPECT_EQ(m, "*Break*") << c.name;
            EXPECT_NE(r.out.find("----- screen 1 "), std::string::npos) << c.name;
        }
        EXPECT_FALSE(s.started("MENU1") || s.started("DESIGN")) << c.name;
        if (program == "conlab" && *c.message != '\0') {
            EXPECT_FALSE(fs::exists(s.work / "NP-SUM"))
                << c.name << ": created before the display type was read";
        }
    }
}

// A gigabyte "NP-DATA" (sparse): the program is at its first prompt at once, having read only
// the first value, not the file.
TEST_P(DataFile, AGigabyteFileIsReadOnlyToItsFirstValue) {
    const std::string program = GetParam();
    Suite s;
    s.writeData("1,0,0,0,0,-1000,\"OLD\",1\r\n");
    ASSERT_EQ(::truncate((s.work / "NP-DATA").c_str(), 1L << 30), 0);

    const std::unique_ptr<Process> p = startOnPipes(s, program);
    // Wait for the first snapshot to be complete: its 25 rows follow the heading line.
    auto rowsAfterHeading = [](const std::string& got) {
        const size_t heading = got.find("----- screen 1 ");
        return heading == std::string::npos
                   ? 0
                   : std::count(got.begin() + static_cast<long>(heading), got.end(), '\n');
    };
    const bool shown =
        p->readUntil([&](const std::string& got) { return rowsAfterHeading(got) >= 26; }, 5);
    ASSERT_TRUE(shown) << "no first screen within 5 s, or the run ended before its first prompt: "
                       << p->output();
    const testsupport::ProcSample at = testsupport::sampleProcess(p->pid());
    p->closeInput();  // the end of input ends the run
    p->closeOutput();
    p->waitForExit(10);
    ASSERT_TRUE(at.ok);
    EXPECT_LT(at.rchar, 4L << 20) << "bytes read before the first prompt";
    if (program == "conlab") {
        // conlab empties "NP-DATA" at its start, after reading the display type.
        EXPECT_EQ(fs::file_size(s.work / "NP-DATA"), 0u);
    }
}

// The note on standard error says which file, in which folder, and what to do; the screen
// keeps the message alone.
TEST_P(DataFile, TheNoteOnStandardErrorNamesTheFileTheFolderAndTheRemedy) {
    const std::string program = GetParam();
    struct Case {
        const char* what;
        std::function<void(const Suite&)> prepare;
        const char* message;
        std::vector<std::string>
            note;  // beside "NP-DATA in <folder>" or "no file NP-DATA in <folder>"
    };
    const Case cases[] = {
        {"missing",
         [](const Suite&) {},
         "File not found",
         {"There is no file NP-DATA in ", "echo 1 > NP-DATA"}},
        {"left empty by conlab",
         [](const Suite& s) { s.writeData(""); },
         "Input past end",
         {"NP-DATA in ", " is empty", "conlab run", "echo 1 > NP-DATA"}},
        {"a named pipe",
         [](const Suite& s) { ::mkfifo((s.work / "NP-DATA").c_str(), 0600); },
         "Device I/O Error",
         {"NP-DATA in ", " is a named pipe"}},
    };
    for (const Case& c : cases) {
        Suite s;
        c.prepare(s);
        Launch how;
        how.errorsTo = s.root / "errors";
        Headless r = runHeadless(s, program, "", 10, how);
        ASSERT_TRUE(endedWithFailure(r)) << c.what;
        EXPECT_EQ(failureMessage(r.out, program), c.message) << c.what;
        const std::string errors = s.readRoot("errors");
        EXPECT_EQ(errors.rfind(std::string(c.message) + " in " + program + "\n", 0), 0u)
            << c.what << ": " << errors;
        EXPECT_NE(errors.find(fs::canonical(s.work).string()), std::string::npos)
            << c.what << ": " << errors;
        for (const std::string& part : c.note)
            EXPECT_NE(errors.find(part), std::string::npos)
                << c.what << ": \"" << part << "\" not in " << errors;
        EXPECT_EQ(r.out.find("echo 1"), std::string::npos)
            << c.what << ": the screen shows only the message";
    }
}

// An "NP-DATA" that may not be read (root reads any file, so the refusal is injected into the
// program's open of that one file): a read error, not a write-protected disk.
TEST_P(DataFile, AnUnreadableFileIsAReadError) {
    const std::string program = GetParam();
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    Suite s;
    s.writeData("1\r\n");
    Launch how;
    // strace matches the path as the program spells it, relative to its working folder
    how.wrapper = underStrace({"-f", "-o", "/dev/null", "-P", "NP-DATA", "-P", "./NP-DATA", "-e",
                               "trace=openat", "-e", "inject=openat:error=EACCES"});
    how.errorsTo = s.root / "errors";
    Headless r = runHeadless(s, program, "", 20, how);
    ASSERT_TRUE(endedWithFailure(r)) << r.out;
    EXPECT_EQ(failureMessage(r.out, program), "Device I/O Error");
    const std::string errors = s.readRoot("errors");
    EXPECT_NE(errors.find("NP-DATA in " + fs::canonical(s.work).string() + " could not be read"),
              std::string::npos)
        << errors;
}

INSTANTIATE_TEST_SUITE_P(Programs, DataFile, ::testing::Values("forecast", "conlab"));

}  // namespace
}  // namespace faults
