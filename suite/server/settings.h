// The class server's settings: where it listens, where the students' folders are, which
// program a session starts, and the limits that keep one student from starving the rest.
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
    size_t maxSessions = 100;
    size_t maxPerAddress = 32;  // open connections from one address
    size_t maxMessage = 1024;   // bytes of one page message
    double keysPerSecond = 40;  // sustained; a burst of one second's worth passes
};

// The settings from the command line, or the message saying what is wrong with it.
struct ParsedSettings {
    std::optional<Settings> settings;
    std::string error;
    bool help = false;
};
ParsedSettings parseSettings(const std::vector<std::string>& args);

// The options, one a line, for --help and for a wrong command line.
std::string settingsUsage();

}  // namespace npserver
