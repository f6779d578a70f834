// A kill at any moment of conlab's quit leaves each of its files either as the start-up left
// it (empty) or complete, never a part of it, and the record is in place before the report.
// The runs go under strace, which holds each write, flush and rename for a while so that a
// kill can land between them, and on the virtual clock, which lets the tunes' rests pass at
// once.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "harness.h"
#include "tests/support/scratch.h"

#ifndef CONLAB_FIXTURES
#error CONLAB_FIXTURES must name the folder of conlab fixtures
#endif

namespace faults {
namespace {

const fs::path kFixture = fs::path(CONLAB_FIXTURES) / "fifty-concepts";
constexpr const char* kPromptHeading = "----- screen ";
constexpr const char* kFinalHeading = "----- final screen";

Launch slowed() {
    Launch how;
    how.wrapper =
        underStrace({"-f", "-o", "/dev/null", "-e", "trace=write,fsync,rename", "-e",
                     "inject=write:delay_exit=2ms", "-e", "inject=fsync,rename:delay_exit=8ms"});
    return how;
}

struct FiftyRun {
    size_t prompts = 0;      // screens shown for an answer
    double quitSeconds = 0;  // from the last prompt's screen to the final screen
    bool killed = false;
    std::string record, report;
};

// One run of the fifty concepts; killed killAfter seconds after its last prompt's screen
// (never when killAfter is negative).
FiftyRun runFifty(const Suite& s, size_t lastPrompt, double killAfter) {
    s.dir.empty("work");
    s.writeData("1\r\n");
    Launch how = slowed();
    how.errorsTo = s.root / "stderr";
    const std::unique_ptr<Process> p = startOnPipes(s, "conlab", how);
    p->send(testsupport::readFile(kFixture / "answers"));
    p->closeInput();
    FiftyRun r;
    const double giveUp = testsupport::monotonic() + 60;
    auto left = [&](double until) {
        return std::max(0.0, std::min(until, giveUp) - testsupport::monotonic());
    };
    // Up to the last prompt's screen, the headings counted as they come.
    size_t scanned = 0;
    auto count = [&](const std::string& out) {
        for (size_t at = out.find(kPromptHeading, scanned); at != std::string::npos;
             at = out.find(kPromptHeading, at + 1)) {
            ++r.prompts;
            scanned = at + 1;
        }
        return r.prompts;
    };
    if (p->readUntil([&](const std::string& out) { return count(out) >= lastPrompt; },
                     left(giveUp))) {
        const double lastPromptAt = testsupport::monotonic();
        const double deadline = killAfter >= 0 ? lastPromptAt + killAfter : giveUp;
        if (p->waitFor(kFinalHeading, left(deadline)))
            r.quitSeconds = testsupport::monotonic() - lastPromptAt;
        p->finish(left(deadline));
    } else {
        p->finish(left(giveUp));
    }
    count(p->output());
    r.killed = p->killed();
    r.record = s.read("NP-DATA");
    r.report = s.read("NP-SUM");
    return r;
}

// The report without its first line, which holds the time of the run.
std::string afterFirstLine(const std::string& report) {
    const size_t end = report.find("\r\n");
    return end == std::string::npos ? "" : report.substr(end + 2);
}

TEST(Kill, DuringTheQuitLeavesEachFileEmptyOrComplete) {
    if (!fs::exists("/usr/bin/strace")) GTEST_SKIP() << "strace is not installed";
    const std::string record = testsupport::readFile(kFixture / "NP-DATA");
    const std::string reportRest = afterFirstLine(testsupport::readFile(kFixture / "NP-SUM"));
    // The first line has this shape, 9 standing for any digit.
    const std::string firstLine = "DATE = 99-99-9999 TIME = 99:99:99 FOR LAB 7\r\n";
    auto shaped = [&](const std::string& line) {
        if (line.size() != firstLine.size()) return false;
        for (size_t i = 0; i < line.size(); ++i) {
            const bool digit = line[i] >= '0' && line[i] <= '9';
            if (firstLine[i] == '9' ? !digit : line[i] != firstLine[i]) return false;
        }
        return true;
    };
    auto complete = [&](const std::string& report) {
        const size_t end = report.find("\r\n");
        return end != std::string::npos && shaped(report.substr(0, end + 2)) &&
               report.substr(end + 2) == reportRest;
    };

    // A whole run first: how many screens come before the quit, and how long the quit takes.
    Suite reference;
    const FiftyRun whole = runFifty(reference, SIZE_MAX, -1);
    ASSERT_FALSE(whole.killed) << "the run did not end within a minute";
    ASSERT_EQ(whole.record, record);
    ASSERT_TRUE(complete(whole.report)) << whole.report.substr(0, 200);
    ASSERT_GT(whole.prompts, 50u);
    const FiftyRun timed = runFifty(reference, whole.prompts, -1);
    ASSERT_GT(timed.quitSeconds, 0.0);

    constexpr int kSlots = 6, kRunsPerSlot = 8;
    std::mutex m;
    std::map<std::string, int> outcomes;  // what the kills left, counted
    std::vector<std::string> faults;
    // Every scratch suite is made before the first run starts: a program being copied while
    // another thread starts a run could not be started ("Text file busy").
    std::vector<std::unique_ptr<Suite>> suites;
    for (int slot = 0; slot < kSlots; ++slot) suites.push_back(std::make_unique<Suite>());
    std::vector<std::thread> slots;
    for (int slot = 0; slot < kSlots; ++slot) {
        slots.emplace_back([&, slot] {
            const Suite& s = *suites[static_cast<size_t>(slot)];
            std::mt19937 rng(static_cast<std::mt19937::result_type>(1000 + slot));
            std::uniform_real_distribution<double> moment(0.0, 1.3 * timed.quitSeconds);
            for (int i = 0; i < kRunsPerSlot; ++i) {
                const double after = moment(rng);
                FiftyRun r = runFifty(s, whole.prompts, after);
                // A run that showed nothing and ended by itself never got going (the tools it
                // runs under failed to start); it says nothing about the files: once more.
                for (int again = 0; again < 3 && r.prompts == 0 && !r.killed; ++again)
                    r = runFifty(s, whole.prompts, after);
                const bool hasRecord = r.record == record, hasReport = complete(r.report);
                std::string fault;
                if (!hasRecord && !r.record.empty())
                    fault = "a part of the record (" + std::to_string(r.prompts) +
                            " screens; standard error: " + s.readRoot("stderr") + "): " + r.record;
                if (!hasReport && !r.report.empty())
                    fault = "a part of the report, " + std::to_string(r.report.size()) + " bytes";
                if (hasReport && !hasRecord) fault = "the report without the record";
                std::lock_guard<std::mutex> lock(m);
                if (!fault.empty())
                    faults.push_back("kill " + std::to_string(after) +
                                     " s after the last prompt: " + fault);
                outcomes[std::string(hasRecord ? "record" : "no record") +
                         (hasReport ? ", report" : ", no report") +
                         (r.killed ? "" : " (not killed)")] += 1;
            }
        });
    }
    for (std::thread& t : slots) t.join();
    for (const std::string& f : faults) ADD_FAILURE() << f;
    std::string seen;
    for (const auto& [what, n] : outcomes) seen += "  " + what + ": " + std::to_string(n) + "\n";
    std::cout << "the quit takes " << timed.quitSeconds << " s; after " << kSlots * kRunsPerSlot
              << " kills:\n"
              << seen;
    // The kills landed at different moments of the quit, not all before or all after it.
    EXPECT_GE(outcomes.size(), 2u) << seen;
}

}  // namespace
}  // namespace faults
