// The report reader: conlab's own whole-run files read back to the figures their runs
// compute, a table of damaged files each named by its first fault, and names in UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

#include "results/results.h"
#include "results/tests/report_builder.h"

namespace results {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

fs::path fixture(const std::string& run, const std::string& file) {
    return fs::path(CONLAB_FIXTURES) / run / file;
}

// A fresh folder for one test, removed after it.
class Scratch {
  public:
    Scratch() {
        char tmpl[] = "/tmp/results-test-XXXXXX";
        dir_ = ::mkdtemp(tmpl);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const fs::path& dir() const { return dir_; }
    fs::path write(const std::string& name, const std::string& text) const {
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

  private:
    fs::path dir_;
};

struct ExpectedTry {
    double ease, power, cost, price, share, profit;
};

void expectTry(const Try& t, int n, const ExpectedTry& e) {
    SCOPED_TRACE("try " + std::to_string(n));
    EXPECT_EQ(t.number, n);
    EXPECT_DOUBLE_EQ(t.easeOfUse, e.ease);
    EXPECT_DOUBLE_EQ(t.power, e.power);
    EXPECT_DOUBLE_EQ(t.unitCost, e.cost);
    EXPECT_DOUBLE_EQ(t.price, e.price);
    EXPECT_DOUBLE_EQ(t.sharePercent, e.share);
    EXPECT_DOUBLE_EQ(t.profit, e.profit);
}

// The figures the runs behind the fixtures compute, rounded as the masks show them: a
// concept at ease of use 2, power 2 and price $500 costs $274.29 to make and wins 59.0334 %
// of the market (D,ODUZO and KYBERNATA 20.483 % each, ROCON none), for $133.2469 MM.
TEST(ReportFixtures, OneConceptReadsBackToTheTriesFigures) {
    const ReportReading r = readReportFile(fixture("one-concept", "NP-SUM"));
    ASSERT_TRUE(r.report) << r.fault->text();
    const Report& rep = *r.report;
    EXPECT_EQ(rep.date, "07-23-1987");
    EXPECT_EQ(rep.time, "14:05:09");
    EXPECT_EQ(rep.name, "PAT QUINLANDER");
    ASSERT_EQ(rep.tries.size(), 1u);
    expectTry(rep.tries[0], 1, {2, 2, 274, 500, 59.0, 133.25});
    const BestPosition& b = rep.best;
    EXPECT_EQ(b.name, "PAT QUINLANDER");
    EXPECT_DOUBLE_EQ(b.easeOfUse, 2);
    EXPECT_DOUBLE_EQ(b.power, 2);
    EXPECT_DOUBLE_EQ(b.easePerThousand, 4);  // 2 / 0.5
    EXPECT_DOUBLE_EQ(b.powerPerThousand, 4);
    EXPECT_DOUBLE_EQ(b.shareKybernata, 20.5);
    EXPECT_DOUBLE_EQ(b.shareRocon, 0);
    EXPECT_DOUBLE_EQ(b.sharePlayer, 59.0);
    EXPECT_DOUBLE_EQ(b.shareRobot, 20.5);
    EXPECT_DOUBLE_EQ(b.price, 500);
    EXPECT_DOUBLE_EQ(b.unitCost, 274.29);
    EXPECT_DOUBLE_EQ(b.margin, 225.71);
    EXPECT_DOUBLE_EQ(b.extraCost, 0);
    EXPECT_DOUBLE_EQ(b.profit, 133.25);
}

// Fifty tries of the same concept (3.5, 3.5 at $1000: $840 to make, 25.3138 % of the market,
// $40.5021 MM) with the prototype charge of $3 MM for each try from the ninth on.
TEST(ReportFixtures, FiftyConceptsCarryThePrototypeCharge) {
    const ReportReading r = readReportFile(fixture("fifty-concepts", "NP-SUM"));
    ASSERT_TRUE(r.report) << r.fault->text();
    ASSERT_EQ(r.report->tries.size(), 50u);
    for (int n = 1; n <= 50; ++n) {
        const double charge = n > 8 ? 3.0 * n - 24 : 0;
        const double profit = std::round((40.5021 - charge) * 100) / 100;
        expectTry(r.report->tries[static_cast<std::size_t>(n - 1)], n,
                  {3.5, 3.5, 840, 1000, 25.3, profit});
    }
    const BestPosition& b = r.report->best;
    EXPECT_EQ(b.name, "LAB 7");
    EXPECT_DOUBLE_EQ(b.profit, 40.50);  // the first try; later ones only cost more
    EXPECT_DOUBLE_EQ(b.shareKybernata, 24.2);
    EXPECT_DOUBLE_EQ(b.shareRocon, 16.1);
    EXPECT_DOUBLE_EQ(b.sharePlayer, 25.3);
    EXPECT_DOUBLE_EQ(b.shareRobot, 34.4);
    EXPECT_DOUBLE_EQ(b.margin, 160);
}

// Ease of use and power 70 at $20000: too wide for their masks, and a loss of $79991.56 MM,
// so no try became best and the block shows zeros and -1000.
TEST(ReportFixtures, NoBestReadsOverflowedFieldsAndTheStartingProfit) {
    const ReportReading r = readReportFile(fixture("no-best", "NP-SUM"));
    ASSERT_TRUE(r.report) << r.fault->text();
    ASSERT_EQ(r.report->tries.size(), 1u);
    expectTry(r.report->tries[0], 1, {70, 70, 336000, 20000, 25.3, -79991.56});
    const BestPosition& b = r.report->best;
    EXPECT_EQ(b.name, "CONLAB");
    EXPECT_DOUBLE_EQ(b.profit, -1000);
    EXPECT_DOUBLE_EQ(b.price, 0);
    EXPECT_DOUBLE_EQ(b.sharePlayer, 0);
}

// Replaces the first occurrence of from by to; the damage must hit.
std::string changed(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The text up to and including line n's line end.
std::string firstLines(const std::string& text, int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

struct Damage {
    const char* what;
    std::size_t line;
    std::vector<std::string> words;  // each must appear in the fault's text
    // Makes the damaged file in the scratch folder and returns its path.
    std::function<fs::path(const Scratch&, const std::string& good)> make;
};

fs::path asReport(const Scratch& s, const std::string& text) { return s.write("NP-SUM", text); }

TEST(DamagedReports, EachIsNamedByItsFirstFault) {
    const std::string good = slurp(fixture("one-concept", "NP-SUM"));
    const std::vector<Damage> cases = {
        {"cut after line 12",
         13,
         {"cut short", "POWER PER $000"},
         [](const Scratch& s, const std::string& g) { return asReport(s, firstLines(g, 12)); }},
        {"cut inside line 20",
         20,
         {"middle of this line", "cut short"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, firstLines(g, 19) + ".                           PRI");
         }},
        {"cut before the best position",
         9,
         {"BEST POSITION OF", "cut short"},
         [](const Scratch& s, const std::string& g) { return asReport(s, firstLines(g, 8)); }},
        {"a try's profit changed",
         7,
         {"try 1's profit", "price, unit cost and share"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "  $133.25 MM\r\n\r\nBEST", "  $143.25 MM\r\n\r\nBEST"));
         }},
        {"a loss or gain changed",
         16,
         {"loss or gain", "24.2"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "  -3.7 %", "  -3.5 %"));
         }},
        {"the best position's ease of use changed",
         27,
         {"one of the tries"},
         [](const Scratch& s, const std::string& g) {
             return asReport(
                 s, changed(g, "EASE OF USE           = 2.00", "EASE OF USE           = 2.50"));
         }},
        {"the margin changed",
         24,
         {"margin", "price less the cost"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "=  $225.71", "=  $252.71"));
         }},
        {"the name changed in the price block",
         21,
         {"PRICE AND COSTS FOR", "PAT QUINLANDER"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "FOR PAT QUINLANDER\r\n.", "FOR PAT QUINLAN\r\n."));
         }},
        {"the share field of the name cut wrongly",
         18,
         {"first 9 characters", "PAT QUINL"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "PAT QUINL 59.0", "PAT QUIN  59.0"));
         }},
        {"a separator without its full stop",
         7,
         {"separator", "column"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "2.00    .     2.00", "2.00          2.00"));
         }},
        {"the try numbered 2",
         7,
         {"try 1", "\" 1    .   ...\""},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, " 1    .   2.00", " 2    .   2.00"));
         }},
        {"a month 13",
         1,
         {"date mm-dd-yyyy"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "07-23-1987", "13-23-1987"));
         }},
        {"a 25th hour",
         1,
         {"time hh:mm:ss"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "14:05:09", "25:05:09"));
         }},
        {"a line added at the end",
         29,
         {"end of the file"},
         [](const Scratch& s, const std::string& g) { return asReport(s, g + "MORE\r\n"); }},
        {"line feeds alone",
         1,
         {"CR LF"},
         [](const Scratch& s, const std::string& g) {
             std::string t;
             for (char c : g)
                 if (c != '\r') t += c;
             return asReport(s, t);
         }},
        {"a foreign file",
         1,
         {"DATE = mm-dd-yyyy", "conlab report"},
         [](const Scratch& s, const std::string&) {
             return asReport(s, "name,profit\r\nPAT,133.25\r\n");
         }},
        {"0 bytes",
         0,
         {"empty"},
         [](const Scratch& s, const std::string&) { return asReport(s, ""); }},
        {"a binary file",
         0,
         {"binary"},
         [](const Scratch& s, const std::string&) {
             return asReport(s, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
         }},
        {"invalid UTF-8 in the name",
         1,
         {"UTF-8", "0xE9", "column 42"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "FOR PAT Q", "FOR PAT\xE9Q"));
         }},
        {"a control character",
         3,
         {"control character 7"},
         [](const Scratch& s, const std::string& g) {
             return asReport(s, changed(g, "PART 1 :", "PART\a1 :"));
         }},
        // Each kind of file the reader refuses is the data folder's reader's test; here, that a
        // report is read through it and its refusal named as the report's fault.
        {"a symbolic link",
         0,
         {"symbolic link", "not followed"},
         [](const Scratch& s, const std::string& g) {
             const fs::path target = s.write("real", g);
             fs::create_symlink(target, s.dir() / "NP-SUM");
             return s.dir() / "NP-SUM";
         }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        const Scratch s;
        const fs::path p = d.make(s, good);
        const ReportReading r = readReportFile(p);
        ASSERT_FALSE(r.report);
        ASSERT_TRUE(r.fault);
        EXPECT_EQ(r.fault->file, p.string());
        EXPECT_EQ(r.fault->line, d.line) << r.fault->text();
        const std::string text = r.fault->text();
        for (const std::string& w : d.words) EXPECT_NE(text.find(w), std::string::npos) << text;
        const std::string lead =
            d.line == 0 ? p.string() + ": expected "
                        : p.string() + ", line " + std::to_string(d.line) + ": expected ";
        EXPECT_EQ(text.rfind(lead, 0), 0u) << text;
    }
}

// Every cut of a sound report is refused (never read as a shorter sound report), and names
// the line where the text stops.
TEST(DamagedReports, EveryCutIsRefused) {
    const std::string good = slurp(fixture("fifty-concepts", "NP-SUM"));
    for (std::size_t n = 0; n < good.size(); n += 7) {
        const ReportReading r = parseReport(std::string_view(good).substr(0, n), "NP-SUM");
        ASSERT_TRUE(r.fault) << "cut at " << n;
        ASSERT_FALSE(r.report);
        if (n > 0) {
            const std::size_t lines = static_cast<std::size_t>(
                std::count(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n), '\n'));
            EXPECT_EQ(r.fault->line, lines + 1) << r.fault->text();
        }
    }
}

// A run's tries 1 to 50; a run quits after its first try, and cannot have a 51st.
TEST(ReportLayout, TriesRunFromOneToFifty) {
    testing::MadeRun run;
    run.tries.assign(50, {2, 2, 500, 0.5f});
    const std::string fifty = testing::reportText(run);
    ASSERT_TRUE(parseReport(fifty, "NP-SUM").report) << parseReport(fifty, "NP-SUM").fault->text();

    run.tries.assign(51, {2, 2, 500, 0.5f});
    const ReportReading more = parseReport(testing::reportText(run), "NP-SUM");
    ASSERT_TRUE(more.fault);
    EXPECT_EQ(more.fault->line, 57u);
    EXPECT_NE(more.fault->expected.find("at most 50"), std::string::npos);

    run.tries.clear();
    const ReportReading none = parseReport(testing::reportText(run), "NP-SUM");
    ASSERT_TRUE(none.fault);
    EXPECT_EQ(none.fault->line, 7u);
    EXPECT_NE(none.fault->expected.find("at least one try"), std::string::npos);
}

// A later try with the same profit does not become best; the earliest one does, and a block
// that shows a later, less profitable try is refused.
TEST(ReportLayout, TheBestPositionIsTheEarliestMostProfitableTry) {
    testing::MadeRun run;
    run.tries = {{2, 2, 500, 0.5f}, {3, 3, 1000, 0.6f}, {2, 2, 500, 0.5f}};
    const ReportReading r = parseReport(testing::reportText(run), "NP-SUM");
    ASSERT_TRUE(r.report) << r.fault->text();
    EXPECT_DOUBLE_EQ(r.report->best.easeOfUse, 3);
    EXPECT_DOUBLE_EQ(r.report->best.price, 1000);

    testing::MadeRun worse = run;
    worse.tries = {{2, 2, 500, 0.5f}};
    // The block of a one-try run put under a table whose best try is another.
    std::string text = testing::reportText(run);
    const std::string block = testing::reportText(worse);
    text = text.substr(0, text.find("BEST POSITION")) + block.substr(block.find("BEST POSITION"));
    const ReportReading bad = parseReport(text, "NP-SUM");
    ASSERT_TRUE(bad.fault);
    EXPECT_EQ(bad.fault->line, 29u);  // the best try's profit line
    EXPECT_NE(bad.fault->expected.find("highest profit"), std::string::npos) << bad.fault->text();
}

// Names in UTF-8: whole on lines 1, 13 and 19 of the block, and cut to 9 characters (not
// bytes) in the share line.
TEST(ReportNames, Utf8NamesAreCutByCharacters) {
    for (const std::string name : {"José Müller", "Zoë Ångström-Øst", "ÆØÅ", "Jo \"Q\", Jr."}) {
        SCOPED_TRACE(name);
        testing::MadeRun run;
        run.name = name;
        run.tries = {{2, 2, 500, 0.59f}};
        const std::string text = testing::reportText(run);
        const ReportReading r = parseReport(text, "NP-SUM");
        ASSERT_TRUE(r.report) << r.fault->text();
        EXPECT_EQ(r.report->name, name);
        EXPECT_EQ(r.report->best.name, name);
    }
    // "José Müller" cut after 9 bytes instead of 9 characters.
    testing::MadeRun run;
    run.name = "José Müller";
    run.tries = {{2, 2, 500, 0.59f}};
    const std::string bytes = run.name.substr(0, 9);
    const std::string text = changed(testing::reportText(run), ".    José Müll", ".    " + bytes);
    const ReportReading r = parseReport(text, "NP-SUM");
    ASSERT_TRUE(r.fault);
    EXPECT_EQ(r.fault->line, 18u);
    EXPECT_NE(r.fault->expected.find("\"José Müll\""), std::string::npos) << r.fault->text();
}

TEST(Tiers, FollowTheBonusScheme) {
    const struct {
        double profit;
        Tier tier;
    } cases[] = {{-1000, Tier::Below},       {99.99, Tier::Below},   {100, Tier::Confidence},
                 {149.99, Tier::Confidence}, {150, Tier::Incentive}, {400, Tier::Incentive}};
    for (const auto& c : cases) EXPECT_EQ(tierFor(c.profit), c.tier) << c.profit;
    EXPECT_EQ(tierName(Tier::Below), "below $100 MM");
    EXPECT_EQ(tierName(Tier::Confidence), "confidence");
    EXPECT_EQ(tierName(Tier::Incentive), "incentive");
}

}  // namespace
}  // namespace results
