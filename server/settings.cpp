// Reading the server's command line and its config files: every option takes one value but
// the switches, which take none on the command line and "true" or "false" in a file.
#include "settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "host_names.h"

namespace npserver {

namespace {

std::optional<double> number(const std::string& s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || !std::isfinite(v) || v < 0) return {};
    return v;
}

// A whole number from min to max.
std::optional<size_t> count(const std::string& s, size_t min, size_t max) {
    size_t v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size() || v < min || v > max) return {};
    return v;
}

// Seconds, fractions allowed: the tests use short limits.
std::optional<std::chrono::milliseconds> seconds(const std::string& s) {
    const std::optional<double> v = number(s);
    if (!v || *v > 1e7) return {};
    return std::chrono::milliseconds(static_cast<long long>(std::llround(*v * 1000)));
}

std::optional<bool> truth(const std::string& s) {
    if (s == "true") return true;
    if (s == "false") return false;
    return {};
}

using Apply = std::function<bool(Settings&, const std::string&)>;

// The options that take no value on the command line.
bool isSwitch(const std::string& option) {
    return option == "--behind-tls" || option == "--new-instructor-secret";
}

const std::map<std::string, Apply>& options() {
    static const std::map<std::string, Apply> table = {
        {"--address",
         [](Settings& s, const std::string& v) {
             s.address = v;
             return !v.empty();
         }},
        {"--port",
         [](Settings& s, const std::string& v) {
             const auto n = count(v, 0, 65535);
             if (n) s.port = static_cast<uint16_t>(*n);
             return n.has_value();
         }},
        {"--data",
         [](Settings& s, const std::string& v) {
             s.dataDir = v;
             return !v.empty();
         }},
        {"--web",
         [](Settings& s, const std::string& v) {
             s.webDir = v;
             return !v.empty();
         }},
        {"--first-program",
         [](Settings& s, const std::string& v) {
             s.firstProgram = v;
             return !v.empty();
         }},
        {"--roster",
         [](Settings& s, const std::string& v) {
             s.roster = v;
             return !v.empty();
         }},
        {"--origin",
         [](Settings& s, const std::string& v) {
             s.origins.push_back(v);
             return !v.empty();
         }},
        {"--grace",
         [](Settings& s, const std::string& v) {
             const auto d = seconds(v);
             if (d) s.grace = *d;
             return d.has_value();
         }},
        {"--idle",
         [](Settings& s, const std::string& v) {
             const auto d = seconds(v);
             if (d) s.idle = *d;
             return d.has_value();
         }},
        {"--stop-wait",
         [](Settings& s, const std::string& v) {
             const auto d = seconds(v);
             if (d) s.stopWait = *d;
             return d.has_value();
         }},
        {"--max-sessions",
         [](Settings& s, const std::string& v) {
             const auto n = count(v, 1, 100000);
             if (n) s.maxSessions = *n;
             return n.has_value();
         }},
        {"--max-per-address",
         [](Settings& s, const std::string& v) {
             const auto n = count(v, 1, 100000);
             if (n) s.maxPerAddress = *n;
             return n.has_value();
         }},
        {"--max-message",
         [](Settings& s, const std::string& v) {
             const auto n = count(v, 64, 1 << 20);
             if (n) s.maxMessage = *n;
             return n.has_value();
         }},
        {"--keys-per-second",
         [](Settings& s, const std::string& v) {
             const auto n = number(v);
             if (n && *n >= 1) s.keysPerSecond = *n;
             return n && *n >= 1;
         }},
        {"--instructor-hash",
         [](Settings& s, const std::string& v) {
             s.instructorHash = v;
             return !v.empty();
         }},
        {"--behind-tls",
         [](Settings& s, const std::string& v) {
             const auto b = truth(v);
             if (b) s.behindTls = *b;
             return b.has_value();
         }},
        {"--new-instructor-secret",
         [](Settings& s, const std::string& v) {
             const auto b = truth(v);
             if (b) s.newInstructorSecret = *b;
             return b.has_value();
         }},
        {"--lockout",
         [](Settings& s, const std::string& v) {
             const auto d = seconds(v);
             if (d) s.lockout = *d;
             return d && d->count() > 0;
         }},
        {"--instructor-expiry",
         [](Settings& s, const std::string& v) {
             const auto d = seconds(v);
             if (d) s.instructorExpiry = *d;
             return d && d->count() > 0;
         }},
        // The server's front door.
        {"--server-name",
         [](Settings& s, const std::string& v) {
             s.serverNames.push_back(v);
             return readServerName(v, 80).has_value();
         }},
        {"--max-connections",
         [](Settings& s, const std::string& v) {
             const auto n = count(v, 1, 1000000);
             if (n) s.maxConnections = *n;
             return n.has_value();
         }},
    };
    return table;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// What is wrong with one line of a config file.
std::string lineFault(const std::string& file, size_t number, const std::string& what) {
    return file + ", line " + std::to_string(number) + ": " + what;
}

// Applies the lines of a config file; the first fault, naming the file and the line.
std::string applyConfig(Settings& s, const std::string& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return "cannot read the config file " + file;
    std::ifstream in(file);
    if (!in) return "cannot read the config file " + file;
    size_t number = 0;
    for (std::string raw; std::getline(in, raw);) {
        ++number;
        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == '#') continue;
        const size_t eq = line.find('=');
        std::string name(trimmed(line.substr(0, eq == std::string_view::npos ? 0 : eq)));
        if (eq == std::string_view::npos || name.empty())
            return lineFault(file, number, "expected name = value");
        const std::string value(trimmed(line.substr(eq + 1)));
        if (name == "config" || name == "new-instructor-secret" || name == "help")
            return lineFault(file, number, name + " is for the command line only");
        const auto it = options().find("--" + name);
        if (it == options().end()) return lineFault(file, number, "unknown name " + name);
        if (!it->second(s, value))
            return lineFault(file, number, "bad value for " + name.append(": ").append(value));
    }
    if (in.bad()) return "cannot read the config file " + file;
    return {};
}

}  // namespace

std::string instructorHashPath(const Settings& settings) {
    if (!settings.instructorHash.empty()) return settings.instructorHash;
    return (std::filesystem::path(settings.dataDir) / kInstructorHashName).string();
}

ParsedSettings parseSettings(const std::vector<std::string>& args) {
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return {{}, {}, true};
        if (isSwitch(args[i])) {
            options().at(args[i])(s, "true");
            continue;
        }
        const bool config = args[i] == "--config";
        const auto it = options().find(args[i]);
        if (!config && it == options().end()) return {{}, "unknown option " + args[i], false};
        if (i + 1 == args.size()) return {{}, args[i] + " needs a value", false};
        if (config) {
            if (std::string error = applyConfig(s, args[i + 1]); !error.empty())
                return {{}, error, false};
        } else if (!it->second(s, args[i + 1])) {
            return {{}, "bad value for " + args[i] + ": " + args[i + 1], false};
        }
        ++i;
    }
    // Behind the proxy the Host is the browser's, a name the server cannot know by itself.
    if (s.behindTls && s.serverNames.empty() && !s.newInstructorSecret)
        return {{},
                "behind-tls needs server-name, the public name the students' browsers open "
                "(server-name = np.school.example)",
                false};
    return {s, {}, false};
}

std::string settingsUsage() {
    return "usage: npsuite-server [option value]... [switch]...\n"
           "  --config FILE        read options from FILE at this place: one \"name = value\" a\n"
           "                       line, the option's name without \"--\" (\"port = 8080\",\n"
           "                       \"behind-tls = true\"); '#' starts a comment line; options\n"
           "                       after it on the command line override the file\n"
           "  --address A          listen on address A (127.0.0.1)\n"
           "  --port P             listen on port P, 0 for any free one (8080)\n"
           "  --data DIR           the students' folders (./students)\n"
           "  --web DIR            the page's files (../share/npsuite/web beside the program)\n"
           "  --first-program P    the program a session starts (MENU1 beside the server)\n"
           "  --roster FILE        only the names in FILE, one a line, may log in\n"
           "  --origin O           a page origin to accept besides the server's own (repeatable)\n"
           "  --grace S            seconds a disconnected session waits for its student (900)\n"
           "  --idle S             seconds without a key before a session ends (1800)\n"
           "  --stop-wait S        seconds from the interrupt to the kill when stopping (3)\n"
           "  --max-sessions N     running sessions in all (100)\n"
           "  --max-per-address N  open connections from one address (32)\n"
           "  --max-message N      bytes of one message from a page (1024)\n"
           "  --keys-per-second N  keys one session may send per second (40)\n"
           "  --instructor-hash F  the file holding the hash of the instructor's secret\n"
           "                       (DIR/.instructor-hash in the data folder); when it is\n"
           "                       missing at start, a new secret is made and shown once\n"
           "  --lockout S          seconds an address is refused the instructor's sign-in\n"
           "                       after 5 wrong secrets within as many seconds (900)\n"
           "  --instructor-expiry S  seconds an instructor's sign-in lasts (28800)\n"
           "  --server-name N      a name the browsers open the server by (NAME or NAME:PORT,\n"
           "                       the port by default the server's own, 443 behind-tls) besides\n"
           "                       the machine's addresses, its host name and localhost\n"
           "                       (repeatable); a WebSocket naming another Host is refused;\n"
           "                       behind-tls requires it and takes only these names\n"
           "  --max-connections N  open connections in all; more are answered 503 (from the\n"
           "                       descriptor limit: what is left after 3 for each session\n"
           "                       and 64 for the server itself)\n"
           "switches (no value; in a config file \"true\" or \"false\"):\n"
           "  --behind-tls         the server is reached through a TLS proxy: the instructor's\n"
           "                       cookie is Secure, the page's own origin is https://HOST, and\n"
           "                       the client's address is the last of X-Forwarded-For\n"
           "  --new-instructor-secret  make a new instructor's secret, show it once, store its\n"
           "                       hash (replacing the old one) and end; a running server\n"
           "                       takes the new secret at its next sign-in\n"
           "  --help               show this text\n"
           "The instructor signs in at /instructor with the secret shown at the first start.\n";
}

}  // namespace npserver
