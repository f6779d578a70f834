// Running the real programs for the fault tests: a scratch suite with the programs and
// stand-ins for the next ones, headless runs on pipes with a watchdog, and the run-time
// messages a run may end with.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace faults {

namespace fs = std::filesystem;
using testsupport::Process;

// A scratch suite: bin/ holds forecast, conlab and (unless left out) stand-ins for "MENU1" and
// "DESIGN" that note in the working directory that they were started; work/ is the
// working directory, which starts with no files.
struct Suite {
    testsupport::ScratchDir dir{"npsuite-faults"};
    fs::path root, bin, work;
    explicit Suite(bool withNextPrograms = true);

    fs::path program(const std::string& name) const { return bin / name; }
    void writeData(std::string_view bytes) const;
    std::string read(const std::string& name) const;      // a file of the working folder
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
// leak check cannot run under a tracer, and the virtual clock's library comes ahead of its
// runtime: both checks are off for such a run.
std::vector<std::string> underStrace(const std::vector<std::string>& straceArguments);

// A program started headless in the suite's working directory, its standard input and output
// on pipes: send answers, read the screens. The run is a process group of its own, on the
// virtual clock (its tunes' rests pass at once; runHeadless too).
std::unique_ptr<Process> startOnPipes(const Suite& s, const std::string& program,
                                      const Launch& how = {});

// One headless run: answers on standard input (closed after them), standard output read to
// its end, a watchdog that kills a run that does not end.
using Headless = testsupport::ProcessResult;
Headless runHeadless(const Suite& s, const std::string& program, std::string_view answers,
                     double timeoutSeconds = 30, const Launch& how = {});

// True when the run ended by itself with a non-zero exit status, not by a signal.
bool endedWithFailure(const Headless& r);

// Whether the text is one of the run-time messages, and the message the run's last lines end
// with ("<message> in <program>"), "" when there is none.
bool isRunMessage(std::string_view m);
std::string failureMessage(const std::string& out, const std::string& program);

// The lines of a text whose lines end with CR LF; a last line without one is marked.
std::vector<std::string> crlfLines(const std::string& text);

// The answers that take conlab from its title through one concept and quit.
std::string conlabOneConceptAndQuit();

// How many times a screen's heading ("----- screen ") stands in the text.
size_t screenHeadings(const std::string& text);

}  // namespace faults
