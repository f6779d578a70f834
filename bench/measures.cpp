// Start-up, memory, terminal output, idle cost and a class of sessions, measured on real runs.
#include "measures.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include "ptysession.h"
#include "vt.h"

namespace bench {

namespace {

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

std::vector<std::string> answersOf(const Subject& s) {
    return s.answers.empty() ? std::vector<std::string>{} : readAnswers(s.answers);
}

void sleepFor(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

const char* verdict(bool met) { return met ? "met" : "**missed**"; }

// For checking the emulator: each frame as text, with what its change cost.
void dumpFrame(const Vt& vt, const FrameCost& fc, size_t bytesSoFar) {
    std::fprintf(
        stderr, "--- frame: %zu cells in %zu runs, %zu colour changes, bound %zu B; %zu B so far\n",
        fc.changedCells, fc.runs, fc.colourChanges, fc.bytes, bytesSoFar);
    for (const auto& row : vt.grid()) {
        std::string line;
        for (const VtCell& c : row) {
            if (c.ch < 0x80)
                line += static_cast<char>(c.ch);
            else
                line += '#';
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::fprintf(stderr, "%s\n", line.c_str());
    }
}

// What one whole scripted run showed.
struct RunRecord {
    bool completed = false;  // every answer typed and the program ended by itself
    std::string problem;
    long peakRssKib = 0;  // from wait4, the whole life of the process
    size_t bytes = 0;     // written to the terminal
    size_t bound = 0;     // the lower bound from the frames
    size_t frames = 0;    // waits for a key or through a rest, and the end
    size_t keyWaits = 0;
    long writes = 0;  // write system calls up to the last wait
    double seconds = 0;
};

// Drives one session through its answers, one answer each time it waits for a key, and
// measures the frame shown at every wait.
RunRecord runScript(const Subject& s, const std::string& dir) {
    RunRecord rec;
    std::vector<std::string> answers = answersOf(s);
    const double start = monotonic();
    PtySession p(SpawnSpec{s.program, dir});
    Vt vt;
    VtGrid shown = vt.grid();
    PenState pen;
    size_t fed = 0;
    auto frame = [&] {
        vt.feed(std::string_view(p.output()).substr(fed));
        fed = p.output().size();
        FrameCost fc = frameCost(shown, vt.grid(), pen);
        rec.bound += fc.bytes;
        if (std::getenv("PTYBENCH_FRAMES") != nullptr) dumpFrame(vt, fc, p.output().size());
        shown = vt.grid();
        pen.row = vt.row();  // the frame leaves the cursor where the answer is typed
        pen.col = vt.col();
        ++rec.frames;
    };
    size_t next = 0;
    for (;;) {
        Wait w = p.nextWait(120);
        if (w == Wait::TimedOut) {
            rec.problem = "no wait within 120 s";
            break;
        }
        if (w == Wait::Ended) break;
        rec.writes = sampleProcess(p.pid()).syscw;
        frame();
        if (w == Wait::Rest) continue;
        ++rec.keyWaits;
        if (next == answers.size()) {
            rec.problem = "still asking after the last answer";
            break;
        }
        p.type(answers[next++] + "\r");
    }
    if (!rec.problem.empty()) {
        p.kill();
        return rec;
    }
    rusage use{};
    int status = p.finish(&use);
    frame();
    rec.seconds = monotonic() - start;
    rec.peakRssKib = use.ru_maxrss;
    rec.bytes = p.output().size();
    if (next != answers.size())
        rec.problem = "ended with answers left over";
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        rec.problem = "did not end cleanly";
    rec.completed = rec.problem.empty();
    if (vt.unknownSequences() > 0)
        std::fprintf(stderr, "%s: %zu sequences the emulator does not know\n", s.label.c_str(),
                     vt.unknownSequences());
    return rec;
}

// A whole run in the headless mode: the answers file as standard input, the screens and any
// notes to /dev/null, TERM and the stream setting left out of the environment.
RunRecord runHeadless(const Subject& s, const std::string& dir) {
    RunRecord rec;
    // Made before the fork: the child of a threaded process only opens, moves and executes.
    std::vector<std::string> keep;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TERM=", 5) != 0 && std::strncmp(*e, "NPSUITE_FRONTEND=", 17) != 0)
            keep.emplace_back(*e);
    std::vector<char*> env;
    for (std::string& e : keep) env.push_back(e.data());
    env.push_back(nullptr);
    const std::string input = s.answers.empty() ? "/dev/null" : s.answers;
    char* argv[] = {const_cast<char*>(s.program.c_str()), nullptr};
    const double start = monotonic();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        if (in < 0 || out < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execve(s.program.c_str(), argv, env.data());
        ::_exit(127);
    }
    if (pid < 0) {
        rec.problem = "cannot fork";
        return rec;
    }
    rusage use{};
    int status = 0;
    while (::wait4(pid, &status, 0, &use) < 0 && errno == EINTR) {
    }
    rec.seconds = monotonic() - start;
    rec.peakRssKib = use.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) rec.problem = "did not end cleanly";
    rec.completed = rec.problem.empty();
    return rec;
}

// Starts a session and brings it to the wait after its answers.
std::unique_ptr<PtySession> waitingSession(const Subject& s, const std::string& dir) {
    auto p = std::make_unique<PtySession>(SpawnSpec{s.program, dir});
    std::vector<std::string> answers = answersOf(s);
    size_t next = 0;
    for (;;) {
        Wait w = p->nextWait(30);
        if (w == Wait::Rest) continue;
        if (w != Wait::Key) throw std::runtime_error(s.label + " never waited for an answer");
        if (next == answers.size()) return p;
        p->type(answers[next++] + "\r");
    }
}

}  // namespace

Subject parseSubject(const std::string& text) {
    Subject s;
    std::string rest = text;
    size_t star = rest.find('*');
    if (star != std::string::npos) {
        s.count = std::stoi(rest.substr(0, star));
        rest = rest.substr(star + 1);
    }
    size_t eq = rest.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected label=program: " + text);
    s.label = rest.substr(0, eq);
    rest = rest.substr(eq + 1);
    size_t colon = rest.find(':');
    s.program = rest.substr(0, colon);
    if (colon != std::string::npos) s.answers = rest.substr(colon + 1);
    return s;
}

int measureStartup(const std::vector<Subject>& subjects, int runs, const std::string& base) {
    std::vector<std::vector<double>> times(subjects.size());
    for (int r = 0; r < runs; ++r) {
        for (size_t k = 0; k < subjects.size(); ++k) {
            size_t i = (k + static_cast<size_t>(r)) % subjects.size();  // no one always goes first
            std::string dir = makeWorkDir(base, subjects[i].label);
            const double t0 = monotonic();
            PtySession p(SpawnSpec{subjects[i].program, dir});
            Wait w = p.nextWait(10);
            const double t1 = monotonic();
            p.kill();
            if (w != Wait::Key) throw std::runtime_error(subjects[i].label + " never waited");
            times[i].push_back((t1 - t0) * 1e3);
        }
    }
    const double ref = median(times[0]);
    for (size_t i = 0; i < subjects.size(); ++i) {
        double m = median(times[i]);
        std::fprintf(stderr, "start-up %-10s median %.3f ms  p10 %.3f  p90 %.3f  (%d runs)\n",
                     subjects[i].label.c_str(), m, percentile(times[i], 0.1),
                     percentile(times[i], 0.9), runs);
        if (i == 0) continue;
        double ratio = m / ref;
        std::printf(
            "| 1 Start-up, exec to first prompt | %s | %.3f ms | %s %.3f ms | %.3f | <= 1.2 | %s "
            "|\n",
            subjects[i].label.c_str(), m, subjects[0].label.c_str(), ref, ratio,
            verdict(ratio <= 1.2));
    }
    return 0;
}

int measureMemory(const std::vector<Subject>& subjects, int repeats, const std::string& base,
                  bool headless) {
    std::vector<std::vector<RunRecord>> recs(subjects.size(), std::vector<RunRecord>(repeats));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < subjects.size(); ++i) {
        for (int r = 0; r < repeats; ++r) {
            std::string dir = makeWorkDir(base, subjects[i].label + "-" + std::to_string(r));
            threads.emplace_back([&, i, r, dir] {
                recs[i][r] = headless ? runHeadless(subjects[i], dir) : runScript(subjects[i], dir);
            });
        }
    }
    for (std::thread& t : threads) t.join();
    std::vector<double> peaks(subjects.size());
    int failures = 0;
    for (size_t i = 0; i < subjects.size(); ++i) {
        std::vector<double> v;
        for (const RunRecord& rec : recs[i]) {
            if (!rec.completed) {
                std::fprintf(stderr, "memory %s: %s\n", subjects[i].label.c_str(),
                             rec.problem.c_str());
                ++failures;
            }
            v.push_back(static_cast<double>(rec.peakRssKib));
        }
        peaks[i] = median(v);
        std::fprintf(stderr, "memory %-10s median peak RSS %.0f KiB (%d runs, %.1f s each)\n",
                     subjects[i].label.c_str(), peaks[i], repeats, recs[i][0].seconds);
        if (i == 0) continue;
        double ratio = peaks[i] / peaks[0];
        std::printf(
            "| 2 Peak RSS, whole %srun | %s | %.0f KiB | %s %.0f KiB | %.2f | <= 1.2 | %s |\n",
            headless ? "headless " : "", subjects[i].label.c_str(), peaks[i],
            subjects[0].label.c_str(), peaks[0], ratio,
            verdict(ratio <= 1.2 && recs[i][0].completed));
    }
    return failures;
}

int measureOutput(const std::vector<Subject>& subjects, const std::string& base) {
    int failures = 0;
    for (const Subject& s : subjects) {
        RunRecord rec = runScript(s, makeWorkDir(base, s.label));
        if (!rec.completed) {
            std::fprintf(stderr, "output %s: %s\n", s.label.c_str(), rec.problem.c_str());
            ++failures;
        }
        double ratio =
            rec.bound ? static_cast<double>(rec.bytes) / static_cast<double>(rec.bound) : 0;
        std::fprintf(stderr,
                     "output %-10s %zu bytes, bound %zu, %zu frames (%zu answers), %ld writes\n",
                     s.label.c_str(), rec.bytes, rec.bound, rec.frames, rec.keyWaits, rec.writes);
        std::printf(
            "| 4 Terminal bytes, scripted run | %s | %zu B | bound %zu B | %.2f | <= 1.3 | %s |\n",
            s.label.c_str(), rec.bytes, rec.bound, ratio, verdict(ratio <= 1.3 && rec.completed));
        double perFrame =
            rec.frames > 1 ? static_cast<double>(rec.writes) / static_cast<double>(rec.frames - 1)
                           : 0;
        std::printf("| 4 Writes per presentation | %s | %ld writes | %zu waits | %.2f | 1 | %s |\n",
                    s.label.c_str(), rec.writes, rec.frames - 1, perFrame,
                    verdict(perFrame <= 1.05));
    }
    return failures;
}

namespace {

// Total system calls in a `strace -c` summary ("... total" line); -1 when it cannot be read.
long straceTotal(const std::string& summary) {
    size_t at = summary.rfind("total");
    if (at == std::string::npos) return 0;  // strace writes no table when nothing was called
    size_t lineStart = summary.rfind('\n', at);
    std::string line = summary.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at);
    // Columns: % time, seconds, usecs/call, calls, [errors], total.
    std::vector<std::string> cols;
    for (size_t i = 0; i < line.size();) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        if (j > i) cols.push_back(line.substr(i, j - i));
        i = j;
    }
    return cols.size() >= 4 ? std::stol(cols[3]) : 0;
}

// Counts the system calls of a process for the given time with strace attached to it.
long straceCount(pid_t pid, double seconds, const std::string& outFile, std::string& summary) {
    pid_t tracer = ::fork();
    if (tracer == 0) {
        std::string p = std::to_string(pid);
        ::execlp("strace", "strace", "-c", "-f", "-p", p.c_str(), "-o", outFile.c_str(),
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    sleepFor(seconds);
    ::kill(tracer, SIGINT);
    int st = 0;
    ::waitpid(tracer, &st, 0);
    if (WIFEXITED(st) && WEXITSTATUS(st) == 127) return -1;
    summary = readWholeFile(outFile);
    return straceTotal(summary);
}

}  // namespace

int measureIdle(const std::vector<Subject>& subjects, double seconds, const std::string& base) {
    int failures = 0;
    const double tick = static_cast<double>(ticksPerSecond());
    for (const Subject& s : subjects) {
        std::unique_ptr<PtySession> p = waitingSession(s, makeWorkDir(base, s.label));
        ProcSample a = sampleProcess(p->pid());
        sleepFor(seconds);
        ProcSample b = sampleProcess(p->pid());
        p->pump(0);
        long cpu = (b.utime + b.stime) - (a.utime + a.stime);
        long wakeups = (b.voluntarySwitches - a.voluntarySwitches) +
                       (b.involuntarySwitches - a.involuntarySwitches);
        long rw = (b.syscr - a.syscr) + (b.syscw - a.syscw);
        std::string summary;
        long traced = straceCount(p->pid(), seconds, base + "/" + s.label + ".strace", summary);
        std::fprintf(stderr,
                     "idle %-10s %.0f s: CPU %.2f s, %ld wake-ups, %ld reads/writes; "
                     "strace over another %.0f s: %ld system calls\n%s",
                     s.label.c_str(), seconds, static_cast<double>(cpu) / tick, wakeups, rw,
                     seconds, traced, summary.c_str());
        bool met = cpu == 0 && wakeups == 0 && rw == 0 && traced <= 0;
        failures += met ? 0 : 1;
        std::string calls =
            traced < 0 ? std::string("strace missing") : std::to_string(traced) + " system calls";
        std::printf(
            "| 3 Idle at a prompt, %.0f s | %s | CPU %.2f s, %ld wake-ups, %ld reads/writes | %s | "
            "- | 0 | %s |\n",
            seconds, s.label.c_str(), static_cast<double>(cpu) / tick, wakeups, rw, calls.c_str(),
            verdict(met));
    }
    return failures;
}

int measureClass(const std::vector<Subject>& subjects, double seconds, const std::string& base) {
    std::vector<std::unique_ptr<PtySession>> sessions;
    std::vector<size_t> owner;
    for (size_t i = 0; i < subjects.size(); ++i) {
        for (int k = 0; k < subjects[i].count; ++k) {
            std::string dir = makeWorkDir(base, subjects[i].label + "-" + std::to_string(k));
            sessions.push_back(waitingSession(subjects[i], dir));
            owner.push_back(i);
        }
    }
    const double tick = static_cast<double>(ticksPerSecond());
    std::vector<double> pss(subjects.size(), 0);
    std::vector<long> cpuA(sessions.size()), wakeA(sessions.size());
    double totalPss = 0;
    for (size_t j = 0; j < sessions.size(); ++j) {
        long kib = pssKib(sessions[j]->pid());
        pss[owner[j]] += static_cast<double>(kib);
        totalPss += static_cast<double>(kib);
        ProcSample a = sampleProcess(sessions[j]->pid());
        cpuA[j] = a.utime + a.stime;
        wakeA[j] = a.voluntarySwitches + a.involuntarySwitches;
    }
    sleepFor(seconds);
    long cpu = 0, wakeups = 0;
    for (size_t j = 0; j < sessions.size(); ++j) {
        ProcSample b = sampleProcess(sessions[j]->pid());
        cpu += b.utime + b.stime - cpuA[j];
        wakeups += b.voluntarySwitches + b.involuntarySwitches - wakeA[j];
    }
    std::string who;
    for (size_t i = 0; i < subjects.size(); ++i) {
        std::fprintf(stderr, "class %-10s %d sessions, PSS %.1f MiB (%.0f KiB each)\n",
                     subjects[i].label.c_str(), subjects[i].count, pss[i] / 1024,
                     pss[i] / subjects[i].count);
        who += (who.empty() ? "" : " + ") + std::to_string(subjects[i].count) + " " +
               subjects[i].label;
    }
    const double mib = totalPss / 1024;
    bool met = mib < 300 && cpu == 0;
    std::printf(
        "| 6 Class: sessions at prompts, %.0f s | %s | PSS %.1f MiB | CPU %.2f s, %ld wake-ups | - "
        "| < 300 MiB, no CPU | %s |\n",
        seconds, who.c_str(), mib, static_cast<double>(cpu) / tick, wakeups, verdict(met));
    return met ? 0 : 1;
}

}  // namespace bench
