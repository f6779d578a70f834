// The data folder's layout: the history entries' names, and the one reader of its small files,
// which never follows a link, never waits on a pipe and never reads a large file whole.
#include "console/datafolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/scratch.h"

namespace {

namespace fs = std::filesystem;
using console::datafolder::entryName;
using console::datafolder::entryStamp;
using console::datafolder::readSmallFile;
using console::datafolder::readSmallFileAt;
using console::datafolder::SmallFile;
using testsupport::ScratchDir;

constexpr std::size_t kLimit = 64;

// What each kind of thing at the path gives: its whole content, or a fault naming what was
// expected and what is there instead.
TEST(SmallFileReader, ReadsPlainFilesWholeAndRefusesEverythingElse) {
    struct Case {
        const char* what;
        std::function<fs::path(const ScratchDir&)> make;
        std::optional<std::string> content;
        std::vector<std::string> words;  // in the fault
    };
    const auto file = [](std::string bytes) {
        return [bytes](const ScratchDir& d) {
            d.write("f", bytes);
            return d / "f";
        };
    };
    const std::vector<Case> cases = {
        {"a plain file", file("1\r\n"), "1\r\n", {}},
        {"an empty file", file(""), "", {}},
        {"a file of exactly the limit",
         file(std::string(kLimit, 'x')),
         std::string(kLimit, 'x'),
         {}},
        {"a byte over the limit",
         file(std::string(kLimit + 1, 'x')),
         std::nullopt,
         {"a file of at most 64 bytes", "too large", "(65 bytes)"}},
        {"50 MB",
         [](const ScratchDir& d) {
             d.write("f", "");
             fs::resize_file(d / "f", 50u * 1024 * 1024);
             return d / "f";
         },
         std::nullopt,
         {"too large", "(52428800 bytes)"}},
        {"a link to a plain file",
         [](const ScratchDir& d) {
             d.write("real", "REAL");
             fs::create_symlink(d / "real", d / "f");
             return d / "f";
         },
         std::nullopt,
         {"a plain file", "symbolic link", "not followed"}},
        {"a dangling link",
         [](const ScratchDir& d) {
             fs::create_symlink(d / "nowhere", d / "f");
             return d / "f";
         },
         std::nullopt,
         {"symbolic link", "not followed"}},
        {"nothing there",
         [](const ScratchDir& d) { return d / "f"; },
         std::nullopt,
         {"a file here; there is none"}},
        {"a FIFO no one writes to",
         [](const ScratchDir& d) {
             EXPECT_EQ(::mkfifo((d / "f").c_str(), 0600), 0);
             return d / "f";
         },
         std::nullopt,
         {"a plain file", "pipe (FIFO)", "not read"}},
        {"a folder",
         [](const ScratchDir& d) { return d.makeDir("f"); },
         std::nullopt,
         {"a file; this is a folder"}},
        {"a device",
         [](const ScratchDir&) { return fs::path("/dev/null"); },
         std::nullopt,
         {"a plain file; this is a device"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScratchDir d("npsuite-datafolder");
        const SmallFile f = readSmallFile(c.make(d), kLimit);
        EXPECT_EQ(f.content, c.content);
        if (c.content) {
            EXPECT_EQ(f.fault, "");
        }
        for (const std::string& w : c.words)
            EXPECT_NE(f.fault.find(w), std::string::npos) << f.fault;
    }
}

TEST(SmallFileReader, AFileItMayNotReadIsNamedSo) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const ScratchDir d("npsuite-datafolder");
    d.write("f", "secret");
    fs::permissions(d / "f", fs::perms::none);
    const SmallFile f = readSmallFile(d / "f", kLimit);
    EXPECT_FALSE(f.content);
    EXPECT_EQ(f.fault, "a file that can be read; permission is denied");
}

// A file whose size says nothing of its content (as the kernel's files do) is read to its
// end, and refused once what it gives goes past the limit, however small it said it was.
TEST(SmallFileReader, WhatTheFileGivesCountsNotWhatItsSizeSays) {
    ASSERT_EQ(fs::file_size("/proc/self/status"), 0u);
    const SmallFile whole = readSmallFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(whole.content) << whole.fault;
    EXPECT_EQ(whole.content->rfind("Name:", 0), 0u);
    const SmallFile cut = readSmallFile("/proc/self/status", 16);
    EXPECT_FALSE(cut.content);
    EXPECT_EQ(cut.fault, "a file of at most 16 bytes; it is too large");
}

// Relative to an open folder, the name is looked up in that folder, not in the working one,
// and a link there is refused as by path.
TEST(SmallFileReader, ReadsANameInAnOpenFolder) {
    const ScratchDir d("npsuite-datafolder");
    d.makeDir("entry");
    d.write("entry/NP-SUM", "REPORT\r\n");
    d.write("NP-SUM", "ELSEWHERE\r\n");
    fs::create_symlink(d / "NP-SUM", d / "entry" / "NP-DATA");
    const console::datafolder::Descriptor entry(
        ::open((d / "entry").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(entry.ok());
    EXPECT_EQ(readSmallFileAt(entry.get(), "NP-SUM", kLimit).content, "REPORT\r\n");
    const SmallFile linked = readSmallFileAt(entry.get(), "NP-DATA", kLimit);
    EXPECT_FALSE(linked.content);
    EXPECT_NE(linked.fault.find("symbolic link"), std::string::npos) << linked.fault;
}

TEST(SmallFileReader, TheDescriptorIsClosedWhenItGoes) {
    int fd = -1;
    {
        const console::datafolder::Descriptor d(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(d.ok());
        fd = d.get();
        EXPECT_NE(::fcntl(fd, F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

// An entry is named by the local date and time of the hand-over and a number:
// "YYYY-MM-DD_hh-mm-ss_N"; that name read back gives its date, time and number.
TEST(HistoryEntryNames, AreTheLocalDateAndTimeAndANumber) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    const std::time_t when = 1772600767;  // 2026-03-04 05:06:07 UTC
    EXPECT_EQ(entryName(when, 1), "2026-03-04_05-06-07_1");
    EXPECT_EQ(entryName(when, 1000), "2026-03-04_05-06-07_1000");
    const auto stamp = entryStamp(entryName(when, 12));
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->when, "2026-03-04 05:06:07");
    EXPECT_EQ(stamp->number, 12u);
    ::setenv("TZ", "UTC-2", 1);  // two hours east
    ::tzset();
    EXPECT_EQ(entryName(when, 1), "2026-03-04_07-06-07_1");
    ::setenv("TZ", "UTC", 1);
    ::tzset();
}

TEST(HistoryEntryNames, OtherNamesHaveNoStamp) {
    for (const char* name :
         {"", "run1", ".new-Ab12Cd", "2026-03-04_05-06-07", "2026-03-04_05-06-07_",
          "2026-03-04_05-06-07_x", "2026-03-04_05-06-07_1a", "2026-03-04 05-06-07_1",
          "2026/03/04_05-06-07_1", "2026-03-04_05-06-07_12345678901234567890"}) {
        EXPECT_FALSE(entryStamp(name)) << name;
    }
}

// A whole-file write puts the text in place with its mode, replaces a file or a link that
// stood at the name (never writing through the link), and leaves no hidden file behind.
TEST(WholeFileWrite, PutsTheTextInPlaceWithItsModeAndReplacesWhatStoodThere) {
    const ScratchDir d("replace-test");
    d.write("target", "the old text\n");
    ASSERT_EQ(::symlink((d / "target").c_str(), (d / "link").c_str()), 0);
    for (const char* name : {"link", "new", "target"}) {
        const std::string text = std::string("the text of ") + name + "\n";
        EXPECT_EQ(console::datafolder::replaceFile(d / name, text, 0600), "") << name;
        EXPECT_EQ(d.read(name), text) << name;
        struct stat st {};
        ASSERT_EQ(::lstat((d / name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        // The link was replaced, not written through.
        if (std::string(name) == "link") {
            EXPECT_EQ(d.read("target"), "the old text\n");
        }
    }
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link", "new", "target"}));
}

TEST(WholeFileWrite, AFailedWriteSaysWhichFileAndLeavesNothing) {
    const ScratchDir d("replace-test");
    const std::string error =
        console::datafolder::replaceFile(d / "missing-folder" / "owner", "text\n", 0644);
    EXPECT_NE(error.find("missing-folder/owner"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(d.path()));
}

// A pending run's file is named by its would-be entry and its own name; only that form reads
// back, whatever dashes the entry's stem holds.
TEST(PendingNames, ReadBackAsTheEntryAndTheFile) {
    using console::datafolder::pendingName;
    using console::datafolder::pendingNameParts;
    EXPECT_EQ(pendingName("2026-03-04_05-06-07_1", "NP-SUM"),
              ".npsuite-pending-2026-03-04_05-06-07_1-NP-SUM");
    struct Case {
        const char* name;
        const char* entry;  // nullptr: not a pending file's name
        const char* file;
    };
    const Case cases[] = {
        {".npsuite-pending-2026-03-04_05-06-07_1-NP-SUM", "2026-03-04_05-06-07_1", "NP-SUM"},
        {".npsuite-pending-2026-03-04_05-06-07_12-NP-DATA", "2026-03-04_05-06-07_12", "NP-DATA"},
        {".npsuite-pending-2026-03-04_05-06-07_1-A-B", "2026-03-04_05-06-07_1", "A-B"},
        {".npsuite-pending-2026-03-04_05-06-07_1-", nullptr, nullptr},
        {".npsuite-pending-2026-03-04_05-06-07_1-.hidden", nullptr, nullptr},
        {".npsuite-pending-2026-03-04_05-06-07_-NP-SUM", nullptr, nullptr},
        {".npsuite-pending-2026-03-04_05-06-07_1", nullptr, nullptr},
        {".npsuite-pending-2026-03-04_05-06-07_1x-NP-SUM", nullptr, nullptr},
        {".npsuite-pending-run-NP-SUM", nullptr, nullptr},
        {"2026-03-04_05-06-07_1-NP-SUM", nullptr, nullptr},
        {"NP-SUM", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        const auto parts = pendingNameParts(c.name);
        if (c.entry == nullptr) {
            EXPECT_FALSE(parts) << c.name;
            continue;
        }
        ASSERT_TRUE(parts) << c.name;
        EXPECT_EQ(parts->entry, c.entry) << c.name;
        EXPECT_EQ(parts->file, c.file) << c.name;
    }
}

// A run counts as pending once its report is linked (the report goes last); only plain files
// under pending names count.
TEST(PendingNames, ARunIsPendingWithItsReportAndOnlyPlainFilesCount) {
    using console::datafolder::pendingName;
    const ScratchDir d("pending-test");
    d.write(pendingName("2026-03-04_05-06-07_2", "NP-DATA"), "record 2");
    d.write(pendingName("2026-03-04_05-06-07_2", "NP-SUM"), "report 2");
    d.write(pendingName("2026-03-04_05-06-07_1", "NP-SUM"), "report 1");
    d.write(pendingName("2026-03-05_05-06-07_1", "NP-DATA"), "a run still being kept");
    d.makeDir(pendingName("2026-03-06_05-06-07_1", "NP-SUM"));
    ASSERT_EQ(
        ::symlink("/etc/passwd", (d / pendingName("2026-03-07_05-06-07_1", "NP-SUM")).c_str()), 0);
    d.write("NP-SUM", "the run now");
    const std::vector<console::datafolder::PendingRun> runs =
        console::datafolder::pendingRuns(d.path());
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].entry, "2026-03-04_05-06-07_1");
    EXPECT_EQ(runs[0].files, (std::vector<std::string>{"NP-SUM"}));
    EXPECT_EQ(runs[1].entry, "2026-03-04_05-06-07_2");
    EXPECT_EQ(runs[1].files, (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
    EXPECT_TRUE(console::datafolder::pendingRuns(d / "no-such-folder").empty());
}

// The entry writer takes a file's content or an existing file by a hard link; a failure on
// the way leaves no entry, nothing hidden, and every file it was given where it was.
TEST(HistoryEntryWriter, TakesContentOrLinksAndLeavesNothingWhenItFails) {
    const ScratchDir d("entry-test");
    d.write("kept-report", "the report\r\n");
    const fs::path history = d / "history";
    std::string error;
    const fs::path entry = console::datafolder::makeEntry(
        history, "2026-03-04_05-06-07",
        {{"NP-SUM", {}, d / "kept-report"}, {"NP-DATA", "the record\r\n", {}}}, error);
    ASSERT_EQ(entry, history / "2026-03-04_05-06-07_1") << error;
    EXPECT_EQ(d.read("history/2026-03-04_05-06-07_1/NP-SUM"), "the report\r\n");
    EXPECT_EQ(d.read("history/2026-03-04_05-06-07_1/NP-DATA"), "the record\r\n");
    struct stat linked {
    }, kept{};
    ASSERT_EQ(::stat((entry / "NP-SUM").c_str(), &linked), 0);
    ASSERT_EQ(::stat((d / "kept-report").c_str(), &kept), 0);
    EXPECT_EQ(linked.st_ino, kept.st_ino);
    EXPECT_EQ(kept.st_nlink, 2u);

    // A file to link that is not there: the half-made entry goes, the one given stays.
    error.clear();
    EXPECT_TRUE(console::datafolder::makeEntry(
                    history, "2026-03-04_05-06-07",
                    {{"NP-DATA", {}, d / "kept-report"}, {"NP-SUM", {}, d / "no-such-file"}}, error)
                    .empty());
    EXPECT_NE(error.find("no-such-file"), std::string::npos) << error;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(history)) names.push_back(e.path().filename());
    EXPECT_EQ(names, (std::vector<std::string>{"2026-03-04_05-06-07_1"}));
    EXPECT_EQ(d.read("kept-report"), "the report\r\n");
    ASSERT_EQ(::stat((d / "kept-report").c_str(), &kept), 0);
    EXPECT_EQ(kept.st_nlink, 2u);
}

}  // namespace
