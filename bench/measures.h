// The measurements made on real runs in pseudo-terminals; each prints its rows of the results
// table to standard output and its details to standard error.
#pragma once

#include <string>
#include <vector>

namespace bench {

// A program to measure: a label, its executable and the answers that drive it.
struct Subject {
    std::string label;
    std::string program;
    std::string answers;  // a file of answer lines; empty: none
    int count = 1;        // sessions of it (the class measure)
};

// "label=program[:answers]", optionally prefixed by "count*".
Subject parseSubject(const std::string& text);

// Start-up: exec to the first wait for an answer, the subjects interleaved run by run; the
// first subject is the reference the others are compared with.
int measureStartup(const std::vector<Subject>& subjects, int runs, const std::string& base);
// Peak resident memory over whole scripted runs against the reference's; repeats at once.
// headless: each run without a terminal, as the headless mode runs (the answers file as
// standard input, no TERM), instead of in a pseudo-terminal.
int measureMemory(const std::vector<Subject>& subjects, int repeats, const std::string& base,
                  bool headless = false);
// Bytes sent to the terminal over whole scripted runs against the bound from their frames.
int measureOutput(const std::vector<Subject>& subjects, const std::string& base);
// CPU time, wake-ups and system calls while waiting at a prompt.
int measureIdle(const std::vector<Subject>& subjects, double seconds, const std::string& base);
// Many sessions waiting at prompts: total PSS and CPU over a time.
int measureClass(const std::vector<Subject>& subjects, double seconds, const std::string& base);

}  // namespace bench
