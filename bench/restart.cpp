// restart: a class on the class server across a restart of it. It starts npsuite-server with
// the real suite, logs many students in and brings each into conlab, records each one's whole
// screen (a redraw), then stops the server with SIGTERM as the service does, starts it again
// and resumes every session by its token at once. It measures the stop, the new server's start
// (which restores every session before it listens) and the time until every tab has its screen
// back, and counts the sessions whose screen came back as it was.
// Prints its rows of the results table to standard output, details to standard error.

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    std::string server, firstProgram, web, dir;
    int sessions = 500;
};

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One student's tab: a WebSocket with one read always pending; every message goes to onMessage.
struct Tab : std::enable_shared_from_this<Tab> {
    explicit Tab(net::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::function<void(const std::string&)> onMessage;
    bool failed = false;
    std::deque<std::string> outbox;
    // What the bench follows of the session: its token, the last message's time, the whole
    // screen before the restart and after it.
    std::string token, before, after;
    Clock::time_point last = Clock::now();

    void connect(uint16_t port, std::function<void()> opened) {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws).expires_after(30s);
        beast::get_lowest_layer(ws).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
            [self, port, opened](beast::error_code ec) {
                if (ec) return void(self->failed = true);
                self->ws.set_option(
                    websocket::stream_base::decorator([port](websocket::request_type& req) {
                        req.set(beast::http::field::origin,
                                "http://127.0.0.1:" + std::to_string(port));
                    }));
                self->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/socket",
                                         [self, opened](beast::error_code ec2) {
                                             if (ec2) return void(self->failed = true);
                                             beast::get_lowest_layer(self->ws).expires_never();
                                             self->read();
                                             opened();
                                         });
            });
    }
    void read() {
        auto self = shared_from_this();
        ws.async_read(buffer, [self](beast::error_code ec, size_t) {
            if (ec) return;
            std::string m = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            self->last = Clock::now();
            if (self->onMessage) self->onMessage(m);
            self->read();
        });
    }
    // Writes go one at a time, in order.
    void send(std::string line) {
        outbox.push_back(std::move(line));
        if (outbox.size() == 1) writeNext();
    }
    void writeNext() {
        auto self = shared_from_this();
        ws.async_write(net::buffer(outbox.front()), [self](beast::error_code, size_t) {
            self->outbox.pop_front();
            if (!self->outbox.empty()) self->writeNext();
        });
    }
    void answer(const std::string& text) {
        for (char c : text) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "char %x", static_cast<unsigned char>(c));
            send(buf);
        }
        send("key enter");
    }
};

bool isFullScreen(const std::string& m) {
    return m.rfind(R"({"t":"screen")", 0) == 0 && m.find(R"("full":1)") != std::string::npos;
}

std::string valueAfter(const std::string& text, const std::string& prefix) {
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return {};
    const size_t from = at + prefix.size();
    return text.substr(from, text.find('"', from) - from);
}

// Runs the loop until done() or the time is up.
bool runUntil(net::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    io.restart();
    while (!done()) {
        if (Clock::now() >= deadline) return false;
        io.run_one_for(deadline - Clock::now());
    }
    return true;
}

struct Server {
    pid_t pid = -1;
    uint16_t port = 0;
};

// Starts the server and waits for its line saying where it listens, which it writes once
// every kept session has been restored.
Server startServer(const Options& o, const char* logName) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Server s;
    s.pid = ::fork();
    if (s.pid == 0) {
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        const std::string log = o.dir + "/" + logName;
        std::FILE* err = std::fopen(log.c_str(), "w");
        if (err) ::dup2(::fileno(err), 2);
        ::close(out[0]);
        ::close(out[1]);
        const std::string n = std::to_string(o.sessions + 50);
        const std::string data = o.dir + "/students";
        std::vector<const char*> args = {"npsuite-server",
                                         "--address",
                                         "127.0.0.1",
                                         "--port",
                                         "0",
                                         "--data",
                                         data.c_str(),
                                         "--web",
                                         o.web.c_str(),
                                         "--first-program",
                                         o.firstProgram.c_str(),
                                         "--max-per-address",
                                         n.c_str(),
                                         "--max-sessions",
                                         n.c_str(),
                                         "--idle",
                                         "3600",
                                         "--grace",
                                         "900",
                                         "--keys-per-second",
                                         "100",
                                         "--sessions-per-address-per-minute",
                                         n.c_str(),
                                         nullptr};
        ::execv(o.server.c_str(), const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string first;
    char c;
    while (first.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) first += c;
    ::close(out[0]);
    const std::string prefix = "listening on http://127.0.0.1:";
    const size_t at = first.find(prefix);
    if (at != std::string::npos)
        s.port = static_cast<uint16_t>(std::atoi(first.c_str() + at + prefix.size()));
    return s;
}

// MENU1: the concept-testing exercise; conlab: past its title and into its instructions.
const std::vector<std::string> kAnswers = {"2", "", "", ""};

// Logs every student in, answers, and waits until every tab has been quiet for a moment (the
// programs wait for a key), then has each redraw its screen and keeps it.
std::vector<std::shared_ptr<Tab>> bringIntoConlab(net::io_context& io, uint16_t port, int n) {
    std::vector<std::shared_ptr<Tab>> tabs;
    for (int i = 0; i < n; ++i) {
        auto tab = std::make_shared<Tab>(io);
        tab->onMessage = [t = tab.get()](const std::string& m) {
            if (m.rfind(R"({"t":"session")", 0) == 0) {
                t->token = valueAfter(m, R"("token":")");
                for (const std::string& a : kAnswers) t->answer(a);
            } else if (t->before == "pending" && isFullScreen(m)) {
                t->before = m;
            }
        };
        tab->connect(port, [t = tab.get(), i] { t->send("login Student " + std::to_string(i)); });
        tabs.push_back(tab);
        // A few at a time, as a class comes in.
        if (i % 25 == 24)
            runUntil(
                io, [] { return false; }, 50ms);
    }
    const auto quiet = [&] {
        for (const auto& t : tabs)
            if (!t->failed && (t->token.empty() || Clock::now() - t->last < 1s)) return false;
        return true;
    };
    // A tick wakes the loop to look, since a quiet class sends nothing that would.
    net::steady_timer tick(io);
    std::function<void()> arm = [&] {
        tick.expires_after(100ms);
        tick.async_wait([&](beast::error_code ec) {
            if (!ec) arm();
        });
    };
    arm();
    runUntil(io, quiet, 120s);
    tick.cancel();
    for (const auto& t : tabs) {
        t->before = "pending";
        t->send("redraw");
    }
    runUntil(
        io,
        [&] {
            return std::all_of(tabs.begin(), tabs.end(),
                               [](const auto& t) { return t->failed || t->before != "pending"; });
        },
        60s);
    return tabs;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--server")
            o.server = v;
        else if (k == "--first-program")
            o.firstProgram = v;
        else if (k == "--web")
            o.web = v;
        else if (k == "--dir")
            o.dir = v;
        else if (k == "--sessions")
            o.sessions = std::atoi(v.c_str());
    }
    if (o.server.empty() || o.firstProgram.empty() || o.web.empty() || o.dir.empty()) {
        std::fprintf(stderr,
                     "usage: restart --server PATH --first-program MENU1 --web DIR --dir DIR "
                     "[--sessions N]\n");
        return 2;
    }
    ::signal(SIGPIPE, SIG_IGN);
    net::io_context io(1);
    const Server first = startServer(o, "server-before.log");
    if (first.port == 0) {
        std::fprintf(stderr, "restart: the server did not start\n");
        return 1;
    }
    std::vector<std::shared_ptr<Tab>> tabs = bringIntoConlab(io, first.port, o.sessions);
    const long there = std::count_if(tabs.begin(), tabs.end(), [](const auto& t) {
        return !t->failed && t->before.rfind(R"({"t":"screen")", 0) == 0;
    });
    std::fprintf(stderr, "restart: %ld of %d students in conlab with their screens kept\n", there,
                 o.sessions);

    // What each session was: its token and its whole screen.
    struct Kept {
        std::string token, screen;
    };
    std::vector<Kept> kept;
    for (const auto& t : tabs)
        if (!t->failed && !t->token.empty()) kept.push_back({t->token, t->before});

    // The stop: SIGTERM to the server's exit, the tabs answering its closing handshakes
    // meanwhile as pages do.
    net::signal_set children(io, SIGCHLD);
    bool exited = false;
    int status = 0;
    std::function<void()> awaitExit = [&] {
        children.async_wait([&](beast::error_code ec, int) {
            if (ec) return;
            if (::waitpid(first.pid, &status, WNOHANG) == first.pid) {
                exited = true;
            } else {
                awaitExit();
            }
        });
    };
    awaitExit();
    const auto stopAt = Clock::now();
    ::kill(first.pid, SIGTERM);
    runUntil(
        io, [&] { return exited; }, 60s);
    const double stopMs = msSince(stopAt);
    children.cancel();
    ::kill(-first.pid, SIGKILL);  // anything it left behind
    tabs.clear();
    io.restart();
    io.poll();

    // The start: exec to the line saying where it listens, every session restored by then.
    const auto startAt = Clock::now();
    const Server second = startServer(o, "server-after.log");
    const double startMs = msSince(startAt);
    if (second.port == 0) {
        std::fprintf(stderr, "restart: the new server did not start\n");
        return 1;
    }
    // Every tab resumes at once, as pages reconnecting after "restarting" do; each is back
    // with the first whole screen the restored program sends.
    const auto resumeAt = Clock::now();
    std::vector<double> backMs(kept.size(), -1);
    for (size_t i = 0; i < kept.size(); ++i) {
        auto tab = std::make_shared<Tab>(io);
        tab->onMessage = [t = tab.get(), i, &backMs, resumeAt](const std::string& m) {
            if (t->after.empty() && isFullScreen(m)) {
                t->after = m;
                backMs[i] = msSince(resumeAt);
            }
        };
        const std::string token = kept[i].token;
        tab->connect(second.port, [t = tab.get(), token] { t->send("resume " + token); });
        tabs.push_back(tab);
    }
    runUntil(
        io,
        [&] {
            return std::all_of(tabs.begin(), tabs.end(),
                               [](const auto& t) { return t->failed || !t->after.empty(); });
        },
        120s);
    const double allBackMs = msSince(resumeAt);
    size_t same = 0, returned = 0;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (tabs[i]->after.empty()) continue;
        ++returned;
        if (tabs[i]->after == kept[i].screen) ++same;
    }
    std::vector<double> times;
    for (double t : backMs)
        if (t >= 0) times.push_back(t);
    std::sort(times.begin(), times.end());
    const double median = times.empty() ? 0 : times[times.size() / 2];
    const double total = stopMs + startMs + allBackMs;
    std::fprintf(stderr,
                 "restart: stop %.0f ms, start with every session restored %.0f ms, all back %.0f "
                 "ms after the first resume (median %.0f ms); %zu of %zu back, %zu at the same "
                 "screen\n",
                 stopMs, startMs, allBackMs, median, returned, kept.size(), same);

    ::kill(second.pid, SIGINT);
    ::waitpid(second.pid, nullptr, 0);
    ::kill(-second.pid, SIGKILL);

    const bool allSame = same == static_cast<size_t>(o.sessions);
    std::printf(
        "| 13 Restart: sessions back at their screens | %d students in conlab | %zu of %d "
        "at the same screen | - | - | all | %s |\n",
        o.sessions, same, o.sessions, allSame ? "met" : "**missed**");
    std::printf(
        "| 13 Restart: SIGTERM to every screen back | %d students in conlab | %.2f s (stop "
        "%.2f s, start %.2f s, resumes %.2f s) | the grace time, 900 s | %.4f | <= 10 s | "
        "%s |\n",
        o.sessions, total / 1000, stopMs / 1000, startMs / 1000, allBackMs / 1000, total / 900000,
        total <= 10000 && allSame ? "met" : "**missed**");
    return 0;
}
