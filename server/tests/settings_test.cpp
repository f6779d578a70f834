// The server's command line and config files: every option, the defaults, the order in which
// the file and the command line apply, and the faults named exactly.
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "secret.h"

namespace npserver {
namespace {

TEST(Settings, DefaultsAreTheClassroomOnes) {
    const ParsedSettings p = parseSettings({});
    ASSERT_TRUE(p.settings);
    EXPECT_EQ(p.settings->address, "127.0.0.1");
    EXPECT_EQ(p.settings->port, 8080);
    EXPECT_EQ(p.settings->grace, std::chrono::minutes(15));
    EXPECT_EQ(p.settings->idle, std::chrono::minutes(30));
    EXPECT_TRUE(p.settings->origins.empty());
}

TEST(Settings, EveryOptionSetsItsValue) {
    const ParsedSettings p = parseSettings({"--address",
                                            "0.0.0.0",
                                            "--port",
                                            "0",
                                            "--data",
                                            "d",
                                            "--web",
                                            "w",
                                            "--first-program",
                                            "/bin/p",
                                            "--roster",
                                            "r",
                                            "--origin",
                                            "https://a",
                                            "--origin",
                                            "https://b",
                                            "--grace",
                                            "0.25",
                                            "--idle",
                                            "90",
                                            "--stop-wait",
                                            "1",
                                            "--max-sessions",
                                            "3",
                                            "--max-per-address",
                                            "4",
                                            "--max-message",
                                            "100",
                                            "--keys-per-second",
                                            "7.5",
                                            "--code-tries-per-minute",
                                            "90",
                                            "--sessions-per-address-per-minute",
                                            "200",
                                            "--journal-limit",
                                            "65536",
                                            "--secret-file",
                                            "/root/secret"});
    ASSERT_TRUE(p.settings) << p.error;
    const Settings& s = *p.settings;
    EXPECT_EQ(s.address, "0.0.0.0");
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(s.dataDir, "d");
    EXPECT_EQ(s.webDir, "w");
    EXPECT_EQ(s.firstProgram, "/bin/p");
    EXPECT_EQ(s.roster, "r");
    EXPECT_EQ(s.origins, (std::vector<std::string>{"https://a", "https://b"}));
    EXPECT_EQ(s.grace, std::chrono::milliseconds(250));
    EXPECT_EQ(s.idle, std::chrono::seconds(90));
    EXPECT_EQ(s.stopWait, std::chrono::seconds(1));
    EXPECT_EQ(s.maxSessions, 3u);
    EXPECT_EQ(s.maxPerAddress, 4u);
    EXPECT_EQ(s.maxMessage, 100u);
    EXPECT_EQ(s.keysPerSecond, 7.5);
    EXPECT_EQ(s.codeTriesPerMinute, 90u);
    EXPECT_EQ(s.sessionsPerAddressPerMinute, 200u);
    EXPECT_EQ(s.journalLimit, 65536u);
    EXPECT_EQ(s.secretFile, "/root/secret");
}

TEST(Settings, FaultsAreNamed) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--colour"}, "unknown option --colour"},
        {{"--port"}, "--port needs a value"},
        {{"--port", "65536"}, "bad value for --port: 65536"},
        {{"--port", "80x"}, "bad value for --port: 80x"},
        {{"--grace", "-1"}, "bad value for --grace: -1"},
        {{"--idle", "soon"}, "bad value for --idle: soon"},
        {{"--max-sessions", "0"}, "bad value for --max-sessions: 0"},
        {{"--max-message", "10"}, "bad value for --max-message: 10"},
        {{"--journal-limit", "0"}, "bad value for --journal-limit: 0"},
        {{"--keys-per-second", "0.5"}, "bad value for --keys-per-second: 0.5"},
        {{"--data", ""}, "bad value for --data: "},
        {{"--secret-file", ""}, "bad value for --secret-file: "},
        {{"--lockout", "0"}, "bad value for --lockout: 0"},
        {{"--behind-tls", "true"}, "unknown option true"},
        {{"port", "80"}, "unknown option port"},
        {{"-port", "80"}, "unknown option -port"},
    };
    for (const Case& c : cases) {
        const ParsedSettings p = parseSettings(c.args);
        EXPECT_FALSE(p.settings);
        EXPECT_EQ(p.error, c.error);
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << "one line: " << p.error;
    }
    EXPECT_TRUE(parseSettings({"--help"}).help);
    EXPECT_TRUE(parseSettings({"-h"}).help);
    EXPECT_TRUE(parseSettings({"--port", "9000", "--version"}).version);
    EXPECT_FALSE(parseSettings({"--version"}).settings);
    // A fault before --help is still the fault.
    EXPECT_EQ(parseSettings({"--colour", "--help"}).error, "unknown option --colour");
}

TEST(Settings, TheFrontDoorsOptions) {
    const ParsedSettings p =
        parseSettings({"--server-name", "np.school.example", "--server-name", "[::1]:8443",
                       "--server-name", "fe80::1", "--max-connections", "500"});
    ASSERT_TRUE(p.settings) << p.error;
    EXPECT_EQ(p.settings->serverNames,
              (std::vector<std::string>{"np.school.example", "[::1]:8443", "fe80::1"}));
    EXPECT_EQ(p.settings->maxConnections, 500u);
    EXPECT_EQ(parseSettings({}).settings->maxConnections, 0u) << "0: from the descriptor limit";
    // Behind the proxy the server cannot know the name the browsers open: it must be given.
    const ParsedSettings proxied = parseSettings({"--behind-tls", "--server-name", "np.example"});
    ASSERT_TRUE(proxied.settings) << proxied.error;
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{"--behind-tls"},
         "behind-tls needs server-name, the public name the students' browsers open "
         "(server-name = np.school.example)"},
        {{"--server-name", "https://np.example"},
         "bad value for --server-name: https://np.example"},
        {{"--server-name", "np.example:0"}, "bad value for --server-name: np.example:0"},
        {{"--server-name", "np example"}, "bad value for --server-name: np example"},
        {{"--max-connections", "0"}, "bad value for --max-connections: 0"},
    };
    for (const Case& c : cases) {
        const ParsedSettings bad = parseSettings(c.args);
        EXPECT_FALSE(bad.settings);
        EXPECT_EQ(bad.error, c.error);
    }
}

TEST(Settings, TheInstructorsDefaults) {
    const ParsedSettings p = parseSettings({"--data", "/srv/class"});
    ASSERT_TRUE(p.settings);
    EXPECT_FALSE(p.settings->behindTls);
    EXPECT_FALSE(p.settings->newInstructorSecret);
    EXPECT_EQ(p.settings->lockout, std::chrono::minutes(15));
    EXPECT_EQ(p.settings->instructorExpiry, std::chrono::hours(8));
    EXPECT_EQ(instructorHashPath(*p.settings), "/srv/class/.instructor-hash");
    const ParsedSettings own = parseSettings({"--instructor-hash", "/etc/h", "--behind-tls",
                                              "--lockout", "2", "--new-instructor-secret"});
    ASSERT_TRUE(own.settings) << own.error;
    EXPECT_EQ(instructorHashPath(*own.settings), "/etc/h");
    EXPECT_TRUE(own.settings->behindTls);
    EXPECT_TRUE(own.settings->newInstructorSecret);
    EXPECT_EQ(own.settings->lockout, std::chrono::seconds(2));
}

class ConfigFile : public ::testing::Test {
  protected:
    void SetUp() override {
        file_ = std::filesystem::temp_directory_path() /
                ("npserver-config-" + std::to_string(::getpid()) + ".conf");
    }
    void TearDown() override { std::filesystem::remove(file_); }
    ParsedSettings parseWith(const std::string& text, std::vector<std::string> before,
                             std::vector<std::string> after) {
        std::ofstream(file_, std::ios::binary) << text;
        before.push_back("--config");
        before.push_back(file_.string());
        before.insert(before.end(), after.begin(), after.end());
        return parseSettings(before);
    }
    std::filesystem::path file_;
};

TEST_F(ConfigFile, LinesSetOptionsAndTheCommandLineAfterItWins) {
    const std::string text =
        "# the class server\n"
        "\n"
        "port = 9000\n"
        "   data=/var/lib/npsuite/students   \n"
        "\t# an indented comment\n"
        "origin = https://class.example.org\n"
        "idle = 60\r\n"
        "roster = /etc/npsuite/roster # not a comment: part of the value\n"
        "behind-tls = true\n"
        "server-name = np.school.example\n"
        "instructor-hash = /var/lib/npsuite/hash\n"
        "max-sessions = 40";
    struct Case {
        std::vector<std::string> before, after;
        uint16_t port;
        std::string data;
        size_t origins;
    };
    const std::vector<Case> cases = {
        {{}, {}, 9000, "/var/lib/npsuite/students", 1},
        // Given after the file, the command line wins; given before, the file does.
        {{}, {"--port", "9100", "--data", "/tmp/d"}, 9100, "/tmp/d", 1},
        {{"--port", "9100", "--data", "/tmp/d"}, {}, 9000, "/var/lib/npsuite/students", 1},
        // Repeatable options add to the file's.
        {{"--origin", "https://a"},
         {"--origin", "https://b"},
         9000,
         "/var/lib/npsuite/students",
         3},
    };
    for (const Case& c : cases) {
        const ParsedSettings p = parseWith(text, c.before, c.after);
        ASSERT_TRUE(p.settings) << p.error;
        const Settings& s = *p.settings;
        EXPECT_EQ(s.port, c.port);
        EXPECT_EQ(s.dataDir, c.data);
        EXPECT_EQ(s.origins.size(), c.origins);
        EXPECT_EQ(s.idle, std::chrono::seconds(60));
        EXPECT_EQ(s.roster, "/etc/npsuite/roster # not a comment: part of the value");
        EXPECT_TRUE(s.behindTls);
        EXPECT_EQ(s.instructorHash, "/var/lib/npsuite/hash");
        EXPECT_EQ(s.maxSessions, 40u);
    }
    // A switch set in a file is unset by a later file.
    std::ofstream(file_.string() + ".2") << "behind-tls = false\n";
    const ParsedSettings both = parseWith(text, {}, {"--config", file_.string() + ".2"});
    std::filesystem::remove(file_.string() + ".2");
    ASSERT_TRUE(both.settings) << both.error;
    EXPECT_FALSE(both.settings->behindTls);
}

TEST_F(ConfigFile, FaultsNameTheFileAndTheLine) {
    const std::string f = file_.string();
    struct Case {
        std::string text, error;
    };
    const std::vector<Case> cases = {
        {"port = 9000\ncolour = green\n", f + ", line 2: unknown name colour"},
        {"--port = 9000\n", f + ", line 1: unknown name --port"},
        {"= 9000\n", f + ", line 1: expected name = value"},
        {"# fine\nport 9000\n", f + ", line 2: expected name = value"},
        {"port = 80x\n", f + ", line 1: bad value for port: 80x"},
        {"port =\n", f + ", line 1: bad value for port: "},
        {"\n\n\nidle = soon\n", f + ", line 4: bad value for idle: soon"},
        {"behind-tls = yes\n", f + ", line 1: bad value for behind-tls: yes"},
        {"lockout = 0\n", f + ", line 1: bad value for lockout: 0"},
        {"config = /etc/other\n", f + ", line 1: config is for the command line only"},
        {"new-instructor-secret = true\n",
         f + ", line 1: new-instructor-secret is for the command line only"},
        {"version = true\n", f + ", line 1: version is for the command line only"},
        {"help = true\n", f + ", line 1: help is for the command line only"},
    };
    for (const Case& c : cases) {
        const ParsedSettings p = parseWith(c.text, {}, {});
        EXPECT_FALSE(p.settings) << c.text;
        EXPECT_EQ(p.error, c.error);
    }
    std::filesystem::remove(file_);
    const ParsedSettings missing = parseSettings({"--config", f});
    EXPECT_FALSE(missing.settings);
    EXPECT_EQ(missing.error, "cannot read the config file " + f);
    EXPECT_EQ(parseSettings({"--config"}).error, "--config needs a value");
    EXPECT_EQ(parseSettings({"--config", "/"}).error, "cannot read the config file /");
}

TEST(Settings, TheHelpNamesEveryOption) {
    const std::string usage = settingsUsage();
    for (const char* option : {"--config",
                               "--address",
                               "--port",
                               "--data",
                               "--web",
                               "--first-program",
                               "--roster",
                               "--origin",
                               "--grace",
                               "--idle",
                               "--stop-wait",
                               "--max-sessions",
                               "--max-per-address",
                               "--code-tries-per-minute",
                               "--sessions-per-address-per-minute",
                               "--max-message",
                               "--keys-per-second",
                               "--journal-limit",
                               "--instructor-hash",
                               "--lockout",
                               "--instructor-expiry",
                               "--secret-file",
                               "--server-name",
                               "--max-connections",
                               "--behind-tls",
                               "--new-instructor-secret",
                               "--version",
                               "--help"})
        EXPECT_NE(usage.find(std::string("  ") + option + " "), std::string::npos) << option;
}

// The help reads as a table on an 80-column terminal: every option's text starts in one
// column (or two blanks after a name that reaches past it), its further lines in that column.
TEST(Settings, TheHelpIsOneTableOnAnEightyColumnTerminal) {
    const std::string usage = settingsUsage();
    std::istringstream lines(usage);
    size_t options = 0;
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line.starts_with("  --")) {
            ++options;
            const size_t gap = line.find("  ", 4);
            const size_t text = line.find_first_not_of(' ', gap);
            EXPECT_TRUE(text == 23 || (text > 23 && gap == text - 2)) << line;
        } else if (line.starts_with(" ")) {
            EXPECT_EQ(line.find_first_not_of(' '), 23u) << line;
        }
    }
    EXPECT_EQ(options, 31u) << usage;
}

// Every name the help shows with a value is one a config file takes, and each switch the
// help shows takes "true" there, but those only the command line may give.
TEST(Settings, TheHelpAndTheFileAreOneTable) {
    const std::string file = std::filesystem::temp_directory_path() /
                             ("npserver-table-" + std::to_string(::getpid()) + ".conf");
    std::istringstream lines(settingsUsage());
    const std::vector<std::string> commandLineOnly = {"config", "new-instructor-secret",
                                                      "new-lti-key", "version", "help"};
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  --")) continue;
        const std::string name = line.substr(4, line.find(' ', 4) - 4);
        const bool isSwitch = line.find("  ", 4) == line.find(' ', 4);
        std::ofstream(file) << name << " = " << (isSwitch ? "true" : "100") << "\n"
                            << (name == "behind-tls" ? "server-name = np.school.example\n" : "");
        const ParsedSettings p = parseSettings({"--config", file});
        if (std::find(commandLineOnly.begin(), commandLineOnly.end(), name) !=
            commandLineOnly.end())
            EXPECT_EQ(p.error, file + ", line 1: " + name + " is for the command line only");
        else
            EXPECT_TRUE(p.settings) << name << ": " << p.error;
    }
    std::filesystem::remove(file);
}

// --secret-file: the secret is written where only the file's owner (root, for the service)
// may read it, and never into a file others may read or through a link.
TEST(Settings, TheSecretFileTakesTheSecretOnlyWhereOthersCannotReadIt) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("npserver-secret-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "instructor-secret";
    const auto read = [](const fs::path& p) {
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct Case {
        const char* what;
        int mode;  // of a file there before; -1: none, -2: a link to another file, -3: a folder
        bool written;
    };
    const std::vector<Case> cases = {
        {"a missing file is made", -1, true},
        {"the owner's own file is replaced", 0600, true},
        {"a file the group may only write (the service's)", 0620, true},
        {"a file the group may read", 0640, false},
        {"a file anyone may read", 0604, false},
        {"a file anyone may write", 0602, false},
        {"a link", -2, false},
        {"a folder", -3, false},
    };
    const fs::path other = dir / "other";
    for (const Case& c : cases) {
        fs::remove_all(file);
        std::ofstream(other) << "kept\n";
        if (c.mode >= 0) {
            std::ofstream(file) << "an old secret that is longer\n";
            ::chmod(file.c_str(), static_cast<mode_t>(c.mode));
        } else if (c.mode == -2) {
            fs::create_symlink(other, file);
        } else if (c.mode == -3) {
            fs::create_directory(file);
        }
        const std::string error = writeSecretFile(file.string(), "0123abcd");
        EXPECT_EQ(error.empty(), c.written) << c.what << ": " << error;
        EXPECT_EQ(read(other), "kept\n") << c.what;
        if (c.written) {
            EXPECT_EQ(read(file), "0123abcd\n") << c.what;
            struct stat st {};
            ASSERT_EQ(::lstat(file.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode < 0 ? 0600u : static_cast<unsigned>(c.mode))
                << c.what;
        } else {
            EXPECT_NE(error.find(file.string()), std::string::npos) << error;
            if (c.mode >= 0) {
                EXPECT_EQ(read(file), "an old secret that is longer\n") << c.what;
            }
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace npserver
