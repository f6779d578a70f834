// The pseudo-terminal driver: ptybench MEASURE [options] SUBJECT...
//   startup --runs N        exec to the first wait for an answer, interleaved; first = reference
//   memory  --repeat N      peak RSS of whole scripted runs; first = reference
//           [--headless]    the runs without a terminal, the answers as standard input
//   output                  terminal bytes of whole scripted runs against their frames' bound
//   idle    --seconds S     CPU, wake-ups and system calls while waiting at a prompt
//   class   --seconds S     COUNT*SUBJECTs waiting at prompts: total PSS and CPU
// A SUBJECT is label=program[:answers-file]; --dir names the scratch directory.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "measures.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: ptybench startup|memory|output|idle|class [options] subjects\n");
        return 2;
    }
    const std::string what = argv[1];
    int runs = 200, repeat = 3;
    bool headless = false;
    double seconds = 10;
    std::string dir = "/tmp/ptybench";
    std::vector<bench::Subject> subjects;
    try {
        for (int i = 2; i < argc; ++i) {
            std::string a = argv[i];
            auto value = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
            if (a == "--runs")
                runs = std::stoi(value());
            else if (a == "--repeat")
                repeat = std::stoi(value());
            else if (a == "--seconds")
                seconds = std::stod(value());
            else if (a == "--dir")
                dir = value();
            else if (a == "--headless")
                headless = true;
            else
                subjects.push_back(bench::parseSubject(a));
        }
        if (subjects.empty()) throw std::runtime_error("no subjects");
        if (what == "startup") return bench::measureStartup(subjects, runs, dir);
        if (what == "memory") return bench::measureMemory(subjects, repeat, dir, headless);
        if (what == "output") return bench::measureOutput(subjects, dir);
        if (what == "idle") return bench::measureIdle(subjects, seconds, dir);
        if (what == "class") return bench::measureClass(subjects, seconds, dir);
        throw std::runtime_error("unknown measure " + what);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ptybench: %s\n", e.what());
        return 2;
    }
}
