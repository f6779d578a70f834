// Tunes on the virtual clock, random draws, whole numbers, the suite's files and the runner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sstream>

#include "console/console.h"
#include "console/memfiles.h"
#include "console/run.h"
#include "console/testing.h"
#include "console/tune.h"

namespace console {
namespace {

namespace fs = std::filesystem;

std::string failureOf(auto f) {
    try {
        f();
    } catch (const RunFailure& e) {
        return e.message;
    }
    return "(none)";
}

TEST(Tune, OneNoteReturnsAtOnceRestHoldsTheProgram) {
    TestBackend tb;
    Console con(tb.backend(), "test");
    con.playTune("a");
    EXPECT_EQ(tb.clock, 0.0);
    ASSERT_EQ(tb.tones.size(), 1u);
    EXPECT_FLOAT_EQ(tb.tones[0].hz, 1760.0f);
    EXPECT_DOUBLE_EQ(tb.tones[0].seconds, 0.4375);
    con.playTune("A");  // the same tune: waits for the first note to finish
    EXPECT_DOUBLE_EQ(tb.clock, 0.5);
    EXPECT_DOUBLE_EQ(tb.tones[1].at, 0.5);
    tb.clock = 10;
    con.playTune("MF P1. A");
    EXPECT_DOUBLE_EQ(tb.clock, 13.0);
    EXPECT_DOUBLE_EQ(tb.tones.back().at, 13.0);
}

TEST(Tune, PitchesLengthsAndDots) {
    struct Case {
        const char* music;
        float hz;
        double seconds;
    };
    const Case cases[] = {
        {"A", 1760.0f, 0.5},      {"c", 1046.502f, 0.5},    {"A#", 1864.655f, 0.5},
        {"B-", 1864.655f, 0.5},   {"A8", 1760.0f, 0.25},    {"A2.", 1760.0f, 1.5},
        {"A4..", 1760.0f, 1.125}, {" ; a ;", 1760.0f, 0.5},
    };
    for (const Case& c : cases) {
        std::vector<TuneEvent> e = parseTune(c.music);
        ASSERT_EQ(e.size(), 1u) << c.music;
        EXPECT_NEAR(e[0].hz, c.hz, 0.01) << c.music;
        EXPECT_DOUBLE_EQ(e[0].duration, c.seconds) << c.music;
        EXPECT_DOUBLE_EQ(e[0].sounding, c.seconds * 7 / 8) << c.music;
    }
    EXPECT_EQ(failureOf([] { parseTune("P0"); }), kIllegalFunctionCall);
    EXPECT_EQ(failureOf([] { parseTune("X"); }), kIllegalFunctionCall);
}

TEST(Random, DrawsForSeconds0And30) {
    struct Case {
        int seconds;
        float draws[3];
    };
    for (const Case& c : {Case{0, {0.1677659f, 0.1780800f, 0.5438050f}},
                          Case{30, {0.1351426f, 0.3696999f, 0.6876954f}}}) {
        Random r;
        r.randomize(c.seconds);
        EXPECT_EQ(r.x, 256u * static_cast<unsigned>(c.seconds) + 5);
        for (float want : c.draws) EXPECT_NEAR(r.next(), want, 5e-7f) << c.seconds;
    }
}

TEST(Whole, RoundsHalvesAwayFromZeroAndStopsOutsideSixteenBits) {
    struct Case {
        float v;
        int want;
    };
    for (Case c : {Case{2.5f, 3}, Case{-2.5f, -3}, Case{0.5f, 1}, Case{-0.5f, -1}, Case{2.4f, 2},
                   Case{-2.4f, -2}, Case{32767.49f, 32767}, Case{-32768.4f, -32768}})
        EXPECT_EQ(toWhole(c.v), c.want) << c.v;
    EXPECT_EQ(failureOf([] { toWhole(32767.5f); }), kOverflow);
    EXPECT_EQ(failureOf([] { toWhole(-1e30f); }), kOverflow);
    EXPECT_EQ(failureOf([] { toWhole(std::numeric_limits<float>::quiet_NaN()); }), kOverflow);
}

TEST(Whole, MenuChoicesRoundBeforeTheRangeTestAndNeverOverflow) {
    struct Case {
        float answer;
        int want;
    };
    for (Case c : {Case{0.5f, 1}, Case{6.4f, 6}, Case{6.5f, 0}, Case{0.4f, 0}, Case{-0.5f, 0},
                   Case{1e30f, 0}, Case{-1e30f, 0}, Case{40000.0f, 0},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(menuChoice(c.answer, 1, 6), c.want) << c.answer;
}

TEST(DisplayType, OnlyExactlyOneIsAColourDisplay) {
    struct Case {
        float type;
        bool colour;
    };
    for (Case c : {Case{1.0f, true}, Case{2.0f, false}, Case{0.0f, false}, Case{-1.0f, false},
                   Case{1.5f, false}, Case{0.99999994f, false}, Case{1.0000001f, false}})
        EXPECT_EQ(isColourDisplay(c.type), c.colour) << c.type;
}

struct FilesFixture : ::testing::Test {
    fs::path dir;
    TestBackend tb;
    std::unique_ptr<Console> con;
    void SetUp() override {
        char tmpl[] = "/tmp/console-files-XXXXXX";
        dir = ::mkdtemp(tmpl);
        con = std::make_unique<Console>(tb.backend(), "test", dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(FilesFixture, DisplayTypeIsTheFirstValue) {
    struct Case {
        std::string bytes;
        float want;
    };
    const Case cases[] = {
        {"1", 1},
        {"  1,4.6,\"X\",1\r\n", 1},
        {"1\r\n0\r\n", 1},
        {"0\r\n", 0},
        {"2", 2},
        {"1.5 7", 1.5f},
        {"COLOUR,1", 0},
        {"-1", -1},
        // an empty first field is a field that is not a number
        {",1", 0},
        {"\r\n,1\r\n", 0},
        {" ,1\r\n", 0},
        // an empty first line before the value is skipped like blanks
        {"\r\n1\r\n", 1},
        {"\r\n\r\n 1,2\r\n", 1},
        // a first field too long to read whole is not a number, whatever it starts with
        {"1." + std::string(5000, '0') + "X\r\n", 0},
        {"1." + std::string(3000, '0') + "\r\n", 1},
        // blanks before the value take no part of the field's length
        {std::string(20000, ' ') + "1\r\n", 1},
    };
    for (const Case& c : cases) {
        write("NP-DATA", c.bytes);
        EXPECT_EQ(con->readDisplayType(), c.want) << c.bytes.substr(0, 40);
    }
    // Only a file that holds no value at all has nothing to read.
    for (const char* nothing : {"", "  \r\n", "\r\n\r\n\t \r\n"}) {
        write("NP-DATA", nothing);
        EXPECT_EQ(failureOf([&] { con->readDisplayType(); }), kInputPastEnd) << nothing;
    }
    fs::remove(dir / "NP-DATA");
    EXPECT_EQ(failureOf([&] { con->readDisplayType(); }), kFileNotFound);
}

TEST_F(FilesFixture, RecordsAndReportLinesEndWithCrLf) {
    con->openOutput("NP-SUM", File{1});
    con->openOutput("NP-DATA", File{2});
    con->writeRecord(
        File{2}, {1.0f, 4.6f, 5.0f, 0.3125f, 0.6543211f, 123.4567f, std::string("CONLAB"), 1.0f});
    con->closeFile(File{2});
    con->printText(File{1}, "TRY");
    con->printNumber(File{1}, 1, false);
    con->printUsing(File{1}, "#.##", 0.5f, true);
    con->printText(File{1}, "", true);
    RunnerAccess::closeAllFiles(*con);
    EXPECT_EQ(read("NP-DATA"), "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n");
    EXPECT_EQ(read("NP-SUM"), "TRY 1 0.50\r\n\r\n");
}

TEST_F(FilesFixture, OpenOutputEmptiesAnExistingFile) {
    write("NP-DATA", "1\r\n");
    con->openOutput("NP-DATA", File{2});
    EXPECT_EQ(read("NP-DATA"), "");
    con->closeFile(File{2});
    EXPECT_EQ(read("NP-DATA"), "");
}

// The text is code page 437, as typed and shown; the files hold it in UTF-8, and a masked
// text field counts characters.
TEST(SuiteFiles, TextGoesIntoTheFilesInUtf8) {
    TestBackend tb;
    MemoryFiles mem;
    Console con(tb.backend(), "test", mem.files());
    con.openOutput("NP-SUM", File{1});
    con.openOutput("NP-DATA", File{2});
    con.writeRecord(File{2}, {1.0f, std::string("Jos\x82 M\x81ller"), 1.0f});
    con.printText(File{1}, "FOR Jos\x82 M\x81ller", true);
    con.printUsing(File{1}, "\\       \\", "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82", true);
    con.printText(File{1}, "\xc9\xcd\xbb", true);
    RunnerAccess::closeAllFiles(con);
    EXPECT_EQ(mem.bytes("NP-DATA"), "1,\"Jos\xc3\xa9 M\xc3\xbcller\",1\r\n");
    std::string nineAcute;  // the field's 9 characters, 18 bytes
    for (int i = 0; i < 9; ++i) nineAcute += "\xc3\xa9";
    EXPECT_EQ(mem.bytes("NP-SUM"), "FOR Jos\xc3\xa9 M\xc3\xbcller\r\n" + nineAcute +
                                       "\r\n\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\r\n");
}

// Each file gets its whole content in one step when it is closed, never piece by piece, and a
// file nothing was written to is left as openOutput made it.
TEST(SuiteFiles, EachFileIsWrittenWholeWhenItIsClosed) {
    TestBackend tb;
    MemoryFiles mem;
    mem.put("NP-DATA", "1\r\n");
    Console con(tb.backend(), "test", mem.files());
    con.openOutput("NP-SUM", File{1});
    con.openOutput("NP-DATA", File{2});
    EXPECT_EQ(mem.bytes("NP-SUM"), "");
    EXPECT_EQ(mem.bytes("NP-DATA"), "");
    con.writeRecord(File{2}, {1.0f, 1.0f});
    con.printText(File{1}, "LINE 1", true);
    EXPECT_EQ(mem.bytes("NP-DATA"), "") << "nothing reaches the file before it is closed";
    con.closeFile(File{2});
    EXPECT_EQ(mem.bytes("NP-DATA"), "1,1\r\n");
    con.printText(File{1}, "LINE 2", true);
    EXPECT_EQ(mem.bytes("NP-SUM"), "");
    RunnerAccess::closeAllFiles(con);
    EXPECT_EQ(mem.bytes("NP-SUM"), "LINE 1\r\nLINE 2\r\n");
    EXPECT_EQ(mem.writes, (std::vector<std::string>{"NP-SUM", "NP-DATA", "NP-DATA", "NP-SUM"}));
}

// A run that ends before its quit has written nothing more: it leaves the files alone, so
// that what another run in the same folder has written since stays whole.
TEST(SuiteFiles, AnInterruptedRunLeavesAnotherRunsFilesAlone) {
    TestBackend tb;
    MemoryFiles mem;
    mem.put("NP-DATA", "1\r\n");
    Console con(tb.backend(), "test", mem.files());
    RunOutcome out = runGuarded(
        con,
        [&](Console& c) {
            c.readDisplayType();
            c.openOutput("NP-SUM", File{1});
            c.openOutput("NP-DATA", File{2});
            mem.put("NP-DATA", "OTHER RUN'S RECORD\r\n");
            mem.put("NP-SUM", "OTHER RUN'S REPORT\r\n");
            runFailure(kBreak);
        },
        [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(out.message, kBreak);
    EXPECT_EQ(mem.bytes("NP-DATA"), "OTHER RUN'S RECORD\r\n");
    EXPECT_EQ(mem.bytes("NP-SUM"), "OTHER RUN'S REPORT\r\n");
}

// Every file row of the failure table, in-process: the message on the screen and, for
// standard error, which file in which folder and what to do.
TEST(SuiteFiles, EveryFileFailureHasItsMessageAndSaysWhichFile) {
    enum class Step { ReadDisplayType, Create, Close };
    struct Case {
        const char* what;
        std::function<void(MemoryFiles&)> make;
        Step step;
        const char* message;
        std::vector<std::string> detail;  // parts the note on standard error holds
    };
    const std::string folder = "/home/ann/suite";
    auto readError = [](int err) {
        return [err](MemoryFiles& m) { m.readErrors["NP-DATA"] = err; };
    };
    auto createError = [](int err) {
        return [err](MemoryFiles& m) { m.writeFaults["NP-SUM"] = {err, 0}; };
    };
    auto closeError = [](int err) {
        return [err](MemoryFiles& m) { m.writeFaults["NP-SUM"] = {err, 1}; };
    };
    auto kind = [](const char* name, FileKind k) {
        return [name, k](MemoryFiles& m) { m.putKind(name, k); };
    };
    const Case cases[] = {
        {"NP-DATA missing",
         [](MemoryFiles& m) { m.entries.erase("NP-DATA"); },
         Step::ReadDisplayType,
         kFileNotFound,
         {"no file NP-DATA in " + folder, "echo 1 > NP-DATA"}},
        {"NP-DATA empty",
         [](MemoryFiles& m) { m.put("NP-DATA", ""); },
         Step::ReadDisplayType,
         kInputPastEnd,
         {"NP-DATA in " + folder + " is empty", "conlab", "echo 1 > NP-DATA"}},
        {"NP-DATA only blanks",
         [](MemoryFiles& m) { m.put("NP-DATA", " \r\n"); },
         Step::ReadDisplayType,
         kInputPastEnd,
         {"NP-DATA in " + folder + " holds only blanks", "echo 1 > NP-DATA"}},
        {"NP-DATA unreadable",
         readError(EACCES),
         Step::ReadDisplayType,
         kDeviceIOError,
         {"NP-DATA in " + folder + " could not be read", "chmod u+r NP-DATA"}},
        {"NP-DATA read error",
         readError(EIO),
         Step::ReadDisplayType,
         kDeviceIOError,
         {"NP-DATA in " + folder + " could not be read"}},
        {"NP-DATA, no descriptor left",
         readError(EMFILE),
         Step::ReadDisplayType,
         kTooManyFiles,
         {"NP-DATA in " + folder}},
        {"NP-DATA's disk gone",
         readError(ENOMEDIUM),
         Step::ReadDisplayType,
         kDiskNotReady,
         {"NP-DATA in " + folder}},
        {"NP-DATA a directory",
         kind("NP-DATA", FileKind::Directory),
         Step::ReadDisplayType,
         kDeviceIOError,
         {"NP-DATA in " + folder + " is a directory, not a plain file"}},
        {"NP-DATA a named pipe",
         kind("NP-DATA", FileKind::Pipe),
         Step::ReadDisplayType,
         kDeviceIOError,
         {"NP-DATA in " + folder + " is a named pipe, not a plain file"}},
        {"NP-DATA a device",
         kind("NP-DATA", FileKind::Device),
         Step::ReadDisplayType,
         kDeviceIOError,
         {"NP-DATA in " + folder + " is a device, not a plain file"}},
        {"disk full",
         closeError(ENOSPC),
         Step::Close,
         kDiskFull,
         {"NP-SUM in " + folder + " could not be written", "Make room"}},
        {"over quota", closeError(EDQUOT), Step::Close, kDiskFull, {"NP-SUM in " + folder}},
        {"write error",
         closeError(EIO),
         Step::Close,
         kDeviceIOError,
         {"NP-SUM in " + folder + " could not be written"}},
        {"read-only file system",
         createError(EROFS),
         Step::Create,
         kDiskWriteProtect,
         {"NP-SUM in " + folder + " could not be written", "a folder you may write to"}},
        {"folder not writable",
         createError(EACCES),
         Step::Create,
         kDiskWriteProtect,
         {"NP-SUM in " + folder}},
        {"no descriptor left",
         createError(EMFILE),
         Step::Create,
         kTooManyFiles,
         {"NP-SUM in " + folder}},
        {"folder gone", createError(ENOENT), Step::Create, kFileNotFound, {"NP-SUM in " + folder}},
        {"disk gone", createError(ENXIO), Step::Create, kDiskNotReady, {"NP-SUM in " + folder}},
        {"a directory in the way",
         createError(EISDIR),
         Step::Create,
         kDeviceIOError,
         {"NP-SUM in " + folder}},
        {"NP-SUM a directory",
         kind("NP-SUM", FileKind::Directory),
         Step::Create,
         kDeviceIOError,
         {"NP-SUM in " + folder + " is a directory, not a plain file"}},
        {"NP-SUM a named pipe",
         kind("NP-SUM", FileKind::Pipe),
         Step::Create,
         kDeviceIOError,
         {"NP-SUM in " + folder + " is a named pipe, not a plain file"}},
    };
    for (const Case& c : cases) {
        TestBackend tb;
        MemoryFiles mem;
        mem.folderName = folder;
        mem.put("NP-DATA", "1\r\n").put("NP-SUM", "LAST RUN'S REPORT\r\n");
        c.make(mem);
        Console con(tb.backend(), "test", mem.files());
        RunOutcome out = runGuarded(
            con,
            [&](Console& run) {
                if (c.step == Step::ReadDisplayType) run.readDisplayType();
                run.openOutput("NP-SUM", File{1});
                run.printText(File{1}, "REPORT", true);
                run.closeFile(File{1});
            },
            [](const std::string&) { return std::nullopt; });
        EXPECT_EQ(out.kind, RunOutcome::Kind::Failure) << c.what;
        EXPECT_EQ(out.message, c.message) << c.what;
        EXPECT_EQ(rowText(tb.last, 1), std::string(c.message) + " in test") << c.what;
        for (const std::string& part : c.detail)
            EXPECT_NE(out.detail.find(part), std::string::npos)
                << c.what << ": \"" << out.detail << "\" lacks \"" << part << "\"";
        if (c.step == Step::Close) {
            EXPECT_EQ(mem.bytes("NP-SUM"), "") << c.what << ": as openOutput left it";
        } else if (c.step == Step::ReadDisplayType) {
            EXPECT_EQ(mem.bytes("NP-SUM"), "LAST RUN'S REPORT\r\n") << c.what << ": untouched";
        }
    }
}

TEST_F(FilesFixture, AFileNumberThatIsNotOpenIsAnIllegalCall) {
    EXPECT_EQ(failureOf([&] { con->printText(File{3}, "x"); }), kIllegalFunctionCall);
    EXPECT_EQ(failureOf([&] { con->openOutput("NP-SUM", File{4}); }), kIllegalFunctionCall);
    con->openOutput("NP-SUM", File{1});
    con->closeFile(File{1});
    EXPECT_EQ(failureOf([&] { con->closeFile(File{1}); }), kIllegalFunctionCall);
}

TEST_F(FilesFixture, FailureClosesFilesWithWhatWasWritten) {
    RunOutcome out = runGuarded(
        *con,
        [](Console& c) {
            c.openOutput("NP-SUM", File{1});
            c.printText(File{1}, "kept", true);
            c.printText("half");
            runFailure(kOverflow);
        },
        [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(out.kind, RunOutcome::Kind::Failure);
    EXPECT_EQ(out.message, kOverflow);
    EXPECT_EQ(read("NP-SUM"), "kept\r\n");
    EXPECT_EQ(rowText(tb.last, 2), "Overflow in test");
}

TEST_F(FilesFixture, HandOverClosesFilesAndMissingProgramIsFileNotFound) {
    auto body = [](Console& c) {
        c.openOutput("NP-SUM", File{1});
        c.printText(File{1}, "report", true);
        c.startProgram("DESIGN");
    };
    RunOutcome found = runGuarded(
        *con, body, [](const std::string& n) { return std::optional<fs::path>("/suite/" + n); });
    EXPECT_EQ(found.kind, RunOutcome::Kind::HandOver);
    EXPECT_EQ(found.programPath, fs::path("/suite/DESIGN"));
    EXPECT_EQ(read("NP-SUM"), "report\r\n");
    RunOutcome missing = runGuarded(*con, body, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(missing.message, kFileNotFound);
    EXPECT_EQ(read("NP-SUM"), "report\r\n");  // complete before the lookup
}

TEST_F(FilesFixture, SuiteProgramsAreFoundBesideTheProgramOrOnPathNeverInTheWorkingDirectory) {
    fs::path cwd = fs::current_path();
    fs::path bin = dir / "bin";
    fs::create_directory(bin);
    for (fs::path p : {dir / "ONLYHERE", bin / "ONPATH"}) {
        write(p.lexically_relative(dir).string(), "#!/bin/sh\n");
        ::chmod(p.c_str(), 0755);
    }
    const char* oldPath = std::getenv("PATH");
    std::string saved = oldPath ? oldPath : "";
    std::string path = ":";  // an empty entry first: it must not mean the working directory
    path += bin.string();
    ::setenv("PATH", path.c_str(), 1);
    fs::current_path(dir);
    EXPECT_EQ(locateSuiteProgram("ONPATH"), bin / "ONPATH");
    EXPECT_EQ(locateSuiteProgram("ONLYHERE"), std::nullopt);
    EXPECT_EQ(locateSuiteProgram("../bin/ONPATH"), std::nullopt);
    fs::current_path(cwd);
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace console
