// Whole runs in-process on the test backend and its virtual clock: the time of one run and of
// one screen (one wait for an answer), for a 50-concept conlab run and a whole forecast run.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "conlab/conlab.h"
#include "console/guard.h"
#include "console/testing.h"
#include "forecast/forecast.h"

#ifndef BENCH_ANSWERS
#error BENCH_ANSWERS must name the directory of answer scripts
#endif

namespace {

namespace fs = std::filesystem;

std::vector<std::string> answers(const std::string& name) {
    std::ifstream in(std::string(BENCH_ANSWERS) + "/" + name);
    if (!in) throw std::runtime_error("missing answers " + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

struct ScratchDir {
    fs::path path;
    ScratchDir() {
        std::string pattern = (fs::temp_directory_path() / "bench-inprocess-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::optional<fs::path> anyProgram(const std::string& name) { return fs::path("/suite") / name; }

// One whole run; the run must end in its hand-over, or the figure means nothing.
size_t wholeRun(const ScratchDir& dir, const std::vector<std::string>& lines,
                const console::ProgramBody& body, const char* name) {
    std::ofstream(dir.path / "NP-DATA", std::ios::binary) << "1\r\n";
    console::TestBackend tb;
    tb.wall.second = 17;
    for (const std::string& a : lines) tb.type(a);
    console::Console con(tb.backend(), name, dir.path);
    console::RunOutcome out = console::runGuarded(con, body, anyProgram);
    if (out.kind != console::RunOutcome::Kind::HandOver || !tb.keys.empty())
        throw std::runtime_error(std::string(name) + " did not reach its hand-over: " + out.message);
    return tb.prompts.size();
}

void runBenchmark(benchmark::State& state, const char* script, const console::ProgramBody& body,
                  const char* name) {
    ScratchDir dir;
    const std::vector<std::string> lines = answers(script);
    size_t screens = 0;
    for (auto _ : state) screens = wholeRun(dir, lines, body, name);
    state.counters["screens"] = static_cast<double>(screens);
    // Seconds per screen: the inverse of screens per second.
    state.counters["per_screen"] = benchmark::Counter(
        static_cast<double>(screens), benchmark::Counter::kIsIterationInvariantRate |
                                          benchmark::Counter::kInvert);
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
