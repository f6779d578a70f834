// Running the real programs for the fault tests: a scratch suite with the programs and
// stand-ins for the next ones, headless runs on pipes with a watchdog, and the run-time
// messages a run may end with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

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
    std::string read(const std::string& name) const;  // a file of the working folder
    std::string readRoot(const std::string& name) const;  // a file beside it
    bool started(const std::string& next) const;
};

// How a run is started, beyond the default: under a wrapping command (the program's path is
// its last argument), with a limit on the size of the files it writes, with its standard
// error kept in a file.
struct Launch {
    std::vector<std::string> wrapper;
    long fileSizeLimit = -1;  // bytes; writing beyond it fails with EFBIG
    fs::path errorsTo;        // empty: standard error goes nowhere
};

// A wrapper that runs the program under strace with these arguments. A sanitizer build's
// leak check cannot run under a tracer, and faketime's library may come ahead of its runtime:
// both checks are off for such a run.
std::vector<std::string> underStrace(const std::vector<std::string>& straceArguments);

// A program started headless in the suite's working directory, its standard input and output
// on pipes: write answers to `in`, read the screens from `out`. The run is a process group of
// its own, pid its leader.
struct Piped {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};
Piped startOnPipes(const Suite& s, const std::string& program, const Launch& how = {});

// One headless run: answers on standard input (closed after them unless keepInput),
// standard output read to its end, a watchdog that kills a run that does not end.
struct Headless {
    int status = -1;       // as from waitpid
    std::string out;
    double seconds = 0;
    bool killed = false;   // the watchdog had to end it
};
Headless runHeadless(const Suite& s, const std::string& program, std::string_view answers,
                     double timeoutSeconds = 30, const Launch& how = {});

// True when the run ended by itself with a non-zero exit status, not by a signal.
bool endedWithFailure(const Headless& r);

// Whether the text is one of the run-time messages, and the message the run's last lines end
// with ("<message> in <program>"), "" when there is none.
bool isRunMessage(std::string_view m);
std::string failureMessage(const std::string& out, const std::string& program);

// In a child about to run a program: its standard error (the failure note) goes nowhere.
void quietErrors();

// The lines of a text whose lines end with CR LF; a last line without one is marked.
std::vector<std::string> crlfLines(const std::string& text);

// The answers that take conlab from its title through one concept and quit.
std::string conlabOneConceptAndQuit();

}  // namespace faults
