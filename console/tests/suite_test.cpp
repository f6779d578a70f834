// Tunes on the virtual clock, random draws, whole numbers, the suite's files and the runner.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "console/console.h"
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
    struct Case { const char* music; float hz; double seconds; };
    const Case cases[] = {
        {"A", 1760.0f, 0.5}, {"c", 1046.502f, 0.5}, {"A#", 1864.655f, 0.5}, {"B-", 1864.655f, 0.5},
        {"A8", 1760.0f, 0.25}, {"A2.", 1760.0f, 1.5}, {"A4..", 1760.0f, 1.125}, {" ; a ;", 1760.0f, 0.5},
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
    struct Case { int seconds; float draws[3]; };
    for (const Case& c : {Case{0, {0.1677659f, 0.1780800f, 0.5438050f}},
                          Case{30, {0.1351426f, 0.3696999f, 0.6876954f}}}) {
        Random r;
        r.randomize(c.seconds);
        EXPECT_EQ(r.x, 256u * c.seconds + 5);
        for (float want : c.draws) EXPECT_NEAR(r.next(), want, 5e-7f) << c.seconds;
    }
}

TEST(Whole, RoundsHalvesAwayFromZeroAndStopsOutsideSixteenBits) {
    struct Case { float v; int want; };
    for (Case c : {Case{2.5f, 3}, Case{-2.5f, -3}, Case{0.5f, 1}, Case{-0.5f, -1}, Case{2.4f, 2},
                   Case{-2.4f, -2}, Case{32767.49f, 32767}, Case{-32768.4f, -32768}})
        EXPECT_EQ(toWhole(c.v), c.want) << c.v;
    EXPECT_EQ(failureOf([] { toWhole(32767.5f); }), kOverflow);
    EXPECT_EQ(failureOf([] { toWhole(-1e30f); }), kOverflow);
    EXPECT_EQ(failureOf([] { toWhole(std::numeric_limits<float>::quiet_NaN()); }), kOverflow);
    EXPECT_EQ(failureOf([] { checked(3e38f); }), kOverflow);
    EXPECT_EQ(checked(1e-39f), 0.0f);
}

TEST(Whole, MenuChoicesRoundBeforeTheRangeTestAndNeverOverflow) {
    struct Case { float answer; int want; };
    for (Case c : {Case{0.5f, 1}, Case{6.4f, 6}, Case{6.5f, 0}, Case{0.4f, 0}, Case{-0.5f, 0},
                   Case{1e30f, 0}, Case{-1e30f, 0}, Case{40000.0f, 0},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0}})
        EXPECT_EQ(menuChoice(c.answer, 1, 6), c.want) << c.answer;
}

TEST(Scheme, OnlyDisplayTypeOneGivesColours) {
    EXPECT_EQ(chooseColourScheme(ProgramKind::Forecast, 1).normal, 13);
    EXPECT_EQ(chooseColourScheme(ProgramKind::Forecast, 1).blinking, 29);
    EXPECT_EQ(chooseColourScheme(ProgramKind::Conlab, 1).slot3, 15);
    EXPECT_EQ(chooseColourScheme(ProgramKind::Conlab, 1).slot4, 10);
    for (float t : {2.0f, 0.0f, -1.0f, 1.5f}) {
        ColourScheme s = chooseColourScheme(ProgramKind::Conlab, t);
        EXPECT_EQ(s.normal, 7);
        EXPECT_EQ(s.blinking, 23);
    }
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
    void write(const std::string& name, const std::string& bytes) { std::ofstream(dir / name, std::ios::binary) << bytes; }
    std::string read(const std::string& name) {
        std::ifstream in(dir / name, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

TEST_F(FilesFixture, DisplayTypeIsTheFirstValue) {
    struct Case { const char* bytes; float want; };
    for (Case c : {Case{"1", 1}, Case{"  1,4.6,\"X\",1\r\n", 1}, Case{"1\r\n0\r\n", 1}, Case{"0\r\n", 0},
                   Case{"2", 2}, Case{"1.5 7", 1.5f}, Case{"COLOUR,1", 0}, Case{"-1", -1}}) {
        write("NP-DATA", c.bytes);
        EXPECT_EQ(con->readDisplayType(), c.want) << c.bytes;
    }
    // A first field too long to read whole is not a number, whatever it starts with.
    write("NP-DATA", "1." + std::string(5000, '0') + "X\r\n");
    EXPECT_EQ(con->readDisplayType(), 0.0f);
    write("NP-DATA", "1." + std::string(3000, '0') + "\r\n");
    EXPECT_EQ(con->readDisplayType(), 1.0f);
    write("NP-DATA", "");
    EXPECT_EQ(failureOf([&] { con->readDisplayType(); }), kInputPastEnd);
    write("NP-DATA", "  \r\n");
    EXPECT_EQ(failureOf([&] { con->readDisplayType(); }), kInputPastEnd);
    fs::remove(dir / "NP-DATA");
    EXPECT_EQ(failureOf([&] { con->readDisplayType(); }), kFileNotFound);
}

TEST_F(FilesFixture, RecordsAndReportLinesEndWithCrLf) {
    con->openOutput("NP-SUM", 1);
    con->openOutput("NP-DATA", 2);
    con->writeRecord(2, {1.0f, 4.6f, 5.0f, 0.3125f, 0.6543211f, 123.4567f, std::string("CONLAB"), 1.0f});
    con->closeFile(2);
    con->printText(1, "TRY");
    con->printNumber(1, 1, false);
    con->printUsing(1, "#.##", 0.5f, true);
    con->printText(1, "", true);
    con->closeAllFiles();
    EXPECT_EQ(read("NP-DATA"), "1,4.6,5,.3125,.6543211,123.4567,\"CONLAB\",1\r\n");
    EXPECT_EQ(read("NP-SUM"), "TRY 1 0.50\r\n\r\n");
}

TEST_F(FilesFixture, OpenOutputEmptiesAnExistingFile) {
    write("NP-DATA", "1\r\n");
    con->openOutput("NP-DATA", 2);
    con->closeFile(2);
    EXPECT_EQ(read("NP-DATA"), "");
}

TEST_F(FilesFixture, SystemErrorsBecomeRunFailures) {
    if (::access("/dev/full", W_OK) == 0) {
        fs::create_symlink("/dev/full", dir / "NP-SUM");
        con->openOutput("NP-SUM", 1);
        con->printText(1, "x", true);
        EXPECT_EQ(failureOf([&] { con->closeFile(1); }), kDiskFull);
    }
    fs::create_directory(dir / "ro");
    ::chmod((dir / "ro").c_str(), 0500);
    if (::geteuid() != 0) {
        Console inRo(tb.backend(), "test", dir / "ro");
        EXPECT_EQ(failureOf([&] { inRo.openOutput("NP-SUM", 1); }), kDiskWriteProtect);
    }
    EXPECT_EQ(failureOf([&] { con->printText(3, "x"); }), kIllegalFunctionCall);
}

TEST_F(FilesFixture, FailureClosesFilesWithWhatWasWritten) {
    RunOutcome out = runGuarded(*con, [](Console& c) {
        c.openOutput("NP-SUM", 1);
        c.printText(1, "kept", true);
        c.printText("half");
        runFailure(kOverflow);
    }, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(out.kind, RunOutcome::Kind::Failure);
    EXPECT_EQ(out.message, kOverflow);
    EXPECT_EQ(read("NP-SUM"), "kept\r\n");
    EXPECT_EQ(rowText(tb.last, 2), "Overflow in test");
}

TEST_F(FilesFixture, HandOverClosesFilesAndMissingProgramIsFileNotFound) {
    auto body = [](Console& c) {
        c.openOutput("NP-SUM", 1);
        c.printText(1, "report", true);
        c.startProgram("DESIGN");
    };
    RunOutcome found = runGuarded(*con, body, [](const std::string& n) {
        return std::optional<fs::path>("/suite/" + n);
    });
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
    ::setenv("PATH", (":" + bin.string()).c_str(), 1);
    fs::current_path(dir);
    EXPECT_EQ(locateSuiteProgram("ONPATH"), bin / "ONPATH");
    EXPECT_EQ(locateSuiteProgram("ONLYHERE"), std::nullopt);
    EXPECT_EQ(locateSuiteProgram("../bin/ONPATH"), std::nullopt);
    fs::current_path(cwd);
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace console
