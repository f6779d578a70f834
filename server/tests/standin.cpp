// A stand-in first program for the server's tests: it speaks the stream protocol the way a
// suite program does, and records what it was given so the tests can look.
//
// It writes into its working directory: STANDIN (one block per start: its pid, working
// directory, open descriptors, environment and the first line of NP-DATA), KEYS (every line
// it read), ANSWER (the line typed when Enter ends it) and INTERRUPTED (the line typed when
// the interrupt key ends it). With a file STUBBORN in its folder it ignores the interrupt
// key, as a program that hangs would.
//
// With NPSUITE_JOURNAL it keeps a journal as the suite's programs do, of the one thing that
// reaches it from outside, its keys: the first line naming the program (the name it was
// started under), a `k 0 KEY` line for each key before it acts on it, `handover DESIGN` or
// `closed interrupt` at its end. With NPSUITE_REPLAY=1 it first takes the journal's keys
// again without showing anything; a journal that is not its own or holds a line it does not
// know makes it say its run cannot be restored, and exit with status 3. With a file DEAF in its
// folder it waits on at the end of its input, as a program busy with something else would.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

std::string jsonText(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

void say(const std::string& line) { std::cout << line << '\n' << std::flush; }

void fullScreen(const std::string& typed) {
    say("{\"t\":\"screen\",\"w\":80,\"full\":1,\"runs\":[[1,1,14,\"STAND-IN\"],[3,1,7,\"> " +
        jsonText(typed) + "\"]],\"cur\":[3," + std::to_string(3 + typed.size()) + ",1]}");
}

void typedLine(const std::string& typed) {
    say("{\"t\":\"screen\",\"w\":80,\"full\":0,\"runs\":[[3,3,7,\"" + jsonText(typed) +
        " \"]],\"cur\":[3," + std::to_string(3 + typed.size()) + ",1]}");
}

// The descriptors open at start, before this program opens any of its own.
std::string openDescriptors() {
    std::vector<int> fds;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        const int own = ::dirfd(d);
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && std::stoi(e->d_name) != own)
                fds.push_back(std::stoi(e->d_name));
        ::closedir(d);
    }
    std::sort(fds.begin(), fds.end());
    std::ostringstream list;
    for (size_t i = 0; i < fds.size(); ++i) list << (i == 0 ? "" : ",") << fds[i];
    return list.str();
}

void recordStart() {
    const std::string fds = openDescriptors();
    std::ofstream out("STANDIN", std::ios::app);
    out << "pid=" << ::getpid() << "\n";
    out << "cwd=" << std::filesystem::current_path().string() << "\n";
    out << "fds=" << fds << "\n";
    for (char** e = environ; *e; ++e) out << "env=" << *e << "\n";
    std::ifstream data("NP-DATA", std::ios::binary);
    std::string first;
    std::getline(data, first);
    out << "npdata=" << first << "\n";
}

void writeFile(const char* name, const std::string& text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
}

// The journal, appended to line by line; -1 when there is none.
int journal = -1;

void journalLine(const std::string& line) {
    if (journal < 0) return;
    const std::string text = line + "\n";
    if (::write(journal, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(journal);
        journal = -1;
    }
}

// A key line's effect on the line typed so far.
void applyKey(std::string& typed, const std::string& line) {
    if (line.rfind("char ", 0) == 0) {
        appendUtf8(typed, std::stoul(line.substr(5), nullptr, 16));
    } else if (line == "key backspace" && !typed.empty()) {
        typed.pop_back();
    }
}

// The keys of the journal at path, in order; false when it is not this program's journal or
// holds a line this program never writes.
bool readJournal(const char* path, const std::string& program, std::vector<std::string>& keys) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    if (!std::getline(in, line) || line != "npsuite-journal 1 " + program) return false;
    while (std::getline(in, line)) {
        if (line.rfind("k 0 ", 0) != 0) return false;
        const std::string key = line.substr(4);
        if (key.rfind("char ", 0) != 0 && key != "key backspace") return false;
        keys.push_back(key);
    }
    return true;
}

}  // namespace

int main(int, char** argv) {
    recordStart();
    const std::string program = std::filesystem::path(argv[0]).filename().string();
    const char* journalPath = std::getenv("NPSUITE_JOURNAL");
    const char* replayValue = std::getenv("NPSUITE_REPLAY");
    const bool replay = replayValue && std::string(replayValue) == "1";
    ::unsetenv("NPSUITE_REPLAY");
    const bool stubborn = std::filesystem::exists("STUBBORN");
    std::ofstream keys("KEYS", std::ios::app);
    std::string typed;
    if (journalPath && replay) {
        std::vector<std::string> replayed;
        if (!readJournal(journalPath, program, replayed)) {
            say("{\"t\":\"end\",\"how\":\"unrestorable\"}");
            return 3;
        }
        for (const std::string& key : replayed) applyKey(typed, key);
        journal = ::open(journalPath, O_WRONLY | O_APPEND | O_CLOEXEC);
    } else if (journalPath) {
        journal = ::open(journalPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        journalLine("npsuite-journal 1 " + program);
    }
    fullScreen(typed);
    std::string line;
    // The end of the input (the server gone) ends it without a word, as a program killed with
    // its pipes: the journal stays open.
    while (std::getline(std::cin, line)) {
        keys << line << "\n" << std::flush;
        if (line != "redraw" && !(line == "key interrupt" && stubborn)) journalLine("k 0 " + line);
        if (line.rfind("char ", 0) == 0 || line == "key backspace") {
            applyKey(typed, line);
            typedLine(typed);
        } else if (line == "redraw") {
            fullScreen(typed);
        } else if (line == "key enter") {
            writeFile("ANSWER", typed);
            journalLine("handover DESIGN");
            say("{\"t\":\"end\",\"how\":\"handover\",\"to\":\"DESIGN\"}");
            return 0;
        } else if (line == "key interrupt" && !stubborn) {
            writeFile("INTERRUPTED", typed);
            journalLine("closed interrupt");
            say("{\"t\":\"end\",\"how\":\"interrupt\",\"message\":\"*Break* in STANDIN\"}");
            return 0;
        }
    }
    if (std::filesystem::exists("DEAF")) ::pause();
    return 0;
}
