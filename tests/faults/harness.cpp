// The scratch suite and headless runs of the real programs.
#include "harness.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>

#ifndef FORECAST_PATH
#error FORECAST_PATH and CONLAB_PATH must name the programs under test
#endif

namespace faults {

namespace {

void standIn(const fs::path& bin, const std::string& name) {
    std::ofstream(bin / name) << "#!/bin/sh\necho started > started-" << name << "\n";
    fs::permissions(bin / name,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

constexpr const char* kRunMessages[] = {
    "Illegal function call", "Overflow",       "Division by zero",   "File not found",
    "Input past end",        "Disk full",      "Disk Write Protect", "Disk not Ready",
    "Device I/O Error",      "Too many files", "Out of memory",      "*Break*"};

testsupport::ProcessLaunch launchFor(const Suite& s, const std::string& program,
                                     const Launch& how) {
    testsupport::ProcessLaunch l;
    l.program = s.program(program).string();
    l.argv0 = program;
    l.wrapper = how.wrapper;
    l.workDir = s.work.string();
    l.env = {{"PATH", "/usr/bin:/bin"}};  // nothing named like a suite program
    if (!how.errorsTo.empty()) l.err = testsupport::Stdio::fromFile(how.errorsTo.string());
    l.fileSizeLimit = how.fileSizeLimit;
    l.ownGroup = true;
    l.virtualClock = true;  // nothing here is about how long a rest takes
    return l;
}

}  // namespace

Suite::Suite(bool withNextPrograms)
    : root(dir.path()), bin(dir.makeDir("bin")), work(dir.makeDir("work")) {
    dir.copyIn(FORECAST_PATH, "bin/forecast");
    dir.copyIn(CONLAB_PATH, "bin/conlab");
    if (withNextPrograms) {
        standIn(bin, "MENU1");
        standIn(bin, "DESIGN");
    }
}

void Suite::writeData(std::string_view bytes) const { dir.write("work/NP-DATA", bytes); }
std::string Suite::read(const std::string& name) const { return dir.read("work" / fs::path(name)); }
std::string Suite::readRoot(const std::string& name) const { return dir.read(name); }
bool Suite::started(const std::string& next) const {
    return fs::exists(work / ("started-" + next));
}

std::unique_ptr<Process> startOnPipes(const Suite& s, const std::string& program,
                                      const Launch& how) {
    return std::make_unique<Process>(launchFor(s, program, how));
}

Headless runHeadless(const Suite& s, const std::string& program, std::string_view answers,
                     double timeoutSeconds, const Launch& how) {
    return testsupport::runProcess(launchFor(s, program, how), answers, timeoutSeconds);
}

bool endedWithFailure(const Headless& r) {
    return !r.killed && WIFEXITED(r.status) && WEXITSTATUS(r.status) != 0;
}

bool isRunMessage(std::string_view m) {
    for (const char* k : kRunMessages)
        if (m == k) return true;
    return false;
}

std::string failureMessage(const std::string& out, const std::string& program) {
    const std::string suffix = " in " + program;
    size_t end = out.size();
    while (end > 0) {
        size_t start = out.rfind('\n', end - 1);
        start = start == std::string::npos ? 0 : start + 1;
        std::string line = out.substr(start, end - start);
        if (line.size() > suffix.size() && line.ends_with(suffix))
            return line.substr(0, line.size() - suffix.size());
        if (start == 0) break;
        end = start - 1;
    }
    return "";
}

std::vector<std::string> underStrace(const std::vector<std::string>& straceArguments) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string options = "ASAN_OPTIONS=";
    if (asan != nullptr && *asan != '\0') options += std::string(asan) + ":";
    options += "detect_leaks=0:verify_asan_link_order=0";
    std::vector<std::string> w = {"/usr/bin/env", options, "/usr/bin/strace"};
    w.insert(w.end(), straceArguments.begin(), straceArguments.end());
    return w;
}

std::vector<std::string> crlfLines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::string conlabOneConceptAndQuit() {
    // title, eight answers of the first pass, the name, one concept, its result, quit
    return "\n\n\n\n\n\n\n\n\nPAT\n3.5\n3.5\n1000\n\nq\n";
}

size_t screenHeadings(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("----- screen "); at != std::string::npos;
         at = text.find("----- screen ", at + 1))
        ++n;
    return n;
}

}  // namespace faults
