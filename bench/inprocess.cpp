// Whole runs in-process on the test backend and its virtual clock: the time of one run and of
// one screen (one wait for an answer), for a 50-concept conlab run and a whole forecast run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/testing.h"
#include "forecast/forecast.h"
#include "tests/support/scratch.h"
#include "tests/support/scripted.h"

#ifndef BENCH_ANSWERS
#error BENCH_ANSWERS must name the directory of answer scripts
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::string> answers(const std::string& name) {
    return testsupport::readLines(fs::path(BENCH_ANSWERS) / name);
}

// One whole run; the run must end in its hand-over, or the figure means nothing.
size_t wholeRun(const testsupport::ScratchDir& dir, const std::vector<std::string>& lines,
                const console::ProgramBody& body, const char* name) {
    dir.write("NP-DATA", "1\r\n");
    testsupport::ScriptedRun run;
    run.atSecond(17).answers(lines);
    const console::RunOutcome& out =
        run.run(body, name, dir.path(), testsupport::findsIn("/suite"));
    if (out.kind != console::RunOutcome::Kind::HandOver || !run.typingUsedUp())
        throw std::runtime_error(std::string(name) +
                                 " did not reach its hand-over: " + out.message);
    return run.promptCount();
}

void runBenchmark(benchmark::State& state, const char* script, const console::ProgramBody& body,
                  const char* name) {
    testsupport::ScratchDir dir("bench-inprocess");
    const std::vector<std::string> lines = answers(script);
    size_t screens = 0;
    for (auto _ : state) screens = wholeRun(dir, lines, body, name);
    state.counters["screens"] = static_cast<double>(screens);
    // Seconds per screen: the inverse of screens per second.
    state.counters["per_screen"] = benchmark::Counter(
        static_cast<double>(screens),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ConlabFiftyConcepts(benchmark::State& state) {
    runBenchmark(state, "conlab-50.txt", conlab::runConlab, "conlab");
}
void BM_ForecastWholeRun(benchmark::State& state) {
    runBenchmark(state, "forecast.txt", forecast::runForecast, "forecast");
}

BENCHMARK(BM_ConlabFiftyConcepts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ForecastWholeRun)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
