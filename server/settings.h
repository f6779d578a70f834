// The class server's settings: where it listens, where the students' folders are, which
// program a session starts, the limits that keep one student from starving the rest, and the
// instructor's sign-in. They come from the command line and from config files named on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace npserver {

struct Settings {
    std::string address = "127.0.0.1";
    uint16_t port = 8080;
    std::string dataDir = "students";  // one folder per student below it
    std::string webDir;                // the page's files; empty: beside the executable
    std::string firstProgram;          // empty: MENU1 beside the executable
    std::string roster;                // empty: any name is let in
    std::vector<std::string> origins;  // empty: the page's own origin, from its Host header
    std::chrono::milliseconds grace{15 * 60 * 1000};  // a detached session waits this long
    std::chrono::milliseconds idle{30 * 60 * 1000};   // no key for this long ends a session
    std::chrono::milliseconds stopWait{3000};         // after the interrupt, before the kill
    size_t maxSessions = 5000;
    size_t maxPerAddress = 32;  // open connections from one address
    // What one address may do in a minute, sized for a class behind one address (a school's
    // network): wrong class codes, and new sessions in a class anyone may join.
    size_t codeTriesPerMinute = 30;
    size_t sessionsPerAddressPerMinute = 60;
    size_t maxMessage = 1024;  // bytes of one page message
    // Bytes of a session program's journal (its NPSUITE_JOURNAL_LIMIT; the programs' own
    // default): a run past it goes on, no longer restorable after a restart.
    size_t journalLimit = 262144;
    double keysPerSecond = 40;         // sustained; a burst of one second's worth passes
    std::string instructorHash;        // empty: kInstructorHashName in the data folder
    std::string secretFile;            // empty: a secret made at start is shown on stdout
    bool behindTls = false;            // a TLS proxy in front: cookies are Secure, origins https
    bool newInstructorSecret = false;  // make a new secret, show it, store its hash, and end
    std::chrono::milliseconds lockout{15 * 60 * 1000};  // wrong secrets counted, and locked
    std::chrono::milliseconds instructorExpiry{8 * 60 * 60 * 1000};  // one sign-in lasts
    // The server's front door.
    std::vector<std::string> serverNames;  // Host names besides the machine's own; behind-tls: the
                                           // public names, the only ones then (required)
    size_t maxConnections = 0;             // open connections in all; 0: from the descriptor limit
    // LTI 1.3: the platforms file (empty: no launches), a CA file for their TLS (empty: the
    // system's), and making a new key pair for the tool.
    std::string ltiPlatforms;
    std::string ltiCaFile;
    bool newLtiKey = false;
};

// The file holding the hash of the instructor's secret, by default in the data folder; the
// leading dot keeps it apart from the students' folders, whose names never start with one.
inline constexpr const char* kInstructorHashName = ".instructor-hash";
std::string instructorHashPath(const Settings& settings);

// The settings from the command line, or the message saying what is wrong with it. The
// options are read in order and a later one wins; "--config FILE" reads the file's lines
// ("name = value", the long option's name without "--"; blank lines and lines starting with
// '#' are skipped) at its place among them. A fault is one line: the option, or the file
// and its line, and what is wrong.
struct ParsedSettings {
    std::optional<Settings> settings;
    std::string error;
    bool help = false;     // --help: show settingsUsage()
    bool version = false;  // --version: show the version
};
ParsedSettings parseSettings(const std::vector<std::string>& args);

// The options, one a line with its help, for --help.
std::string settingsUsage();

}  // namespace npserver
