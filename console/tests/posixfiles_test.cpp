// The suite's files on the real file system: plain files in one folder, read without waiting,
// written whole by replacing the name, never through a link or into a pipe, a device or a
// directory, and no temporary file left behind.
#include "console/posixfiles.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/scratch.h"

namespace console {
namespace {

namespace fs = std::filesystem;

struct Folder : ::testing::Test {
    testsupport::ScratchDir scratch{"console-posixfiles"};
    const fs::path root = scratch.path();
    const fs::path work = scratch.makeDir("work");
    SuiteFiles files = posixSuiteFiles(work);
    static void write(const fs::path& p, const std::string& bytes) {
        testsupport::writeFile(p, bytes);
    }
    static std::string read(const fs::path& p) { return testsupport::readFile(p); }
    bool isPlain(const std::string& name) const {
        return fs::is_regular_file(fs::symlink_status(work / name));
    }
    // Every name in the working folder: no temporary file may stay behind.
    std::vector<std::string> names() const {
        std::vector<std::string> n;
        for (const auto& e : fs::directory_iterator(work))
            n.push_back(e.path().filename().string());
        std::sort(n.begin(), n.end());
        return n;
    }
};

TEST_F(Folder, ReadsTheStartOfAPlainFile) {
    write(work / "NP-DATA", "1,2,3\r\n");
    FileStart all = files.readStart("NP-DATA", 100);
    EXPECT_FALSE(all.problem);
    EXPECT_EQ(all.bytes, "1,2,3\r\n");
    EXPECT_FALSE(all.more);
    FileStart part = files.readStart("NP-DATA", 3);
    EXPECT_EQ(part.bytes, "1,2");
    EXPECT_TRUE(part.more);
    EXPECT_FALSE(files.readStart("NP-DATA", 7).more);
    // Limits beyond one read's block: the file exactly that long, and a byte longer.
    std::string big(10000, 'x');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    write(work / "BIG", big);
    FileStart exact = files.readStart("BIG", big.size());
    EXPECT_EQ(exact.bytes, big);
    EXPECT_FALSE(exact.more);
    FileStart cut = files.readStart("BIG", big.size() - 1);
    EXPECT_EQ(cut.bytes, big.substr(0, big.size() - 1));
    EXPECT_TRUE(cut.more);
    EXPECT_EQ(files.readStart("MISSING", 10).problem.err, ENOENT);
    EXPECT_EQ(files.folder(), work.string());
    EXPECT_EQ(posixSuiteFiles(work / "." / ".." / "work" / "").folder(), work.string());
}

// A pipe would make a reader wait for a writer that never comes; a device may never end.
TEST_F(Folder, APipeADeviceOrADirectoryIsNamedAndNeverRead) {
    ASSERT_EQ(::mkfifo((work / "PIPE").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", work / "ZERO");
    fs::create_directory(work / "DIR");
    ::alarm(10);  // a read that waits ends this test instead of hanging it
    EXPECT_EQ(files.readStart("PIPE", 10).problem.kind, FileKind::Pipe);
    EXPECT_EQ(files.readStart("ZERO", 10).problem.kind, FileKind::Device);
    EXPECT_EQ(files.readStart("DIR", 10).problem.kind, FileKind::Directory);
    ::alarm(0);
}

TEST_F(Folder, ReplaceWritesTheWholeContentAndLeavesNoTemporaryFile) {
    EXPECT_FALSE(files.replace("NP-SUM", "REPORT\r\n"));
    EXPECT_EQ(read(work / "NP-SUM"), "REPORT\r\n");
    EXPECT_FALSE(files.replace("NP-SUM", ""));
    EXPECT_EQ(read(work / "NP-SUM"), "");
    EXPECT_FALSE(files.replace("NP-DATA", std::string(1 << 20, 'x')));
    EXPECT_EQ(fs::file_size(work / "NP-DATA"), 1u << 20);
    EXPECT_EQ(names(), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
}

TEST_F(Folder, ALinkIsReplacedAndWhatItPointsToIsLeftAlone) {
    struct Case {
        const char* what;
        const char* name;
        fs::path target;  // where the link points
        bool targetExists;
    };
    const Case cases[] = {
        {"a file outside the folder", "NP-SUM", "OUTSIDE", true},
        {"a dangling link", "NP-SUM", "NOWHERE", false},
        {"the report linked to the record", "NP-SUM", "NP-DATA", true},
        {"the record linked to a file outside", "NP-DATA", "OUTSIDE", true},
    };
    for (const Case& c : cases) {
        fs::remove_all(work);
        fs::create_directory(work);
        write(root / "OUTSIDE", "OUTSIDE\r\n");
        if (std::string(c.name) != "NP-DATA") write(work / "NP-DATA", "1\r\n");
        const fs::path target = c.target == "NP-DATA" ? work / "NP-DATA" : root / c.target;
        fs::create_symlink(target, work / c.name);
        // Emptied as a run's start empties it, then written whole as its quit does: each
        // step replaces the link and leaves what it points to as it was.
        EXPECT_FALSE(files.replace(c.name, "")) << c.what;
        EXPECT_TRUE(isPlain(c.name)) << c.what;
        EXPECT_EQ(read(work / c.name), "") << c.what;
        EXPECT_EQ(fs::exists(target), c.targetExists) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(read(target), c.target == "NP-DATA" ? "1\r\n" : "OUTSIDE\r\n") << c.what;
        }
        fs::remove(work / c.name);
        fs::create_symlink(target, work / c.name);
        EXPECT_FALSE(files.replace(c.name, "NEW\r\n")) << c.what;
        EXPECT_TRUE(isPlain(c.name)) << c.what;
        EXPECT_EQ(read(work / c.name), "NEW\r\n") << c.what;
        EXPECT_EQ(fs::exists(target), c.targetExists) << c.what;
        if (c.targetExists) {
            EXPECT_EQ(read(target), c.target == "NP-DATA" ? "1\r\n" : "OUTSIDE\r\n") << c.what;
        }
    }
}

TEST_F(Folder, AHardLinkedNameGetsAFileOfItsOwn) {
    for (const std::string content : {"", "REPORT\r\n"}) {
        SCOPED_TRACE("content \"" + content + "\"");
        fs::remove_all(work);
        fs::create_directory(work);
        write(work / "NP-DATA", "1\r\n");
        fs::permissions(work / "NP-DATA", fs::perms(0640));
        fs::create_hard_link(work / "NP-DATA", work / "NP-SUM");
        EXPECT_FALSE(files.replace("NP-SUM", content));
        EXPECT_EQ(read(work / "NP-DATA"), "1\r\n");
        EXPECT_EQ(read(work / "NP-SUM"), content);
        EXPECT_EQ(fs::hard_link_count(work / "NP-DATA"), 1u);
        EXPECT_EQ(fs::status(work / "NP-SUM").permissions() & fs::perms::mask, fs::perms(0640));
    }
}

// Emptying cuts the file where it stands: the same file, its mode kept, nothing beside it.
TEST_F(Folder, EmptyingAPlainFileCutsItWhereItStands) {
    write(work / "NP-SUM", "LAST REPORT\r\n");
    fs::permissions(work / "NP-SUM", fs::perms(0604));
    struct stat before {};
    ASSERT_EQ(::stat((work / "NP-SUM").c_str(), &before), 0);
    EXPECT_FALSE(files.replace("NP-SUM", ""));
    struct stat after {};
    ASSERT_EQ(::stat((work / "NP-SUM").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_mode & 07777, 0604u);
    EXPECT_FALSE(files.replace("NP-DATA", "")) << "a missing file is made empty";
    EXPECT_EQ(read(work / "NP-DATA"), "");
    EXPECT_EQ(names(), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
}

TEST_F(Folder, APipeADeviceOrADirectoryInTheWayIsAProblemAndStays) {
    ASSERT_EQ(::mkfifo((work / "NP-SUM").c_str(), 0600), 0);
    fs::create_directory(work / "NP-DATA");
    ::alarm(10);
    for (const std::string content : {"", "REPORT"}) {
        EXPECT_EQ(files.replace("NP-SUM", content).kind, FileKind::Pipe);
        EXPECT_EQ(files.replace("NP-DATA", content).kind, FileKind::Directory);
    }
    ::alarm(0);
    EXPECT_TRUE(fs::is_fifo(work / "NP-SUM"));
    EXPECT_TRUE(fs::is_directory(work / "NP-DATA"));
    // A device node can only be made with the right to; where it can, it stays too.
    fs::remove(work / "NP-SUM");
    if (::mknod((work / "NP-SUM").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
        EXPECT_EQ(files.replace("NP-SUM", "").kind, FileKind::Device);
        EXPECT_EQ(files.replace("NP-SUM", "REPORT").kind, FileKind::Device);
        EXPECT_TRUE(fs::is_character_file(work / "NP-SUM"));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"NP-DATA", "NP-SUM"}));
}

// A write that fails half-way (here a file-size limit, which holds for root too) leaves the
// old content and no temporary file.
TEST_F(Folder, AFailedWriteLeavesTheOldContentAndNoTemporaryFile) {
    write(work / "NP-SUM", "LAST REPORT\r\n");
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    FileProblem p = files.replace("NP-SUM", std::string(1000, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_EQ(p.err, EFBIG);
    EXPECT_EQ(read(work / "NP-SUM"), "LAST REPORT\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"NP-SUM"}));
}

TEST_F(Folder, AnExistingFileKeepsItsModeAndAReadOnlyOneIsRefused) {
    write(work / "NP-SUM", "OLD");
    fs::permissions(work / "NP-SUM", fs::perms(0640));
    EXPECT_FALSE(files.replace("NP-SUM", "NEW"));
    EXPECT_EQ(fs::status(work / "NP-SUM").permissions() & fs::perms::mask, fs::perms(0640));
    if (::geteuid() != 0) {  // root may write any file
        fs::permissions(work / "NP-SUM", fs::perms(0440));
        EXPECT_EQ(files.replace("NP-SUM", "NEWER").err, EACCES);
        EXPECT_EQ(read(work / "NP-SUM"), "NEW");
        fs::permissions(work, fs::perms(0500));
        EXPECT_EQ(files.replace("NP-DATA", "1").err, EACCES);
        // Emptying could cut a writable file in a folder that refuses the later rename:
        // the folder refuses the start already.
        fs::permissions(work / "NP-SUM", fs::perms(0640));
        EXPECT_EQ(files.replace("NP-SUM", "").err, EACCES);
        EXPECT_EQ(read(work / "NP-SUM"), "NEW");
        fs::permissions(work, fs::perms(0700));
    }
}

}  // namespace
}  // namespace console
