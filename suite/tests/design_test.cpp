// DESIGN in-process: the record's eight fields on one screen, and a clear message for every
// kind of "NP-DATA" that is not a hand-off record; either way Enter returns to MENU1.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "scratch.h"
#include "suite/datafile.h"
#include "suite/suite.h"

namespace suite {
namespace {

using namespace suite::testing;
using console::RunOutcome;

// A field row: its number in column 5, its meaning from column 9, its value from column 44.
std::string fieldRow(int n, const std::string& label, const std::string& value) {
    std::string r = "    " + std::to_string(n);
    r.resize(8, ' ');
    r += label;
    r.resize(43, ' ');
    return r + value;
}

struct DesignRun {
    console::TestBackend tb;
    RunOutcome outcome;

    explicit DesignRun(const Scratch& dir) { outcome = runIn(dir, tb, "DESIGN", runDesign, {""}); }
    const console::Screen& screen() const { return tb.prompts.at(0); }
};

void expectBackToTheMenu(const DesignRun& run, const std::string& what) {
    EXPECT_EQ(run.outcome.kind, RunOutcome::Kind::HandOver) << what << ": " << run.outcome.message;
    EXPECT_EQ(run.outcome.program, "MENU1") << what;
    ASSERT_EQ(run.tb.prompts.size(), 1u) << what;
    const console::Screen& s = run.screen();
    EXPECT_EQ(row(s, 2), std::string(33, ' ') + "PRODUCT DESIGN") << what;
    EXPECT_EQ(row(s, 18),
              "    THE PRODUCT-DESIGN PART OF THE SUITE IS NOT PART OF THIS INSTALLATION;")
        << what;
    EXPECT_EQ(row(s, 22), "    PRESS ENTER TO RETURN TO THE MENU.") << what;
}

TEST(DesignRecord, ShowsTheEightFieldsWithTheirMeanings) {
    Scratch dir;
    const std::string record = "1,4.6,5,.3125,.6543211,123.4567,\"SMITH, J.\",1\r\n";
    dir.writeData(record);
    DesignRun run(dir);
    expectBackToTheMenu(run, "record");
    const console::Screen& s = run.screen();
    EXPECT_EQ(row(s, 5), "    THE HAND-OFF RECORD THAT THE POSITIONING EXERCISE LEFT IN NP-DATA:");
    EXPECT_EQ(row(s, 7), fieldRow(1, "DISPLAY TYPE", "1  (COLOUR)"));
    EXPECT_EQ(row(s, 8), fieldRow(2, "BEST TRY'S WORKING EASE OF USE", "4.6"));
    EXPECT_EQ(row(s, 9), fieldRow(3, "BEST TRY'S WORKING POWER", "5"));
    EXPECT_EQ(row(s, 10), fieldRow(4, "SHARE OF THE MARKET (FRACTION)", ".3125  (31.25%)"));
    EXPECT_EQ(row(s, 11), fieldRow(5, "UNIT COST ($000)", ".6543211"));
    EXPECT_EQ(row(s, 12), fieldRow(6, "PROFIT ($MM)", "123.4567"));
    EXPECT_EQ(row(s, 13), fieldRow(7, "STUDENT'S NAME", "\"SMITH, J.\""));
    EXPECT_EQ(row(s, 14), fieldRow(8, "CLOSING FIELD (ALWAYS 1)", "1"));
    EXPECT_EQ(row(s, 15), "");
    // conlab's colours on a colour display: the background stays 5.
    EXPECT_EQ(s.at(7, 9).fg, 11);
    EXPECT_EQ(s.at(7, 9).bg, 5);
    EXPECT_EQ(s.at(1, 1).bg, 5);
    EXPECT_EQ(s.at(2, 34).fg, 15);
    // DESIGN only reads the record.
    EXPECT_EQ(dir.readData(), record);
}

TEST(DesignRecord, MonochromeAndALongNameStayInTheirColumns) {
    Scratch dir;
    const std::string name = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEFGHIJKLMNOPQRSTUVWX";
    dir.writeData("0,0,0,0,0,-1000,\"" + name + "\",1\r\n");
    DesignRun run(dir);
    expectBackToTheMenu(run, "long name");
    const console::Screen& s = run.screen();
    EXPECT_EQ(row(s, 7), fieldRow(1, "DISPLAY TYPE", "0  (MONOCHROME)"));
    EXPECT_EQ(row(s, 10), fieldRow(4, "SHARE OF THE MARKET (FRACTION)", "0  (0.00%)"));
    EXPECT_EQ(row(s, 12), fieldRow(6, "PROFIT ($MM)", "-1000"));
    EXPECT_EQ(row(s, 13), fieldRow(7, "STUDENT'S NAME", "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234...\""));
    EXPECT_EQ(row(s, 14), fieldRow(8, "CLOSING FIELD (ALWAYS 1)", "1"));
    EXPECT_EQ(row(s, 15), "        (THE NAME HAS 60 CHARACTERS; THE FIRST 31 ARE SHOWN.)");
    EXPECT_EQ(s.at(7, 9).fg, 7);
    EXPECT_EQ(s.at(7, 9).bg, 0);
}

TEST(DesignProblem, EveryFileThatIsNotARecordGetsAMessage) {
    struct Case {
        const char* what;
        void (*make)(const Scratch&);
        std::string message;
    };
    const Case cases[] = {
        {"missing", [](const Scratch&) {}, "THERE IS NO FILE NP-DATA IN THIS DIRECTORY."},
        {"empty", [](const Scratch& d) { d.writeData(""); }, "THE FILE IS EMPTY."},
        {"directory", [](const Scratch& d) { fs::create_directory(d.dataFile()); },
         "NP-DATA IS NOT A PLAIN FILE (A DIRECTORY, A PIPE OR A DEVICE)."},
        // a pipe: opening it to read would wait for a writer that never comes
        {"pipe", [](const Scratch& d) { ASSERT_EQ(::mkfifo(d.dataFile().c_str(), 0600), 0); },
         "NP-DATA IS NOT A PLAIN FILE (A DIRECTORY, A PIPE OR A DEVICE)."},
        {"binary garbage",
         [](const Scratch& d) {
             d.writeData(
                 std::string("\x7f"
                             "ELF\x02\x01\x00\x00",
                             8));
         },
         "THE FILE HOLDS CONTROL CHARACTERS, NOT A RECORD LINE."},
        {"truncated", [](const Scratch& d) { d.writeData("1,4.6,5,.31"); },
         "THE RECORD HAS NO LINE END; IT MAY HAVE BEEN CUT SHORT."},
        {"menu's one-field record", [](const Scratch& d) { d.writeData("1\r\n"); },
         "THE RECORD ENDS AFTER FIELD 1; IT SHOULD HAVE 8."},
        {"malformed field",
         [](const Scratch& d) { d.writeData("1,4.6,FIVE,.3125,.6543211,123.4567,\"X\",1\r\n"); },
         "FIELD 3 (POWER) IS NOT A NUMBER."},
        {"one byte over the limit",
         [](const Scratch& d) { d.writeData(std::string(kMaxDataBytes + 1, '1')); },
         "NP-DATA IS LARGER THAN 4096 BYTES, FAR TOO LARGE FOR A HAND-OFF RECORD."},
        {"a gigabyte",
         [](const Scratch& d) {
             d.writeData("1,");
             fs::resize_file(d.dataFile(), std::uintmax_t{1} << 30);  // sparse: costs no disk
         },
         "NP-DATA IS LARGER THAN 4096 BYTES, FAR TOO LARGE FOR A HAND-OFF RECORD."},
    };
    for (const Case& c : cases) {
        Scratch dir;
        c.make(dir);
        const auto start = std::chrono::steady_clock::now();
        DesignRun run(dir);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.what;
        expectBackToTheMenu(run, c.what);
        const console::Screen& s = run.screen();
        EXPECT_EQ(row(s, 5), "    NP-DATA DOES NOT HOLD A HAND-OFF RECORD:") << c.what;
        EXPECT_EQ(row(s, 7), "    " + c.message) << c.what;
        EXPECT_EQ(row(s, 10), "    THE RECORD IS WRITTEN WHEN A STUDENT QUITS THE NEW-PRODUCT")
            << c.what;
    }
}

TEST(DesignProblem, ADamagedRecordStillTakesItsDisplayTypeForTheColours) {
    Scratch dir;
    dir.writeData("1,4.6,5\r\n");
    DesignRun run(dir);
    expectBackToTheMenu(run, "damaged");
    EXPECT_EQ(row(run.screen(), 7), "    THE RECORD ENDS AFTER FIELD 3; IT SHOULD HAVE 8.");
    EXPECT_EQ(run.screen().at(7, 5).bg, 5);
}

}  // namespace
}  // namespace suite
