// Reading the Host header and the server-name settings, and the machine's own names.
#include "host_names.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace npserver {
namespace {

TEST(HostNames, TheHostHeaderIsReadAsNameAndPort) {
    struct Case {
        std::string text;
        std::optional<HostName> host;
    };
    const std::vector<Case> cases = {
        {"localhost:8080", HostName{"localhost", 8080}},
        {"localhost", HostName{"localhost", 80}},
        {"localhost:", HostName{"localhost", 80}},
        {"LocalHost.:8080", HostName{"localhost", 8080}},
        {"Class-1.School.example:80", HostName{"class-1.school.example", 80}},
        {"192.168.1.20:8080", HostName{"192.168.1.20", 8080}},
        {"[::1]:8080", HostName{"[::1]", 8080}},
        {"[FE80::1]", HostName{"[fe80::1]", 80}},
        {"[::ffff:192.168.1.20]:9", HostName{"[::ffff:192.168.1.20]", 9}},
        {"", std::nullopt},
        {":8080", std::nullopt},
        {".", std::nullopt},
        {"::1", std::nullopt},
        {"::1:8080", std::nullopt},
        {"[::1", std::nullopt},
        {"[]:80", std::nullopt},
        {"[::1]x", std::nullopt},
        {"[::1]:80:80", std::nullopt},
        {"[g::1]", std::nullopt},
        {"localhost:0", std::nullopt},
        {"localhost:65536", std::nullopt},
        {"localhost:8080x", std::nullopt},
        {"localhost:+80", std::nullopt},
        {"local host", std::nullopt},
        {"localhost/x", std::nullopt},
        {"user@localhost", std::nullopt},
        {"localhost\n:80", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(readHost(c.text, 80), c.host) << c.text;
    // Behind the proxy a name without a port is https's.
    EXPECT_EQ(readHost("np.school.example", 443), (HostName{"np.school.example", 443}));
}

TEST(HostNames, AServerNameMayBeABareIPv6Address) {
    EXPECT_EQ(readServerName("fe80::1", 8080), (HostName{"[fe80::1]", 8080}));
    EXPECT_EQ(readServerName("[fe80::1]:9", 8080), (HostName{"[fe80::1]", 9}));
    EXPECT_EQ(readServerName("np.school.example", 443), (HostName{"np.school.example", 443}));
    EXPECT_EQ(readServerName("np.school.example:8443", 443), (HostName{"np.school.example", 8443}));
    EXPECT_FALSE(readServerName("https://np.school.example", 443));
    EXPECT_FALSE(readServerName("", 443));
}

TEST(HostNames, TheMachinesNamesAreItsAddressesItsHostNameAndLocalhost) {
    const MachineNames m = readMachineNames();
    EXPECT_EQ(m.error, "");
    const auto has = [&](const std::string& n) {
        return std::find(m.names.begin(), m.names.end(), n) != m.names.end();
    };
    EXPECT_TRUE(has("localhost"));
    EXPECT_TRUE(has("127.0.0.1"));
    std::ifstream six("/proc/net/if_inet6");
    const std::string interfaces{std::istreambuf_iterator<char>(six), {}};
    if (interfaces.find(" lo\n") != std::string::npos) {
        EXPECT_TRUE(has("[::1]"));
    }
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_TRUE(has(lower)) << lower;
    // Each is a name the Host header can give, as it gives it.
    for (const std::string& n : m.names) {
        const std::optional<HostName> read = readHost(n, 80);
        ASSERT_TRUE(read) << n;
        EXPECT_EQ(read->name, n);
    }
}

}  // namespace
}  // namespace npserver
