// The server's command line: every option, the defaults, and the faults named exactly.
#include "settings.h"

#include <gtest/gtest.h>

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
                                            "7.5"});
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
        {{"--keys-per-second", "0.5"}, "bad value for --keys-per-second: 0.5"},
        {{"--data", ""}, "bad value for --data: "},
    };
    for (const Case& c : cases) {
        const ParsedSettings p = parseSettings(c.args);
        EXPECT_FALSE(p.settings);
        EXPECT_EQ(p.error, c.error);
    }
    EXPECT_TRUE(parseSettings({"--help"}).help);
}

}  // namespace
}  // namespace npserver
