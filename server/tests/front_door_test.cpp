// The server's front door, driven from outside: accept backing off when the descriptors run
// out, the limit of connections in all, 400 and 431 for requests that cannot be read, the
// Host of the WebSocket handshake, lines logged often counted once a second, and log lines
// that no client text can break.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "server_fixture.h"

namespace pagetest {
namespace {

// Bytes sent as they are on a connection of their own; what came back, up to the end of the
// answer's header (the connection may stay open after a 101) or up to the close.
std::string rawExchange(net::io_context& io, const tcp::endpoint& to, const std::string& bytes) {
    beast::tcp_stream stream(io);
    stream.expires_after(kWait);
    std::string got;
    std::array<char, 4096> chunk{};
    bool read = false, written = false;
    std::function<void()> readMore = [&] {
        stream.async_read_some(net::buffer(chunk), [&](beast::error_code ec, size_t n) {
            got.append(chunk.data(), n);
            if (ec || got.find("\r\n\r\n") != std::string::npos) {
                read = true;
                return;
            }
            readMore();
        });
    };
    stream.async_connect(to, [&](beast::error_code ec) {
        if (ec) {
            read = written = true;
            return;
        }
        // A server that answers before the whole request is written may reset the rest.
        net::async_write(stream, net::buffer(bytes),
                         [&](beast::error_code, size_t) { written = true; });
        readMore();
    });
    if (!runUntil(io, [&] { return read && written; })) {
        // The handlers refer to this frame: they run, cancelled, before it goes.
        stream.close();
        runUntil(
            io, [&] { return read && written; }, 1s);
    }
    return got;
}

int statusOf(const std::string& answer) {
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12) return 0;
    return std::stoi(answer.substr(9, 3));
}

tcp::endpoint loopback(uint16_t port) { return {net::ip::make_address("127.0.0.1"), port}; }

// The CPU time the process has used so far, user and system, in seconds.
double cpuSeconds(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    // Fields after the command's name, which may hold spaces: the state is the first, the
    // user and system times (fields 14 and 15) the twelfth and thirteenth.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::vector<std::string> f(13);
    for (std::string& field : f) fields >> field;
    return static_cast<double>(std::stoll(f[11]) + std::stoll(f[12])) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Runs the loop for this long, reading the server's log meanwhile.
void runFor(net::io_context& io, std::chrono::milliseconds d) {
    runUntil(
        io, [] { return false; }, d);
}

// "YYYY-MM-DD HH:MM:SS " and then no control character.
bool isOwnLogLine(const std::string& line) {
    constexpr std::string_view kStamp = "0000-00-00 00:00:00 ";
    if (line.size() < kStamp.size()) return false;
    for (size_t i = 0; i < kStamp.size(); ++i)
        if (kStamp[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i]))
                             : line[i] != kStamp[i])
            return false;
    return std::none_of(line.begin(), line.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string webSocketRequest(const std::string& host, const std::string& origin) {
    std::string req = "GET /socket HTTP/1.1\r\n";
    if (!host.empty()) req += "Host: " + host + "\r\n";
    req +=
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    return req + "\r\n";
}

// A connection that reads what comes until the server closes it.
struct Reader : std::enable_shared_from_this<Reader> {
    explicit Reader(net::io_context& io) : socket(io) {}
    void read() {
        socket.async_read_some(net::buffer(chunk),
                               [self = shared_from_this()](beast::error_code ec, size_t n) {
                                   self->got.append(self->chunk.data(), n);
                                   if (ec) {
                                       self->closed = true;
                                       return;
                                   }
                                   self->read();
                               });
    }
    tcp::socket socket;
    std::array<char, 512> chunk{};
    std::string got;
    bool closed = false;
};

class FrontDoorTest : public ServerTest {
  protected:
    // Connections that are opened and then only held, as a crowd of idle clients holds them.
    void hold(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            held_.emplace_back(io_);
            held_.back().connect(loopback(port_));
        }
    }

    size_t linesWith(const std::string& part) const {
        return static_cast<size_t>(std::count_if(logLines_.begin(), logLines_.end(), [&](auto& l) {
            return l.find(part) != std::string::npos;
        }));
    }

    // The count that lines of one kind give in all: one for each line that says it at once,
    // and N for each "N more <kind>" line.
    uint64_t countedInLog(const std::string& first, const std::string& kind) const {
        uint64_t total = 0;
        const std::string more = " more " + kind + " in the last second; the last: ";
        for (const std::string& l : logLines_) {
            const size_t at = l.find(more);
            if (at != std::string::npos) {
                const size_t from = l.rfind(' ', at - 1) + 1;
                total += std::stoull(l.substr(from, at - from));
            } else if (l.find(first) != std::string::npos) {
                ++total;
            }
        }
        return total;
    }

    std::vector<tcp::socket> held_;
};

TEST_F(FrontDoorTest, OutOfDescriptorsAcceptWaitsInsteadOfSpinningAndAnswersAgainLater) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour sanitizer's vptr check opens a pipe to probe memory, and with
    // no descriptor left it reports every object it checks as invalid. (GCC defines this;
    // under clang's sanitizers the test runs with that check's reports suppressed, see
    // out_of_descriptors.supp.)
    GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
    // Far more connections allowed than descriptors, so that accept itself fails.
    descriptorLimit_ = 40;
    start({"--max-connections", "1000", "--max-per-address", "1000", "--max-sessions", "2"});
    hold(80);
    ASSERT_NE(awaitLog("accept: Too many open files"), "") << logText();
    // The connections not yet accepted wait in the listen queue all the while.
    const double before = cpuSeconds(pid_);
    const auto from = std::chrono::steady_clock::now();
    runFor(io_, 1500ms);
    const double cpu = cpuSeconds(pid_) - before;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    EXPECT_LT(cpu, 0.25 * wall) << "the server spent " << cpu << " s of CPU in " << wall << " s";
    // The first failure at once, then at most one line a second.
    EXPECT_LE(linesWith("accept"), 3u) << logText();
    EXPECT_GE(linesWith("accept"), 2u) << "the failures went on but were not counted:\n"
                                       << logText();

    held_.clear();
    const HttpAnswer a = httpRequest(io_, port_, http::verb::get, "/");
    EXPECT_EQ(a.status, 200) << logText();
}

// A descriptor limit too low for max-sessions (5000 by default) is shared between as many
// sessions as fit and their tabs, never cut down to a single connection: 100 descriptors less
// 64 for the server leave 36, nine sessions of 3 pipes and a tab.
TEST_F(FrontDoorTest, ALimitTooLowForTheSessionsIsSharedBetweenThoseThatFit) {
    descriptorLimit_ = 100;
    start({"--max-per-address", "1000"});
    EXPECT_NE(awaitLog("connections: at most 9 in all (descriptor limit 100: 9 sessions with 3 "
                       "each and a tab, 64 for the server itself)"),
              "");
    EXPECT_NE(awaitLog("the descriptor limit 100 is too low for max-sessions 5000"), "");
    hold(9);
    const HttpAnswer a = httpRequest(io_, port_, http::verb::get, "/");
    EXPECT_EQ(a.status, 503) << logText();
}

TEST_F(FrontDoorTest, ConnectionsPastTheLimitInAllAre503AndTheRestGoOn) {
    // 100 descriptors less 3 for each of 2 sessions and 64 for the server leave 30.
    descriptorLimit_ = 100;
    start({"--max-sessions", "2", "--max-per-address", "1000"});
    EXPECT_NE(awaitLog("connections: at most 30 in all (descriptor limit 100, 3 for each of "
                       "max-sessions 2, 64 for the server itself)"),
              "");
    hold(30);
    // The next ones are told at once, before they send anything, and closed.
    std::vector<std::shared_ptr<Reader>> over;
    for (int i = 0; i < 10; ++i) {
        over.push_back(std::make_shared<Reader>(io_));
        over.back()->socket.connect(loopback(port_));
        over.back()->read();
    }
    ASSERT_TRUE(runUntil(io_, [&] {
        return std::all_of(over.begin(), over.end(), [](auto& r) { return r->closed; });
    })) << logText();
    for (const auto& r : over) {
        const std::string& answer = r->got;
        EXPECT_EQ(statusOf(answer), 503) << answer;
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
        EXPECT_TRUE(answer.ends_with("The server is busy; please try again in a moment.\n"));
    }
    EXPECT_NE(awaitLog("refused a connection from 127.0.0.1: over 30 connections in all"), "");
    // Ten refusals within a second or so: one line at once and one that counts the rest.
    EXPECT_TRUE(runUntil(io_, [&] {
        return countedInLog("over 30 connections in all", "connections over the limit in all") ==
               10;
    })) << logText();
    EXPECT_LE(linesWith("over 30 connections in all"), 3u);

    // A held connection that closes makes room for a new one.
    held_.pop_back();
    int status = 0;
    for (int i = 0; i < 50 && status != 200; ++i) {
        status = httpRequest(io_, port_, http::verb::get, "/").status;
        if (status != 200) runFor(io_, 100ms);
    }
    EXPECT_EQ(status, 200);
}

TEST_F(FrontDoorTest, RequestsThatCannotBeReadAre400AndOversizedHeaders431) {
    start();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
    struct Case {
        std::string name, request;
        int status;
    };
    const std::vector<Case> cases = {
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"control bytes", std::string("\x01\x02\x03 / HTTP/1.1\r\n\r\n"), 400},
        {"bad version", "GET / HTTX/1.1\r\n" + host + "\r\n", 400},
        {"field without colon", "GET / HTTP/1.1\r\n" + host + "No colon here\r\n\r\n", 400},
        {"bad length", "POST / HTTP/1.1\r\n" + host + "Content-Length: ten\r\n\r\n", 400},
        {"two lengths",
         "POST / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\nab", 400},
        {"bad chunk",
         "POST / HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n",
         400},
        {"a long field",
         "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n", 431},
        {"many fields",
         "GET / HTTP/1.1\r\n" + host +
             [] {
                 std::string many;
                 for (int i = 0; i < 1000; ++i) many += "X-F" + std::to_string(i) + ": v\r\n";
                 return many;
             }() +
             "\r\n",
         431},
        {"a long target", "GET /" + std::string(20000, 'x') + " HTTP/1.1\r\n" + host + "\r\n", 431},
    };
    for (const Case& c : cases) {
        const std::string answer = rawExchange(io_, loopback(port_), c.request);
        EXPECT_EQ(statusOf(answer), c.status) << c.name << ": " << answer.substr(0, 200);
        EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << c.name;
    }
    // The server goes on serving.
    EXPECT_EQ(httpRequest(io_, port_, http::verb::get, "/").status, 200);
    EXPECT_NE(awaitLog("bad request from 127.0.0.1: "), "");
}

TEST_F(FrontDoorTest, AWebSocketForAnotherHostIsRefusedAndTheServersOwnNamesAreTaken) {
    start({"--server-name", "class.example.org", "--server-name", "np.example.org:9443"});
    const std::string p = std::to_string(port_);
    char name[256] = {};
    ASSERT_EQ(::gethostname(name, sizeof name - 1), 0);
    std::string hostName = name;
    for (char& c : hostName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Case {
        std::string host, origin;
        int status;
    };
    std::vector<Case> cases = {
        {"127.0.0.1:" + p, "http://127.0.0.1:" + p, 101},
        {"localhost:" + p, "http://localhost:" + p, 101},
        {"LocalHost:" + p, "http://LocalHost:" + p, 101},
        {"localhost.:" + p, "http://localhost.:" + p, 101},
        {hostName + ":" + p, "http://" + hostName + ":" + p, 101},
        // A name given without a port has the server's own.
        {"class.example.org:" + p, "http://class.example.org:" + p, 101},
        {"np.example.org:9443", "http://np.example.org:9443", 101},
        // DNS rebinding: a page of another site, its name now pointing at this server,
        // whose Origin matches its Host.
        {"rebind.evil.example:" + p, "http://rebind.evil.example:" + p, 403},
        {"127.0.0.1.evil.example:" + p, "http://127.0.0.1.evil.example:" + p, 403},
        {"localhost.evil.example:" + p, "http://localhost.evil.example:" + p, 403},
        // The right name with another port, or none (port 80).
        {"127.0.0.1:1", "http://127.0.0.1:1", 403},
        {"127.0.0.1", "http://127.0.0.1", 403},
        {"class.example.org", "http://class.example.org", 403},
        {"np.example.org:" + p, "http://np.example.org:" + p, 403},
        {"", "http://127.0.0.1:" + p, 403},
        {"127.0.0.1:" + p + ":" + p, "http://127.0.0.1:" + p + ":" + p, 403},
    };
    if (readFile("/proc/net/if_inet6").find(" lo\n") != std::string::npos)
        cases.push_back({"[::1]:" + p, "http://[::1]:" + p, 101});
    for (const Case& c : cases) {
        const std::string answer =
            rawExchange(io_, loopback(port_), webSocketRequest(c.host, c.origin));
        EXPECT_EQ(statusOf(answer), c.status) << "Host " << c.host << ": " << answer;
    }
    // Each of the machine's addresses is one of its names.
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    size_t tried = 0;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        const std::string host = std::string(text) + ":" + p;
        EXPECT_EQ(
            statusOf(rawExchange(io_, loopback(port_), webSocketRequest(host, "http://" + host))),
            101)
            << host;
        ++tried;
    }
    ::freeifaddrs(list);
    EXPECT_GE(tried, 1u);
    EXPECT_NE(
        awaitLog("refused a WebSocket from 127.0.0.1 for host \"rebind.evil.example:" + p + "\""),
        "");
}

TEST_F(FrontDoorTest, BehindTheProxyOnlyThePublicNameIsTakenAndItIsRequired) {
    // Without the public name the server does not start, and says why.
    const Refusal refused = refusedStart({"--behind-tls"});
    EXPECT_EQ(refused.status, 2) << refused.said;
    EXPECT_NE(refused.said.find("behind-tls needs server-name, the public name the students' "
                                "browsers open (server-name = np.school.example)"),
              std::string::npos)
        << refused.said;

    start({"--behind-tls", "--server-name", "np.school.example"});
    const std::string p = std::to_string(port_);
    struct Case {
        std::string host, origin;
        int status;
    };
    const std::vector<Case> cases = {
        {"np.school.example", "https://np.school.example", 101},
        {"np.school.example:443", "https://np.school.example:443", 101},
        {"NP.School.Example", "https://NP.School.Example", 101},
        // Behind the proxy the browsers never reach this server itself.
        {"127.0.0.1:" + p, "https://127.0.0.1:" + p, 403},
        {"localhost:" + p, "https://localhost:" + p, 403},
        {"np.school.example:8443", "https://np.school.example:8443", 403},
        {"rebind.evil.example", "https://rebind.evil.example", 403},
    };
    for (const Case& c : cases) {
        const std::string answer =
            rawExchange(io_, loopback(port_), webSocketRequest(c.host, c.origin));
        EXPECT_EQ(statusOf(answer), c.status) << "Host " << c.host << ": " << answer;
    }
    // The client's address from the proxy is written as the server's own are.
    http::request<http::string_body> signIn(http::verb::post, "/instructor/signin", 11);
    signIn.set(http::field::content_type, "application/x-www-form-urlencoded");
    signIn.set("X-Forwarded-For", "192.0.2.1, 2001:db8::7");
    signIn.body() = "secret=guess";
    EXPECT_EQ(httpExchange(io_, port_, signIn).status, 403);
    EXPECT_NE(awaitLog("instructor sign-in failed from [2001:db8::7]: wrong secret"), "")
        << logText();
}

TEST_F(FrontDoorTest, DroppedMessagesAreLoggedOnceASecondWithACount) {
    start();
    auto tab = page();
    ASSERT_EQ(tab->connect(), 101);
    // Before a login every message that is not one is dropped, and the socket stays open.
    constexpr uint64_t kSent = 3000;
    for (uint64_t i = 0; i < kSent; ++i) tab->send("junk " + std::to_string(i));
    tab->send("login Ann");
    ASSERT_TRUE(tab->receiveWith("\"t\":\"session\""));
    ASSERT_NE(awaitLog("dropped from 127.0.0.1: not a login: junk 0"), "");
    // Every dropped message is counted, the last one named, in a few lines.
    ASSERT_TRUE(runUntil(io_, [&] {
        return countedInLog("not a login: junk", "messages that are not a login") >= kSent;
    })) << logText();
    EXPECT_EQ(countedInLog("not a login: junk", "messages that are not a login"), kSent);
    EXPECT_NE(awaitLog("more messages that are not a login in the last second; the last: dropped "
                       "from 127.0.0.1: not a login: junk 2999"),
              "");
    EXPECT_LE(linesWith("not a login"), 10u) << logText();
}

TEST_F(FrontDoorTest, NoClientTextBreaksALogLine) {
    std::ofstream(root_ / "roster") << "Ann\n";
    // The data folder's own name is logged at the start.
    data_ = root_ / "da\nta\x1b[2J";
    start({"--roster", (root_ / "roster").string()});
    auto eve = page();
    ASSERT_EQ(eve->connect(), 101);
    eve->send("login Eve\n2026-01-01 00:00:00 session start student=\"Eve\"\r\x7f");
    EXPECT_TRUE(eve->receiveWith("\"t\":\"refused\""));
    auto tab = page();
    ASSERT_EQ(tab->connect(), 101);
    tab->send("hello\nforged");
    tab->send("login Ann");
    ASSERT_TRUE(tab->receiveWith("\"t\":\"session\""));
    tab->send("char 41\rforged\x1b[31m");
    // The name is shown as the log shows client text (\xHH), and quoted as JSON.
    ASSERT_NE(awaitLog(R"(refused login "Eve\\x0a2026-01-01 00:00:00 session start )"
                       R"(student=\"Eve\"\\x0d\\x7f": Please type your name or student number.)"),
              "")
        << logText();
    ASSERT_NE(awaitLog(R"(dropped from 127.0.0.1: not a login: hello\x0aforged)"), "");
    ASSERT_NE(awaitLog(R"(dropped student="Ann": not a key: char 41\x0dforged\x1b[31m)"), "");
    ASSERT_NE(awaitLog(R"(data in )" + (root_ / "da").string() + R"(\x0ata\x1b[2J)"), "");
    // Every line is one of the server's own: a time stamp first, no control character.
    for (const std::string& line : logLines_) EXPECT_TRUE(isOwnLogLine(line)) << line;
}

TEST_F(FrontDoorTest, IPv6AddressesAreLoggedInBrackets) {
    if (readFile("/proc/net/if_inet6").find(" lo\n") == std::string::npos)
        GTEST_SKIP() << "no IPv6 loopback here";
    start({"--address", "::", "--max-per-address", "1"});
    const tcp::endpoint six(net::ip::make_address("::1"), port_);
    tcp::socket first(io_), second(io_);
    first.connect(six);
    second.connect(six);
    EXPECT_NE(awaitLog("refused a connection from [::1]: over 1 connections from one address"), "");
    first.close();
    second.close();
    // A bad request, whose line is of its own kind, names the address the same way.
    runFor(io_, 200ms);
    EXPECT_EQ(statusOf(rawExchange(io_, six, "HELLO\r\n\r\n")), 400);
    EXPECT_NE(awaitLog("bad request from [::1]: "), "");
    // An IPv4 client of the same socket is named as IPv4, not as ::ffff:127.0.0.1.
    EXPECT_EQ(statusOf(rawExchange(io_, loopback(port_), "HELLO\r\n\r\n")), 400);
    EXPECT_NE(awaitLog("bad request from 127.0.0.1: "), "") << logText();
    EXPECT_EQ(logText().find("ffff"), std::string::npos) << logText();
}

}  // namespace
}  // namespace pagetest
