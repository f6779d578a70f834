// The three forms of the results: the aligned text table, CSV quoting for a gradebook, and
// the HTML page with its escaping and the two charts' points.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "results/results.h"

namespace results {
namespace {

// A student with one run per entry of tries, the best of them with these figures.
Student student(const std::string& name, double profit, std::vector<std::size_t> tries,
                double easePerK = 2, double powerPerK = 2) {
    Student s;
    s.name = name;
    for (std::size_t n : tries) {
        Run r;
        r.report.name = name;
        r.report.tries.resize(n);
        s.runs.push_back(r);
    }
    s.bestRun = s.runs.size() - 1;
    BestPosition& b = s.runs[s.bestRun].report.best;
    b.name = name;
    b.profit = profit;
    b.easeOfUse = 2;
    b.power = 2;
    b.easePerThousand = easePerK;
    b.powerPerThousand = powerPerK;
    b.sharePlayer = 59.0;
    b.price = 500;
    b.unitCost = 274.29;
    s.bestProfit = profit;
    s.tier = tierFor(profit);
    return s;
}

std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The text between from and to that follows at in s; at moves past it.
std::string between(const std::string& s, std::size_t& at, const std::string& from,
                    const std::string& to) {
    const std::size_t b = s.find(from, at);
    if (b == std::string::npos) return {};
    const std::size_t e = s.find(to, b + from.size());
    if (e == std::string::npos) return {};
    at = e + to.size();
    return s.substr(b + from.size(), e - b - from.size());
}

// The count on the tier line that begins with label, or -1.
int tierCount(const std::string& text, const std::string& label) {
    const std::size_t at = text.find("\n  " + label + " ");
    if (at == std::string::npos) return -1;
    const std::size_t end = text.find('\n', at + 1);
    const std::string rest = text.substr(at + 3 + label.size(), end - at - 3 - label.size());
    if (rest.find_first_not_of(' ') == std::string::npos) return -1;
    if (rest.find_first_not_of(" 0123456789") != std::string::npos) return -1;
    return std::stoi(rest);
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

TEST(TextTable, AlignsTheColumnsAndCountsTheTiers) {
    ClassResults r;
    r.students = {student("José Müller", 133.25, {3, 5, 1}), student("Al", -1000, {1}),
                  student("Bea", 150, {2}), student("Cy", 155.5, {50})};
    r.skipped = {Fault{"/data/x/NP-SUM", 7, "something"}};
    const std::string t = textTable(r);
    const auto lines = linesOf(t);
    ASSERT_GE(lines.size(), 5u);
    // Right-aligned money: every row's best profit ends where its heading does.
    const auto endOf = [](const std::string& line, const std::string& cell) {
        const std::size_t at = line.find(cell);
        EXPECT_NE(at, std::string::npos) << line << " / " << cell;
        // Characters, not bytes: the name may hold letters of two bytes.
        std::size_t chars = 0;
        for (std::size_t i = 0; i < at + cell.size(); ++i)
            if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++chars;
        return chars;
    };
    const std::size_t column = endOf(lines[0], "Best profit");
    EXPECT_EQ(endOf(lines[1], "$133.25 MM"), column);
    EXPECT_EQ(endOf(lines[2], "-$1000.00 MM"), column);
    EXPECT_EQ(endOf(lines[3], "$150.00 MM"), column);
    EXPECT_NE(lines[1].find("3, 5, 1"), std::string::npos);
    EXPECT_NE(lines[1].find("confidence"), std::string::npos);
    EXPECT_NE(lines[1].find("59.0 %"), std::string::npos);
    EXPECT_NE(lines[1].find("$274.29"), std::string::npos);
    // Two students reach the incentive, one the confidence, one neither.
    EXPECT_EQ(tierCount(t, "incentive ($150 MM and more)"), 2);
    EXPECT_EQ(tierCount(t, "confidence ($100 MM to under $150 MM)"), 1);
    EXPECT_EQ(tierCount(t, "below $100 MM"), 1);
    EXPECT_NE(t.find("/data/x/NP-SUM, line 7: expected something"), std::string::npos);
}

TEST(Csv, QuotesWhatNeedsQuotingAndKeepsNumbersPlain) {
    ClassResults r;
    r.students = {student("Smith, \"Jo\"", 133.25, {3, 1}), student("=HYPERLINK(1)", 99.5, {2}),
                  student("Zoë", 20, {1})};
    const auto lines = linesOf(csv(r));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& l : lines) EXPECT_EQ(l.back(), '\r') << "rows end in CR LF";
    EXPECT_EQ(lines[0].rfind("Student,Runs,\"Tries per run\"", 0), std::string::npos)
        << "a heading without a comma or quote is not quoted";
    EXPECT_EQ(lines[0].rfind("Student,Runs,Tries per run,Best profit ($MM),Tier,", 0), 0u);
    EXPECT_EQ(lines[1].rfind("\"Smith, \"\"Jo\"\"\",2,\"3, 1\",133.25,confidence,2.00,2.00,500.00,"
                             "2.00,2.00,59.0,274.29,",
                             0),
              0u)
        << lines[1];
    // A cell a spreadsheet would take for a formula stays text.
    EXPECT_EQ(lines[2].rfind("'=HYPERLINK(1),1,2,99.50,below $100 MM,", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind("Zoë,", 0), 0u);
}

TEST(Html, EscapesEveryTextAndFetchesNothing) {
    ClassResults r;
    r.students = {student("<script>alert('x')</script>", 120, {1}), student("A & B", 10, {1})};
    r.skipped = {Fault{"/data/<b>/NP-SUM", 1, "\"quoted\""}};
    const std::string page = htmlPage(r, "Class <1> & \"2\"");
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("A &amp; B"), std::string::npos);
    EXPECT_NE(page.find("<title>Class &lt;1&gt; &amp; &quot;2&quot;</title>"), std::string::npos);
    EXPECT_NE(page.find("/data/&lt;b&gt;/NP-SUM, line 1: expected &quot;quoted&quot;"),
              std::string::npos);
    for (const char* outside : {"src=", "href=", "url(", "@import", "<link", "<img"})
        EXPECT_EQ(page.find(outside), std::string::npos) << outside;
    // The page is made of the pieces the server embeds.
    EXPECT_NE(page.find(htmlTable(r)), std::string::npos);
    EXPECT_NE(page.find(mapSvg(r)), std::string::npos);
    EXPECT_NE(page.find(profitChartSvg(r)), std::string::npos);
}

struct Placed {
    std::string cls;
    int row, column;
    std::string title;
};

std::vector<Placed> points(const std::string& svg) {
    std::vector<Placed> out;
    for (std::size_t at = 0; svg.find("<circle ", at) != std::string::npos;) {
        Placed p;
        p.cls = between(svg, at, "<circle class=\"", "\"");
        p.row = std::stoi(between(svg, at, "data-row=\"", "\""));
        p.column = std::stoi(between(svg, at, "data-column=\"", "\""));
        p.title = between(svg, at, "<title>", "</title>");
        out.push_back(p);
    }
    return out;
}

// The game's map: KYBERNATA (1.0,5.0) at row 2, column 13; ROCON (2.0,4.6) at row 4, column
// 26; D,ODUZO (5.0,1.0) at row 18, column 63; a concept at 3.0, 3.0 per $000 at row 10,
// column 38; one with no ease of use in column 1 and one with no power on row 22.
TEST(MapSvg, PlacesEveryProductInTheGamesCell) {
    ClassResults r;
    r.students = {student("Mid", 50, {1}, 3, 3), student("Powerless", 10, {1}, 2.5, 0),
                  student("Plain", 10, {1}, 0, 2.5)};
    const std::string svg = mapSvg(r);
    const auto placed = points(svg);
    ASSERT_EQ(placed.size(), 6u);
    EXPECT_EQ(occurrences(svg, "class=\"competitor-point\""), 3u);
    EXPECT_EQ(occurrences(svg, "class=\"student-point\""), 3u);
    const auto at = [&](const std::string& title) -> const Placed* {
        for (const Placed& p : placed)
            if (p.title == title) return &p;
        ADD_FAILURE() << "no point " << title;
        return nullptr;
    };
    const struct {
        const char* title;
        const char* cls;
        int row, column;
    } cases[] = {{"KYBERNATA (1.0,5.0)", "competitor-point", 2, 13},
                 {"ROCON (2.0,4.6)", "competitor-point", 4, 26},
                 {"D,ODUZO (5.0,1.0)", "competitor-point", 18, 63},
                 {"Mid (3.0,3.0)", "student-point", 10, 38},
                 {"Powerless (2.5,0.0)", "student-point", 22, 32},
                 {"Plain (0.0,2.5)", "student-point", 12, 1}};
    for (const auto& c : cases) {
        const Placed* p = at(c.title);
        if (p == nullptr) continue;
        EXPECT_EQ(p->cls, c.cls) << c.title;
        EXPECT_EQ(p->row, c.row) << c.title;
        EXPECT_EQ(p->column, c.column) << c.title;
    }
    EXPECT_NE(svg.find(">POWERFUL/$000<"), std::string::npos);
    EXPECT_NE(svg.find(">EASE OF USE/$000<"), std::string::npos);
}

TEST(ProfitChart, CountsEachBestProfitInItsBin) {
    ClassResults r;
    r.students = {student("a", 160, {1}), student("b", 170, {1}), student("c", 100, {1}),
                  student("d", -1000, {1}), student("e", 400, {1})};
    const std::string svg = profitChartSvg(r);
    std::map<std::string, int> counts;
    int total = 0;
    for (std::size_t at = 0; svg.find("<rect class=\"bar\"", at) != std::string::npos;) {
        const int n = std::stoi(between(svg, at, "<rect class=\"bar\" data-count=\"", "\""));
        counts[between(svg, at, "<title>", "</title>")] = n;
        total += n;
    }
    EXPECT_EQ(total, 5);
    EXPECT_EQ(counts["$150 to under $175 MM: 2 students"], 2);
    EXPECT_EQ(counts["$100 to under $125 MM: 1 student"], 1);
    EXPECT_EQ(counts["under -$100 MM: 1 student"], 1);
    EXPECT_EQ(counts["$250 MM and more: 1 student"], 1);
    // And each student is a point of the chart, named with the profit.
    EXPECT_EQ(occurrences(svg, "class=\"student-point\""), 5u);
    EXPECT_NE(svg.find("<title>d: -$1000.00 MM</title>"), std::string::npos);
    EXPECT_NE(svg.find("<title>e: $400.00 MM</title>"), std::string::npos);
    EXPECT_NE(svg.find("class=\"threshold\" data-profit=\"100.0\""), std::string::npos);
    EXPECT_NE(svg.find("class=\"threshold\" data-profit=\"150.0\""), std::string::npos);
}

}  // namespace
}  // namespace results
