// Running the real programs for the fault tests: a scratch suite with the programs and
// stand-ins for the next ones, headless runs on pipes with a watchdog, and the run-time
// messages a run may end with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace faults {

namespace fs = std::filesystem;

// A scratch suite: bin/ holds forecast, conlab and (unless left out) stand-ins for "MENU1" and
// "DESIGN" that note in the working directory that they were started; work/ is the
// working directory, which starts with no files.
struct Suite {
    fs::path root, bin, work;
    explicit Suite(bool withNextPrograms = true);
    ~Suite();
    Suite(const Suite&) = delete;
    Suite& operator=(const Suite&) = delete;

    fs::path program(const std::string& name) const { return bin / name; }
    void writeData(std::string_view bytes) const;
    std::string read(const std::string& name) const;
    bool started(const std::string& next) const;
};

// A program started headless in the suite's working directory, its standard input and output
// on pipes: write answers to `in`, read the screens from `out`.
struct Piped {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};
Piped startOnPipes(const Suite& s, const std::string& program);

// One headless run: answers on standard input (closed after them unless keepInput),
// standard output read to its end, a watchdog that kills a run that does not end.
struct Headless {
    int status = -1;       // as from waitpid
    std::string out;
    double seconds = 0;
    bool killed = false;   // the watchdog had to end it
};
Headless runHeadless(const Suite& s, const std::string& program, std::string_view answers,
                     double timeoutSeconds = 30);

// True when the run ended by itself with a non-zero exit status, not by a signal.
bool endedWithFailure(const Headless& r);

// Whether the text is one of the run-time messages, and the message the run's last lines end
// with ("<message> in <program>"), "" when there is none.
bool isRunMessage(std::string_view m);
std::string failureMessage(const std::string& out, const std::string& program);

// In a child about to run a program: its standard error (the failure note) goes nowhere.
void quietErrors();

// The answers that take conlab from its title through one concept and quit.
std::string conlabOneConceptAndQuit();

}  // namespace faults
