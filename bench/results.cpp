// The class's results at the size of a large class: 500 students with 5 completed runs each
// (1 to 50 tries a run) in a temporary data folder, then gather(), the text table, the CSV
// and the HTML page, timed on the wall clock, with the peak resident memory of that work.
// Goals: under 1 second and under 50 MiB.
#include "results/results.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "results/tests/report_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStudents = 500;
constexpr int kRunsEach = 5;

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

// A student's runs as a class would play them: positions and prices spread over the map.
void makeClass(const fs::path& root) {
    std::mt19937 rng(20240314);
    for (int s = 0; s < kStudents; ++s) {
        const std::string name = "Student " + std::to_string(s) + (s % 7 == 0 ? " Müller" : "");
        const fs::path dir = root / ("student-" + std::to_string(s));
        fs::create_directories(dir / "history");
        write(dir / ".npsuite-student", name + "\n");
        for (int r = 0; r < kRunsEach; ++r) {
            const results::testing::MadeRun run = results::testing::randomRun(name, rng);
            char entry[64];
            std::snprintf(entry, sizeof entry, "2024-03-%02d_10-00-00_%d", r + 1, s);
            const fs::path e = dir / "history" / entry;
            fs::create_directory(e);
            write(e / "NP-SUM", results::testing::reportText(run));
            write(e / "NP-DATA", results::testing::recordText(run));
        }
    }
}

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench-results-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    makeClass(root);
    // Start the peak anew, so it counts the reading and not the making of the class.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    const results::ClassResults r = results::gather({root});
    const auto gathered = std::chrono::steady_clock::now();
    const std::string table = results::textTable(r);
    const std::string csv = results::csv(r);
    const std::string page = results::htmlPage(r, "Bench class");
    const auto seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long peak = statusKiB("VmHWM");
    const auto gatherSeconds = std::chrono::duration<double>(gathered - start).count();
    std::size_t runs = 0;
    for (const auto& s : r.students) runs += s.runs.size();
    std::printf("results: %zu students, %zu runs read, %zu skipped\n", r.students.size(), runs,
                r.skipped.size());
    std::printf("results: gather+text+csv+html %.3f s (goal < 1 s), of which gather %.3f s\n",
                seconds, gatherSeconds);
    std::printf("results: peak RSS %.1f MiB (%.1f MiB before; goal < 50 MiB)\n", peak / 1024.0,
                before / 1024.0);
    std::printf("results: output %zu + %zu + %zu bytes\n", table.size(), csv.size(), page.size());
    std::error_code ec;
    fs::remove_all(root, ec);
    const bool ok =
        r.skipped.empty() && runs == kStudents * kRunsEach && seconds < 1.0 && peak < 50 * 1024;
    return ok ? 0 : 1;
}
