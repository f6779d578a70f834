// A name beyond ASCII from conlab to DESIGN: typed in code page 437, written into "NP-DATA"
// and "NP-SUM" in UTF-8, and shown again by DESIGN, with the report's fixed-width field and
// DESIGN's columns counted in characters.
#include <gtest/gtest.h>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/memfiles.h"
#include "console/testing.h"
#include "scratch.h"
#include "suite/suite.h"

namespace suite {
namespace {

using console::RunOutcome;

std::string line(const std::string& text, size_t n) {
    size_t at = 0;
    for (size_t i = 0; i < n && at != std::string::npos; ++i) at = text.find("\r\n", at) + 2;
    return text.substr(at, text.find("\r\n", at) - at);
}

TEST(Utf8, ANameWithAccentsGoesFromConlabThroughNpDataToDesign) {
    console::MemoryFiles files;
    files.put("NP-DATA", "1\r\n");
    console::TestBackend conlab;
    // "José Müller" as typed: é and ü are code page 437 codes 130 and 129
    for (const char* a :
         {"", "", "", "", "", "", "", "", "", "Jos\x82 M\x81ller", "3.5", "3.5", "1000", "", "Q"})
        conlab.type(a);
    console::Console con(conlab.backend(), "conlab", files.files());
    RunOutcome out = console::runGuarded(con, conlab::runConlab, testing::locateInSuite);
    ASSERT_EQ(out.kind, RunOutcome::Kind::HandOver) << out.message;

    const std::string record = files.bytes("NP-DATA").value();
    EXPECT_NE(record.find(",\"Jos\xc3\xa9 M\xc3\xbcller\",1\r\n"), std::string::npos) << record;
    const std::string report = files.bytes("NP-SUM").value();
    EXPECT_TRUE(line(report, 0).ends_with(" FOR Jos\xc3\xa9 M\xc3\xbcller")) << line(report, 0);
    // the best position's share line: the name in a field of 9 characters, then the share
    EXPECT_TRUE(line(report, 17).starts_with(".    Jos\xc3\xa9 M\xc3\xbcll 25.3 %"))
        << line(report, 17);
    EXPECT_TRUE(
        line(report, 26).starts_with(".                  PROFIT FOR Jos\xc3\xa9 M\xc3\xbcller IS"))
        << line(report, 26);

    console::TestBackend design;
    design.type("");
    console::Console next(design.backend(), "DESIGN", files.files());
    out = console::runGuarded(next, runDesign, testing::locateInSuite);
    ASSERT_EQ(out.kind, RunOutcome::Kind::HandOver) << out.message;
    ASSERT_EQ(design.prompts.size(), 1u);
    const console::Screen& s = design.prompts[0];
    EXPECT_EQ(testing::row(s, 13).substr(43), "\"Jos\xc3\xa9 M\xc3\xbcller\"");
    EXPECT_EQ(s.at(13, 48).ch, 0x82);  // one cell for é
    EXPECT_EQ(s.at(13, 56).ch, '"');   // 11 characters and two quotes from column 44
}

}  // namespace
}  // namespace suite
