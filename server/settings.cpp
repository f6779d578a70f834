// Reading the server's command line and its config files from one table of options: each
// row names an option, the value it takes (none for a switch), its help text and what it
// sets. The help, the command line and the files all read that table.
#include "settings.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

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
    return std::chrono::milliseconds(std::llround(*v * 1000));
}

// Sets one setting from a value; false when the value is not one it takes.
using Setter = std::function<bool(Settings&, const std::string&)>;

// The setters the rows are made of, one for each kind of value.
Setter text(std::string Settings::*field) {
    return [field](Settings& s, const std::string& v) {
        s.*field = v;
        return !v.empty();
    };
}
Setter oneMore(std::vector<std::string> Settings::*field) {
    return [field](Settings& s, const std::string& v) {
        (s.*field).push_back(v);
        return !v.empty();
    };
}
Setter whole(size_t Settings::*field, size_t min, size_t max) {
    return [=](Settings& s, const std::string& v) {
        const auto n = count(v, min, max);
        if (n) s.*field = *n;
        return n.has_value();
    };
}
enum class Zero { Allowed, Refused };
Setter duration(std::chrono::milliseconds Settings::*field, Zero zero) {
    return [=](Settings& s, const std::string& v) {
        const auto d = seconds(v);
        if (!d || (zero == Zero::Refused && d->count() == 0)) return false;
        s.*field = *d;
        return true;
    };
}
Setter truth(bool Settings::*field) {
    return [field](Settings& s, const std::string& v) {
        if (v != "true" && v != "false") return false;
        s.*field = v == "true";
        return true;
    };
}
Setter port() {
    return [](Settings& s, const std::string& v) {
        const auto n = count(v, 0, 65535);
        if (n) s.port = static_cast<uint16_t>(*n);
        return n.has_value();
    };
}
// A name the server is opened by: kept as given, once it reads as NAME or NAME:PORT.
Setter serverName() {
    return [](Settings& s, const std::string& v) {
        s.serverNames.push_back(v);
        return readServerName(v, 80).has_value();
    };
}
Setter atLeastOne(double Settings::*field) {
    return [field](Settings& s, const std::string& v) {
        const auto n = number(v);
        if (!n || *n < 1) return false;
        s.*field = *n;
        return true;
    };
}

// Where an option may be given: a file's line may set anything but what only makes sense
// once, on the command line.
enum class Where { Anywhere, CommandLine };

struct Option {
    const char* name;   // the long option without "--", and the name in a file
    const char* value;  // the value's name in the help; nullptr: a switch, "true" in a file
    const char* help;   // lines after the first start with "\n"
    Setter set;         // empty for what the parser itself handles (config, help, version)
    Where where = Where::Anywhere;
};

// Every option, in the order --help shows them.
const std::vector<Option>& options() {
    using S = Settings;
    static const std::vector<Option> table = {
        {"config",
         "FILE",
         "read options from FILE at this place: one line\n"
         "\"name = value\" each, the option's name without \"--\"\n"
         "(\"port = 8080\", \"behind-tls = true\"); '#' starts a\n"
         "comment line; options after it on the command line\n"
         "override the file",
         {},
         Where::CommandLine},
        {"address", "A", "listen on address A (127.0.0.1)", text(&S::address)},
        {"port", "P", "listen on port P, 0 for any free one (8080)", port()},
        {"data", "DIR", "the students' folders (./students)", text(&S::dataDir)},
        {"web", "DIR", "the page's files (share/npsuite/web of the install)", text(&S::webDir)},
        {"first-program", "P", "the program a session starts (MENU1 beside the server)",
         text(&S::firstProgram)},
        {"roster", "FILE", "only the names in FILE, one a line, may log in", text(&S::roster)},
        {"origin", "O",
         "a page origin to accept besides the server's own\n"
         "(repeatable)",
         oneMore(&S::origins)},
        {"grace", "S",
         "seconds a disconnected session waits for its student\n"
         "(900)",
         duration(&S::grace, Zero::Allowed)},
        {"idle", "S", "seconds without a key before a session ends (1800)",
         duration(&S::idle, Zero::Allowed)},
        {"stop-wait", "S", "seconds from the interrupt to the kill when stopping (3)",
         duration(&S::stopWait, Zero::Allowed)},
        {"max-sessions", "N", "running sessions in all (5000)", whole(&S::maxSessions, 1, 100000)},
        {"max-per-address", "N", "open connections from one address (32)",
         whole(&S::maxPerAddress, 1, 100000)},
        {"code-tries-per-minute", "N",
         "wrong class codes one address may give in a minute;\n"
         "beyond them it waits (30)",
         whole(&S::codeTriesPerMinute, 1, 100000)},
        {"sessions-per-address-per-minute", "N",
         "new sessions one address may\n"
         "start in a minute in a class without a roster (60)",
         whole(&S::sessionsPerAddressPerMinute, 1, 100000)},
        {"max-message", "N", "bytes of one message from a page (1024)",
         whole(&S::maxMessage, 64, 1 << 20)},
        {"keys-per-second", "N", "keys one session may send per second (40)",
         atLeastOne(&S::keysPerSecond)},
        {"journal-limit", "N",
         "bytes of a session program's journal; a run past them\n"
         "goes on, but a restart can no longer restore it (262144)",
         whole(&S::journalLimit, 1, size_t{1} << 30)},
        {"instructor-hash", "F",
         "the file holding the hash of the instructor's secret\n"
         "(DIR/.instructor-hash in the data folder); when it is\n"
         "missing at start, a new secret is made and shown once\n"
         "(or written into the secret file)",
         text(&S::instructorHash)},
        {"secret-file", "F",
         "a secret made at start is written into F, not shown on\n"
         "the standard output; F is made (mode 0600) when missing,\n"
         "and one that exists must be readable by its owner alone",
         text(&S::secretFile)},
        {"lockout", "S",
         "seconds an address is refused the instructor's sign-in\n"
         "after 5 wrong secrets within as many seconds (900)",
         duration(&S::lockout, Zero::Refused)},
        {"instructor-expiry", "S", "seconds an instructor's sign-in lasts (28800)",
         duration(&S::instructorExpiry, Zero::Refused)},
        {"server-name", "N",
         "a name the browsers open the server by (NAME or\n"
         "NAME:PORT, the port by default the server's own, 443\n"
         "behind-tls) besides the machine's addresses, its host\n"
         "name and localhost (repeatable); a WebSocket naming\n"
         "another Host is refused; behind-tls requires it and\n"
         "takes only these names",
         serverName()},
        {"max-connections", "N",
         "open connections in all; more are answered 503 (from\n"
         "the descriptor limit: what is left after 3 for each\n"
         "session and 64 for the server itself)",
         whole(&S::maxConnections, 1, 1000000)},
        {"behind-tls", nullptr,
         "the server is reached through a TLS proxy: the\n"
         "instructor's cookie is Secure, the page's own origin is\n"
         "https://HOST, and the client's address is the last of\n"
         "X-Forwarded-For",
         truth(&S::behindTls)},
        {"new-instructor-secret", nullptr,
         "make a new instructor's secret, show it once, store\n"
         "its hash (replacing the old one) and end; a running\n"
         "server takes the new secret at its next sign-in",
         truth(&S::newInstructorSecret), Where::CommandLine},
        {"lti-platforms", "FILE",
         "the learning platforms whose courses may launch the\n"
         "suite (LTI 1.3), as JSON: {\"ISSUER\": [{\"client_id\",\n"
         "\"auth_login_url\", \"auth_token_url\", \"key_set_url\",\n"
         "\"deployment_ids\": [...], \"frame_origins\": [...]}]}",
         text(&S::ltiPlatforms)},
        {"lti-ca-file", "FILE",
         "the certificates the platforms' TLS is checked against\n"
         "(the system's CA store)",
         text(&S::ltiCaFile)},
        {"new-lti-key", nullptr,
         "make a new key pair for the tool's signatures, keep the\n"
         "old one in the key set for a day, and end",
         truth(&S::newLtiKey), Where::CommandLine},
        {"version", nullptr, "show the version and end", {}, Where::CommandLine},
        {"help", nullptr, "show this text", {}, Where::CommandLine},
    };
    return table;
}

const Option* findOption(std::string_view name) {
    for (const Option& option : options())
        if (name == option.name) return &option;
    return nullptr;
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
        const Option* option = findOption(name);
        if (!option) return lineFault(file, number, "unknown name " + name);
        if (option->where == Where::CommandLine)
            return lineFault(file, number, name + " is for the command line only");
        if (!option->set(s, value))
            return lineFault(file, number, "bad value for " + name.append(": ").append(value));
    }
    if (in.bad()) return "cannot read the config file " + file;
    return {};
}

ParsedSettings fault(std::string error) {
    ParsedSettings p;
    p.error = std::move(error);
    return p;
}

}  // namespace

std::string instructorHashPath(const Settings& settings) {
    if (!settings.instructorHash.empty()) return settings.instructorHash;
    return (std::filesystem::path(settings.dataDir) / kInstructorHashName).string();
}

ParsedSettings parseSettings(const std::vector<std::string>& args) {
    Settings s;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h") return {{}, {}, true};
        const Option* option = arg.starts_with("--") ? findOption(arg.substr(2)) : nullptr;
        if (!option) return fault("unknown option " + arg);
        const std::string_view name = option->name;
        if (name == "help") return {{}, {}, true};
        if (name == "version") return {{}, {}, false, true};
        if (!option->value) {
            option->set(s, "true");
            continue;
        }
        if (i + 1 == args.size()) return fault(arg + " needs a value");
        const std::string& value = args[++i];
        if (name == "config") {
            if (std::string error = applyConfig(s, value); !error.empty()) return fault(error);
        } else if (!option->set(s, value)) {
            return fault(std::string("bad value for ").append(arg).append(": ").append(value));
        }
    }
    // Behind the proxy the Host is the browser's, a name the server cannot know by itself.
    if (s.behindTls && s.serverNames.empty() && !s.newInstructorSecret)
        return fault(
            "behind-tls needs server-name, the public name the students' browsers open "
            "(server-name = np.school.example)");
    return {s, {}, false};
}

std::string settingsUsage() {
    // The help's column: an option's text starts here, or after two blanks when its name
    // reaches past it; the text's further lines start here.
    constexpr size_t kColumn = 23;
    const auto row = [](const Option& option) {
        std::string line = std::string("  --") + option.name;
        if (option.value) line.append(" ").append(option.value);
        line.append(line.size() + 2 <= kColumn ? kColumn - line.size() : 2, ' ');
        for (const char* c = option.help; *c; ++c) {
            line += *c;
            if (*c == '\n') line.append(kColumn, ' ');
        }
        return line + "\n";
    };
    std::string usage = "usage: npsuite-server [option value]... [switch]...\n";
    for (const Option& option : options())
        if (option.value) usage += row(option);
    usage += "switches (no value; in a config file \"true\" or \"false\"):\n";
    for (const Option& option : options())
        if (!option.value) usage += row(option);
    return usage +
           "The instructor signs in at /instructor with the secret made at the first start.\n";
}

}  // namespace npserver
