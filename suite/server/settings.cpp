// Reading the server's command line: every option takes one value.
#include "settings.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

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

using Apply = std::function<bool(Settings&, const std::string&)>;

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
    };
    return table;
}

}  // namespace

ParsedSettings parseSettings(const std::vector<std::string>& args) {
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") return {{}, {}, true};
        const auto it = options().find(args[i]);
        if (it == options().end()) return {{}, "unknown option " + args[i], false};
        if (i + 1 == args.size()) return {{}, args[i] + " needs a value", false};
        if (!it->second(s, args[i + 1]))
            return {{}, "bad value for " + args[i] + ": " + args[i + 1], false};
        ++i;
    }
    return {s, {}, false};
}

std::string settingsUsage() {
    return "usage: npsuite-server [option value]...\n"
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
           "  --keys-per-second N  keys one session may send per second (40)\n";
}

}  // namespace npserver
