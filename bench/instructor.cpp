// The instructor's page at the size of a large class: 500 students with 5 completed runs each
// in a temporary data folder, the class server started on it as its own process, one sign-in,
// then GET /instructor over loopback: the first request (the server has read the class at its
// start), 50 more (median and slowest), and one after a run has been added (which reads that
// student again). Goal: every request under 100 ms.
//
// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "results/tests/report_builder.h"

namespace {

namespace fs = std::filesystem;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr int kStudents = 500;
constexpr int kRunsEach = 5;
constexpr int kRequests = 50;
constexpr double kGoalMs = 100;

void write(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

void addRun(const fs::path& dir, const std::string& name, const std::string& entry,
            std::mt19937& rng) {
    const results::testing::MadeRun run = results::testing::randomRun(name, rng);
    // Put in place as the programs do it: made under a hidden name, then renamed.
    const fs::path hidden = dir / "history" / ("." + entry);
    fs::create_directories(hidden);
    write(hidden / "NP-SUM", results::testing::reportText(run));
    write(hidden / "NP-DATA", results::testing::recordText(run));
    fs::rename(hidden, dir / "history" / entry);
}

// The class as the server keeps it: one folder per student with its owner file and history.
void makeClass(const fs::path& data, std::mt19937& rng) {
    for (int s = 0; s < kStudents; ++s) {
        const std::string name = "Student " + std::to_string(s) + (s % 7 == 0 ? " Müller" : "");
        const fs::path dir = data / ("student-" + std::to_string(s));
        fs::create_directories(dir / "history");
        write(dir / ".npsuite-student", name + "\n");
        for (int r = 0; r < kRunsEach; ++r) {
            char entry[64];
            std::snprintf(entry, sizeof entry, "2024-03-%02d_10-00-00_%d", r + 1, s);
            addRun(dir, name, entry, rng);
        }
    }
}

struct Server {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string secret;
};

// The value after prefix in text, up to the end of its line.
std::string lineAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return {};
    const size_t from = at + prefix.size();
    return text.substr(from, text.find('\n', from) - from);
}

// Starts the server on the data folder; its port and the secret it shows at its first start.
Server startServer(const fs::path& root) {
    Server s;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return s;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::dup2(out[1], 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 2);
        ::execl(NPSERVER_PATH, "npsuite-server", "--address", "127.0.0.1", "--port", "0", "--data",
                (root / "data").c_str(), "--web", NPSERVER_WEB, "--first-program", "/bin/true",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char c;
    while (text.find("(shown once): ") == std::string::npos ||
           text.find('\n', text.find("(shown once): ")) == std::string::npos) {
        if (::read(out[0], &c, 1) != 1) break;
        text += c;
    }
    ::close(out[0]);
    const std::string port = lineAfter(text, "listening on http://127.0.0.1:");
    s.port = static_cast<uint16_t>(std::atoi(port.c_str()));
    s.secret = lineAfter(text, "(shown once): ");
    return s;
}

// One request on an open connection; the answer.
http::response<http::string_body> exchange(beast::tcp_stream& stream,
                                           http::request<http::string_body>& req) {
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(size_t{64} * 1024 * 1024);
    http::read(stream, buffer, parser);
    return parser.release();
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
    char tmpl[] = "/tmp/bench-instructor-XXXXXX";
    const fs::path root = ::mkdtemp(tmpl);
    std::mt19937 rng(20240314);
    makeClass(root / "data", rng);

    const Server server = startServer(root);
    if (server.port == 0 || server.secret.empty()) {
        std::fprintf(stderr, "instructor: the server did not start\n");
        return 1;
    }
    net::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), server.port));
    const std::string host = "127.0.0.1:" + std::to_string(server.port);

    http::request<http::string_body> signIn(http::verb::post, "/instructor/signin", 11);
    signIn.set(http::field::host, host);
    signIn.set(http::field::content_type, "application/x-www-form-urlencoded");
    signIn.body() = "secret=" + server.secret;
    const auto signedIn = exchange(stream, signIn);
    const std::string setCookie(signedIn[http::field::set_cookie]);
    const std::string cookie = setCookie.substr(0, setCookie.find(';'));
    if (signedIn.result() != http::status::see_other || cookie.empty()) {
        std::fprintf(stderr, "instructor: the sign-in was refused (%d)\n", signedIn.result_int());
        return 1;
    }

    http::request<http::string_body> page(http::verb::get, "/instructor", 11);
    page.set(http::field::host, host);
    page.set(http::field::cookie, cookie);
    size_t bytes = 0, rows = 0;
    const auto timed = [&] {
        const auto start = Clock::now();
        const auto res = exchange(stream, page);
        const double ms = msSince(start);
        bytes = res.body().size();
        rows = 0;
        for (size_t at = res.body().find("<tr class=\"student\">"); at != std::string::npos;
             at = res.body().find("<tr class=\"student\">", at + 1))
            ++rows;
        return res.result() == http::status::ok ? ms : -1;
    };
    const double first = timed();
    std::vector<double> times;
    for (int i = 0; i < kRequests; ++i) times.push_back(timed());
    addRun(root / "data" / "student-42", "Student 42", "2024-03-09_10-00-00_42", rng);
    const double changed = timed();

    ::kill(server.pid, SIGTERM);
    ::waitpid(server.pid, nullptr, 0);
    std::error_code ec;
    fs::remove_all(root, ec);

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = (sorted[kRequests / 2 - 1] + sorted[kRequests / 2]) / 2;
    const double slowest = sorted.back();
    std::printf("instructor: %d students x %d runs, page %zu bytes, %zu student rows\n", kStudents,
                kRunsEach, bytes, rows);
    std::printf("instructor: first GET /instructor %.1f ms\n", first);
    std::printf("instructor: %d more: median %.1f ms, slowest %.1f ms (goal < %.0f ms)\n",
                kRequests, median, slowest, kGoalMs);
    std::printf("instructor: after a run was added (gathers again) %.1f ms\n", changed);
    const bool ok = sorted.front() >= 0 && first >= 0 && changed >= 0 &&
                    rows == static_cast<size_t>(kStudents) && slowest < kGoalMs;
    return ok ? 0 : 1;
}
