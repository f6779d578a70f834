// classload: a class of students on the class server, over WebSockets on 127.0.0.1. It starts
// npsuite-server with the real suite, logs many students in and brings each to a prompt of
// conlab or forecast, then measures the memory of the server and all its programs, the
// server's CPU while they idle, the time from a typed key to its screen update while some of
// them type, and the bytes of the updates against the terminal's changed-cell bound.
// Prints its rows of the results table to standard output, details to standard error.

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "procstat.h"
#include "vt.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Options {
    std::string server, firstProgram, web, dir;
    int sessions = 500, typists = 50;
    double keysPerSecond = 10, idleSeconds = 30, typeSeconds = 30;
    // A whole school (--school): the server with its own default of sessions, under the
    // descriptor limit the service's unit gives it (--nofile) and with its tasks counted
    // against the unit's TasksMax (--tasks-max), measured against the school's goals.
    bool school = false;
    long nofile = 0, tasksMax = 0;
};

double msSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The bytes a message takes on the wire above TCP: the payload and a server frame's header
// (a server's frames are not masked).
size_t wireBytes(const std::string& payload) {
    const size_t n = payload.size();
    return n + (n < 126 ? 2 : n < 65536 ? 4 : 10);
}

// One student's tab: a WebSocket with one read always pending; every message goes to onMessage.
struct Tab : std::enable_shared_from_this<Tab> {
    explicit Tab(net::io_context& io) : ws(io) {}
    websocket::stream<beast::tcp_stream> ws;
    beast::flat_buffer buffer;
    std::function<void(const std::string&)> onMessage;
    bool open = false, failed = false;
    std::deque<std::string> outbox;

    void connect(uint16_t port, std::function<void()> done) {
        auto self = shared_from_this();
        beast::get_lowest_layer(ws).expires_after(10s);
        beast::get_lowest_layer(ws).async_connect(
            tcp::endpoint(net::ip::make_address("127.0.0.1"), port),
            [self, port, done](beast::error_code ec) {
                if (ec) return self->failed = true, done();
                self->ws.set_option(
                    websocket::stream_base::decorator([port](websocket::request_type& req) {
                        req.set(beast::http::field::origin,
                                "http://127.0.0.1:" + std::to_string(port));
                    }));
                self->ws.async_handshake("127.0.0.1:" + std::to_string(port), "/socket",
                                         [self, done](beast::error_code ec2) {
                                             if (ec2) return self->failed = true, done();
                                             beast::get_lowest_layer(self->ws).expires_never();
                                             self->open = true;
                                             self->read();
                                             done();
                                         });
            });
    }
    void read() {
        auto self = shared_from_this();
        ws.async_read(buffer, [self](beast::error_code ec, size_t) {
            if (ec) return void(self->open = false);
            std::string m = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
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
    void type(const std::string& text) {
        for (char c : text) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "char %x", static_cast<unsigned char>(c));
            send(buf);
        }
        send("key enter");
    }
};

// A short form of a line's edit: a typed key's echo (a JSON string), a row edit (an array)
// or a cursor move (a number).
bool isShortForm(const std::string& m) {
    return !m.empty() && (m[0] == '"' || m[0] == '[' || (m[0] >= '1' && m[0] <= '9'));
}
// A screen update, or one of the short forms.
bool isScreen(const std::string& m) {
    return m.rfind(R"({"t":"screen")", 0) == 0 || isShortForm(m);
}
bool waitsForKey(const std::string& m) {
    return m.rfind(R"({"t":"screen")", 0) == 0 && m.find(",1]}") != std::string::npos;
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

void runFor(net::io_context& io, std::chrono::milliseconds span) {
    const auto deadline = Clock::now() + span;
    io.restart();
    while (Clock::now() < deadline) io.run_one_for(deadline - Clock::now());
}

// ---- the server process --------------------------------------------------------------

struct Server {
    pid_t pid = -1;
    uint16_t port = 0;
};

Server startServer(const Options& o) {
    int out[2];
    if (::pipe(out) != 0) return {};
    Server s;
    s.pid = ::fork();
    if (s.pid == 0) {
        // A process group of its own, so that whatever is left of it can be ended at the end.
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        const std::string log = o.dir + "/server.log";
        std::FILE* err = std::fopen(log.c_str(), "w");
        if (err) ::dup2(::fileno(err), 2);
        ::close(out[0]);
        ::close(out[1]);
        const std::string n = std::to_string(o.sessions + 50);
        const std::string data = o.dir + "/students";
        std::vector<const char*> args = {
            "npsuite-server", "--address", "127.0.0.1", "--port", "0", "--data", data.c_str(),
            "--web", o.web.c_str(), "--first-program", o.firstProgram.c_str(), "--max-per-address",
            n.c_str(), "--idle", "3600", "--grace", "3600", "--keys-per-second", "100",
            // Every student comes from 127.0.0.1, as a class behind one address does.
            "--sessions-per-address-per-minute", n.c_str()};
        // A school runs with the server's own default of sessions, which must admit it.
        if (!o.school) args.insert(args.end(), {"--max-sessions", n.c_str()});
        args.push_back(nullptr);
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

// The process and every descendant of it, from /proc.
std::vector<pid_t> processTree(pid_t root) {
    std::map<pid_t, pid_t> parent;
    if (DIR* d = ::opendir("/proc")) {
        while (dirent* e = ::readdir(d)) {
            const pid_t pid = std::atoi(e->d_name);
            if (pid <= 0) continue;
            const std::string stat = bench::readWholeFile("/proc/" + std::to_string(pid) + "/stat");
            const size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            int ppid = 0;
            char state;
            if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
                parent[pid] = ppid;
        }
        ::closedir(d);
    }
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (const auto& [pid, pp] : parent)
            if (pp == tree[i]) tree.push_back(pid);
    return tree;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1))];
}

const char* verdict(bool met) { return met ? "met" : "**missed**"; }

// ---- logging a class in ----------------------------------------------------------------

// Logs the students in, a batch at a time, and brings each to the title prompt of the program
// it chooses at MENU1 (odd ones conlab, even ones forecast). Returns the tabs that got there.
std::vector<std::shared_ptr<Tab>> logIn(net::io_context& io, uint16_t port, int count,
                                        int firstNumber) {
    std::vector<std::shared_ptr<Tab>> tabs;
    constexpr int kBatch = 25;
    for (int from = 0; from < count; from += kBatch) {
        auto atTitle = std::make_shared<int>(0);
        const int n = std::min(kBatch, count - from);
        for (int i = 0; i < n; ++i) {
            auto tab = std::make_shared<Tab>(io);
            const int number = firstNumber + from + i;
            auto stage = std::make_shared<int>(0);  // 0 menu, 1 the program's title, 2 there
            tab->onMessage = [tab = tab.get(), stage, number, atTitle](const std::string& m) {
                if (!waitsForKey(m)) return;
                if (*stage == 0) {
                    *stage = 1;
                    tab->type(number % 2 ? "2" : "1");
                } else if (*stage == 1 && m.find(R"("w":40)") != std::string::npos) {
                    *stage = 2;
                    ++*atTitle;
                }
            };
            tab->connect(port, [tab, number] {
                if (!tab->failed) tab->send("login student-" + std::to_string(number));
            });
            tabs.push_back(tab);
        }
        if (!runUntil(
                io, [&] { return *atTitle == n; }, 60s)) {
            std::fprintf(stderr, "classload: only %d of %d students of a batch reached a title\n",
                         *atTitle, n);
            break;
        }
    }
    return tabs;
}

// ---- typing ----------------------------------------------------------------------------

// Each typist sends a key at the rate, alternately a character and a backspace (so the line
// stays short), and times the key to the first screen update after it.
std::vector<double> typeAndTime(net::io_context& io,
                                const std::vector<std::shared_ptr<Tab>>& typists,
                                double keysPerSecond, double seconds) {
    auto times = std::make_shared<std::vector<double>>();
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / keysPerSecond));
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(seconds));
    std::vector<std::unique_ptr<net::steady_timer>> timers;
    for (size_t i = 0; i < typists.size(); ++i) {
        auto tab = typists[i];
        auto sentAt = std::make_shared<std::optional<Clock::time_point>>();
        auto keys = std::make_shared<long>(0);
        tab->onMessage = [sentAt, times](const std::string& m) {
            if (!isScreen(m) || !*sentAt) return;
            times->push_back(msSince(**sentAt));
            sentAt->reset();
        };
        timers.push_back(std::make_unique<net::steady_timer>(io));
        net::steady_timer* timer = timers.back().get();
        // Typists start spread over one period, as a class does not type in step.
        auto next = std::make_shared<std::function<void(Clock::time_point)>>();
        *next = [=](Clock::time_point at) {
            if (at >= end) return;
            timer->expires_at(at);
            timer->async_wait([=](beast::error_code ec) {
                if (ec) return;
                if (!*sentAt) {  // a key still unanswered is not timed twice
                    *sentAt = Clock::now();
                    tab->send((*keys)++ % 2 == 0 ? "char 78" : "key backspace");
                }
                (*next)(at + period);
            });
        };
        (*next)(Clock::now() + period * static_cast<long>(i) / static_cast<long>(typists.size()));
    }
    runFor(io, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()) + 500ms);
    for (auto& t : timers) t->cancel();
    runFor(io, 50ms);
    for (const auto& tab : typists) tab->onMessage = nullptr;
    return *times;
}

// ---- update bytes against the bound ----------------------------------------------------

// The screen a page holds, as a terminal grid: colour numbers as they are, the terminal's
// own blank (default colours) before the first update.
struct StreamScreen {
    bench::VtGrid grid{};
    int curRow = 0, curCol = 0;
    int lastAttr = 7;  // a typed key's echo is drawn in the last run's attribute

    // Reads the JSON string starting at i (its opening quote) into code points.
    static std::u32string text(const std::string& m, size_t& i) {
        std::u32string out;
        ++i;  // the opening quote
        while (i < m.size() && m[i] != '"') {
            if (m[i] == '\\') ++i;
            char32_t u = static_cast<unsigned char>(m[i]);
            int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
            if (more) u &= (0x3F >> more);
            ++i;
            for (; more > 0; --more, ++i) u = (u << 6) | (static_cast<unsigned char>(m[i]) & 0x3F);
            out += u;
        }
        ++i;  // the closing quote
        return out;
    }

    // Draws text from column col (0-based) of the cursor's row in the last run's attribute.
    void put(const std::u32string& t, int col) {
        for (char32_t u : t) {
            if (curRow >= 0 && curRow < bench::kVtRows && col >= 0 && col < bench::kVtCols)
                grid[static_cast<size_t>(curRow)][static_cast<size_t>(col)] =
                    bench::VtCell{u, lastAttr & 15, (lastAttr >> 4) & 7, (lastAttr & 128) != 0};
            ++col;
        }
    }

    // Applies the update's runs; its cells' count of bytes is the message itself.
    void apply(const std::string& m) {
        if (!m.empty() && m[0] == '"') {  // a typed key's echo: at the cursor, which moves on
            size_t i = 0;
            const std::u32string t = text(m, i);
            put(t, curCol);
            curCol += static_cast<int>(t.size());
            return;
        }
        if (!m.empty() && m[0] == '[') {  // a row edit: [col,"text",cursor col]
            char* end = nullptr;
            const int col = static_cast<int>(std::strtol(m.c_str() + 1, &end, 10));
            size_t i = static_cast<size_t>(end - m.c_str()) + 1;
            put(text(m, i), col - 1);
            curCol = static_cast<int>(std::strtol(m.c_str() + i + 1, nullptr, 10)) - 1;
            return;
        }
        if (isShortForm(m)) {  // a cursor move along the row
            curCol = std::atoi(m.c_str()) - 1;
            return;
        }
        const bool full = m.find(R"("full":1)") != std::string::npos;
        if (full) {
            int clear = 7;
            if (size_t at = m.find(R"("clear":)"); at != std::string::npos)
                clear = std::atoi(m.c_str() + at + 8);
            for (auto& row : grid)
                row.fill(bench::VtCell{U' ', clear & 15, (clear >> 4) & 7, (clear & 128) != 0});
        }
        size_t i = m.find(R"("runs":[)");
        if (i == std::string::npos) return;
        i += 8;
        int attr = lastAttr;
        while (i < m.size() && m[i] == '[') {
            ++i;
            char* end = nullptr;
            const int row = static_cast<int>(std::strtol(m.c_str() + i, &end, 10));
            i = static_cast<size_t>(end - m.c_str()) + 1;
            const int col = static_cast<int>(std::strtol(m.c_str() + i, &end, 10));
            i = static_cast<size_t>(end - m.c_str()) + 1;
            if (m[i] != '"') {
                attr = static_cast<int>(std::strtol(m.c_str() + i, &end, 10));
                i = static_cast<size_t>(end - m.c_str()) + 1;
            }
            lastAttr = attr;
            ++i;  // the text's opening quote
            int c = col;
            while (i < m.size() && m[i] != '"') {
                if (m[i] == '\\') ++i;
                char32_t u = static_cast<unsigned char>(m[i]);
                int more = u >= 0xF0 ? 3 : u >= 0xE0 ? 2 : u >= 0xC0 ? 1 : 0;
                if (more) u &= (0x3F >> more);
                ++i;
                for (; more > 0; --more, ++i)
                    u = (u << 6) | (static_cast<unsigned char>(m[i]) & 0x3F);
                if (row >= 1 && row <= bench::kVtRows && c >= 1 && c <= bench::kVtCols)
                    grid[row - 1][c - 1] =
                        bench::VtCell{u, attr & 15, (attr >> 4) & 7, (attr & 128) != 0};
                ++c;
            }
            i += 3;  // the closing quote, "]" and "," or "]"
            if (m[i - 1] == ']') break;
        }
        if (size_t at = m.find(R"("cur":[)"); at != std::string::npos) {
            std::sscanf(m.c_str() + at + 7, "%d,%d", &curRow, &curCol);
            --curRow, --curCol;
        }
    }
};

struct ByteRecord {
    size_t fullBytes = 0, fullBound = 0;
    size_t keyBytes = 0, keyBound = 0, keys = 0;
    // Each editing key's update on a short line, on the wire, the largest of each kind.
    std::vector<std::pair<std::string, size_t>> editing;
    bool ok = false;
};

// One student to conlab's first instruction screen: the whole screen asked for again
// ("redraw") against the bound from a blank terminal, then keys typed and erased at its
// prompt, each update against the bound from the screen before it.
ByteRecord measureBytes(net::io_context& io, uint16_t port) {
    ByteRecord rec;
    auto tab = std::make_shared<Tab>(io);
    auto shared = std::make_shared<std::vector<std::string>>();
    std::vector<std::string>& screens = *shared;
    tab->onMessage = [shared](const std::string& m) {
        if (isScreen(m)) shared->push_back(m);
    };
    bool connected = false;
    tab->connect(port, [&] { connected = true; });
    if (!runUntil(
            io, [&] { return connected; }, 10s) ||
        tab->failed)
        return rec;
    tab->send("login bytes");
    auto awaitWait = [&](size_t from) {
        return runUntil(
            io,
            [&] {
                for (size_t i = from; i < screens.size(); ++i)
                    if (waitsForKey(screens[i])) return true;
                return false;
            },
            10s);
    };
    if (!awaitWait(0)) return rec;
    // Types the answer and waits for a new screen of that width waiting for a key.
    auto answerUntil = [&](std::string_view answer, std::string_view width) {
        const size_t before = screens.size();
        tab->type(std::string(answer));
        return runUntil(
            io,
            [&] {
                return screens.size() > before && screens.back().find(width) != std::string::npos &&
                       waitsForKey(screens.back());
            },
            10s);
    };
    if (!answerUntil("2", R"("w":40)")) return rec;  // MENU1: conlab
    // The title: on to the first instruction screen.
    if (!answerUntil("", R"("w":80)")) return rec;
    runFor(io, 300ms);  // nothing more comes at a wait
    size_t seen = screens.size();
    tab->send("redraw");
    if (!runUntil(
            io, [&] { return screens.size() > seen; }, 10s))
        return rec;
    const std::string full = screens.back();
    StreamScreen page;
    page.apply(full);
    bench::VtGrid blank{};
    bench::PenState pen;
    rec.fullBytes = wireBytes(full);
    rec.fullBound = bench::frameCost(blank, page.grid, pen).bytes;
    std::fprintf(stderr, "classload: full update %zu B (payload %zu), bound %zu B\n", rec.fullBytes,
                 full.size(), rec.fullBound);

    for (int k = 0; k < 20; ++k) {
        seen = screens.size();
        const bench::VtGrid before = page.grid;
        bench::PenState at;
        at.row = page.curRow, at.col = page.curCol;
        const bench::VtCell& under =
            before[static_cast<size_t>(page.curRow)][static_cast<size_t>(page.curCol)];
        at.fg = under.fg, at.bg = under.bg,
        at.blink = under.blink;  // the terminal's pen after the frame
        tab->send(k < 10 ? "char 41" : "key backspace");
        if (!runUntil(
                io, [&] { return screens.size() > seen; }, 10s))
            return rec;
        page.apply(screens.back());
        rec.keyBytes += wireBytes(screens.back());
        rec.keyBound += bench::frameCost(before, page.grid, at).bytes;
        ++rec.keys;
    }
    std::fprintf(stderr, "classload: %zu typed keys' updates %zu B, bound %zu B; last: %s\n",
                 rec.keys, rec.keyBytes, rec.keyBound, screens.back().c_str());

    // Each editing key on a line of a few characters, in the middle and at the end of it.
    struct Edit {
        const char* what;
        const char* line;
    };
    const Edit edits[] = {
        {"typed character", "char 41"},  // "A"
        {"typed character", "char 42"},  // "AB"
        {"typed character", "char 43"},  // "ABC"
        {"typed character", "char 44"},  // "ABCD", the cursor after it
        {"Left", "key left"},            // on the D
        {"Left", "key left"},            // on the C
        {"Backspace", "key backspace"},  // "ACD", on the C
        {"Delete", "key delete"},        // "AD", on the D
        {"Right", "key right"},          // after the D
        {"Left", "key left"},            // on the D
        {"End", "key end"},              // after the D
        {"Backspace", "key backspace"},  // "A"
        {"Backspace", "key backspace"},  // empty again
    };
    for (const Edit& e : edits) {
        seen = screens.size();
        tab->send(e.line);
        if (!runUntil(
                io, [&] { return screens.size() > seen; }, 10s))
            return rec;
        page.apply(screens.back());
        const size_t n = wireBytes(screens.back());
        std::fprintf(stderr, "classload: %-15s %2zu B: %s\n", e.what, n, screens.back().c_str());
        auto it = std::find_if(rec.editing.begin(), rec.editing.end(),
                               [&](const auto& k) { return k.first == e.what; });
        if (it == rec.editing.end())
            rec.editing.emplace_back(e.what, n);
        else
            it->second = std::max(it->second, n);
    }
    rec.ok = true;
    tab->ws.next_layer().close();
    return rec;
}

long cpuTicks(pid_t pid) {
    const bench::ProcSample s = bench::sampleProcess(pid);
    return s.utime + s.stime;
}

// The threads of every process of the tree: what systemd's TasksMax counts.
long taskCount(const std::vector<pid_t>& tree) {
    long n = 0;
    for (pid_t p : tree) {
        const std::string st = bench::readWholeFile("/proc/" + std::to_string(p) + "/status");
        const size_t at = st.find("\nThreads:");
        if (at != std::string::npos) n += std::atol(st.c_str() + at + 9);
    }
    return n;
}

long descriptorCount(pid_t pid) {
    long n = 0;
    if (DIR* d = ::opendir(("/proc/" + std::to_string(pid) + "/fd").c_str())) {
        while (dirent* e = ::readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
        ::closedir(d);
    }
    return n;
}

// A field of smaps_rollup in KiB ("Private_Dirty:", ...).
long rollupKib(pid_t pid, const char* field) {
    const std::string r = bench::readWholeFile("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const size_t at = r.find(std::string("\n") + field);
    return at == std::string::npos ? 0 : std::atol(r.c_str() + at + 1 + std::strlen(field));
}

// Where a school's memory goes, per kind of program: how many, their PSS, and what of it is
// their own (private pages, which no other session shares).
void memoryByProgram(const std::vector<pid_t>& tree) {
    struct Sum {
        long count = 0, pss = 0, privateKib = 0, rss = 0;
    };
    std::map<std::string, Sum> by;
    for (size_t i = 1; i < tree.size(); ++i) {
        std::string comm = bench::readWholeFile("/proc/" + std::to_string(tree[i]) + "/comm");
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        Sum& s = by[comm];
        ++s.count;
        s.pss += bench::pssKib(tree[i]);
        s.rss += bench::rssKib(tree[i]);
        s.privateKib += rollupKib(tree[i], "Private_Dirty:") + rollupKib(tree[i], "Private_Clean:");
    }
    for (const auto& [name, s] : by)
        std::fprintf(stderr, "classload: %ld x %s: PSS %.1f KiB each (private %.1f, RSS %.1f)\n",
                     s.count, name.c_str(),
                     static_cast<double>(s.pss) / static_cast<double>(s.count),
                     static_cast<double>(s.privateKib) / static_cast<double>(s.count),
                     static_cast<double>(s.rss) / static_cast<double>(s.count));
    std::fprintf(stderr, "classload: the server: PSS %ld KiB, private %ld KiB\n",
                 bench::pssKib(tree[0]),
                 rollupKib(tree[0], "Private_Dirty:") + rollupKib(tree[0], "Private_Clean:"));
}

// The descriptor limit: the unit's (--nofile), which may raise the hard limit as systemd
// does, or else the hard limit. The server inherits it.
void raiseDescriptorLimit(const Options& o) {
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    if (o.nofile > 0) {
        const rlimit unit{static_cast<rlim_t>(o.nofile), static_cast<rlim_t>(o.nofile)};
        if (::setrlimit(RLIMIT_NOFILE, &unit) == 0) return;
        std::fprintf(stderr, "classload: cannot set the descriptor limit to %ld: %s\n", o.nofile,
                     std::strerror(errno));
    }
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
}

// The descriptors the server holds for each session (its socket and the program's three
// pipes), and those it holds besides (listener, loop, signals, log, a few connections).
constexpr long kDescriptorsPerSession = 4, kDescriptorsBesides = 64;

int run(Options o) {
    // Every session is a socket and three pipes in the server, a socket here.
    raiseDescriptorLimit(o);
    rlimit lim{};
    ::getrlimit(RLIMIT_NOFILE, &lim);
    const long limit = static_cast<long>(lim.rlim_cur);
    std::fprintf(stderr, "classload: descriptor limit %ld\n", limit);
    // A school larger than the limit can hold is measured at the largest count it holds.
    const int asked = o.sessions;
    if (o.school) {
        const long fit = (limit - kDescriptorsBesides) / kDescriptorsPerSession;
        if (o.sessions > fit) {
            o.sessions = static_cast<int>(fit);
            std::fprintf(stderr,
                         "classload: the descriptor limit %ld holds %d sessions of the %d asked "
                         "for\n",
                         limit, o.sessions, asked);
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    const Server server = startServer(o);
    if (server.port == 0) {
        std::fprintf(stderr, "classload: the server did not start (see %s/server.log)\n",
                     o.dir.c_str());
        return 1;
    }
    net::io_context io(1);

    // The bytes, and a key's round trip with one student alone, before the class comes in.
    const ByteRecord bytes = o.school ? ByteRecord{} : measureBytes(io, server.port);
    std::vector<std::shared_ptr<Tab>> alone = logIn(io, server.port, 1, 100000);
    const std::vector<double> aloneTimes =
        alone.empty() ? std::vector<double>{}
                      : typeAndTime(io, alone, o.keysPerSecond, std::min(o.typeSeconds, 10.0));

    const auto t0 = Clock::now();
    // A school's count takes in the lone student, so that it is the server's whole load.
    const int classCount = o.school ? o.sessions - 1 : o.sessions;
    std::vector<std::shared_ptr<Tab>> tabs = logIn(io, server.port, classCount, 0);
    int there = 0;
    for (auto& t : tabs) there += t->open ? 1 : 0;
    std::fprintf(stderr, "classload: %d of %d students at a title prompt after %.1f s\n", there,
                 classCount, msSince(t0) / 1000);
    runFor(io, 2000ms);

    // Memory: the server and every program under it (the lone typist's session included).
    const std::vector<pid_t> tree = processTree(server.pid);
    long pss = 0;
    for (pid_t p : tree) pss += bench::pssKib(p);
    const long serverPss = bench::pssKib(server.pid);
    std::fprintf(stderr, "classload: %zu processes, PSS %ld KiB in all, the server %ld KiB\n",
                 tree.size(), pss, serverPss);
    const long tasks = taskCount(tree), descriptors = descriptorCount(server.pid);
    std::fprintf(stderr, "classload: %ld tasks, the server holds %ld descriptors\n", tasks,
                 descriptors);
    memoryByProgram(tree);

    // CPU while they idle: the loop here runs too, so the server's sockets see any traffic.
    const long serverBefore = cpuTicks(server.pid);
    long programsBefore = 0;
    for (size_t i = 1; i < tree.size(); ++i) programsBefore += cpuTicks(tree[i]);
    const auto idleStart = Clock::now();
    runFor(io, std::chrono::milliseconds(static_cast<long>(o.idleSeconds * 1000)));
    const double idleSpan = msSince(idleStart) / 1000;
    const long serverTicks = cpuTicks(server.pid) - serverBefore;
    long programTicks = -programsBefore;
    for (size_t i = 1; i < tree.size(); ++i) programTicks += cpuTicks(tree[i]);
    const double serverCore = 100.0 * static_cast<double>(serverTicks) /
                              static_cast<double>(bench::ticksPerSecond()) / idleSpan;

    // Typing: the first typists of the class, the rest at their prompts.
    std::vector<std::shared_ptr<Tab>> typists;
    for (auto& t : tabs)
        if (t->open && static_cast<int>(typists.size()) < o.typists) typists.push_back(t);
    const long typingBefore = cpuTicks(server.pid);
    const auto typingStart = Clock::now();
    const std::vector<double> times = typeAndTime(io, typists, o.keysPerSecond, o.typeSeconds);
    const double typingCore = 100.0 * static_cast<double>(cpuTicks(server.pid) - typingBefore) /
                              static_cast<double>(bench::ticksPerSecond()) /
                              (msSince(typingStart) / 1000);
    std::fprintf(stderr, "classload: the server used %.1f %% of a core while they typed\n",
                 typingCore);
    const size_t expected = static_cast<size_t>(o.keysPerSecond * o.typeSeconds) * typists.size();

    const auto stopAt = Clock::now();
    ::kill(server.pid, SIGTERM);
    runFor(io, 200ms);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    std::fprintf(stderr, "classload: the server ended %.1f s after SIGTERM\n",
                 msSince(stopAt) / 1000);
    ::kill(-server.pid, SIGKILL);  // any program the server left behind

    const double mib = static_cast<double>(pss) / 1024.0;
    // The lone typist's and the bytes' sessions run on too.
    const int sessions = there + 1 + (bytes.ok ? 1 : 0);
    const double perStudent = mib / sessions;
    const bool allThere = there == classCount;
    if (o.school) {
        const double p99 = percentile(times, 0.99), p99Alone = percentile(aloneTimes, 0.99);
        const bool tasksFit = o.tasksMax == 0 || tasks <= o.tasksMax;
        std::printf(
            "| 12 A school: sessions at prompts | %d students via MENU1 (half conlab, half "
            "forecast)%s | PSS %.1f MiB in all (%zu processes, %ld tasks) | %.3f MiB a student "
            "(%d students: %.0f MiB); server alone %.1f MiB, %ld descriptors | - | < 1536 MiB, "
            "0.3 MiB a student | %s |\n",
            sessions,
            asked == o.sessions
                ? ""
                : (", of " + std::to_string(asked) + " asked for: the descriptor limit " +
                   std::to_string(limit) + " holds no more")
                      .c_str(),
            mib, tree.size(), tasks, perStudent, asked, perStudent * asked,
            static_cast<double>(serverPss) / 1024.0, descriptors,
            verdict(allThere && tasksFit && perStudent * asked < 1536 && perStudent <= 0.3));
        std::printf(
            "| 12 A school: the server's CPU while they idle, %.0f s | npsuite-server | %ld ticks "
            "(%.2f %% of a core) | the programs: %ld ticks | - | 0 | %s |\n",
            idleSpan, serverTicks, serverCore, programTicks, verdict(allThere && serverTicks == 0));
        std::printf(
            "| 12 A school: key to updated screen, loopback | %zu of %d typing %.0f keys a second "
            "| p99 %.2f ms (p50 %.2f, max %.2f; %zu of %zu keys; the server %.0f %% of a core) | "
            "one student alone: p99 %.2f ms (p50 %.2f) | %.2f | p99 < 10 ms | %s |\n",
            typists.size(), there, o.keysPerSecond, p99, percentile(times, 0.5),
            percentile(times, 1.0), times.size(), expected, typingCore, p99Alone,
            percentile(aloneTimes, 0.5), p99Alone > 0 ? p99 / p99Alone : 0,
            verdict(allThere && static_cast<int>(typists.size()) == o.typists &&
                    times.size() * 10 >= expected * 9 && p99 < 10.0));
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    std::printf(
        "| 7 Class server: sessions at prompts | %d students via MENU1 (half conlab, half "
        "forecast) | PSS %.1f MiB in all (%zu processes) | %.3f MiB a student; server alone %.1f "
        "MiB | - | < 200 MiB, 0.4 MiB a student | %s |\n",
        sessions, mib, tree.size(), perStudent, static_cast<double>(serverPss) / 1024.0,
        verdict(allThere && mib < 200 && perStudent <= 0.4));
    std::printf(
        "| 7 Class server: CPU while they idle, %.0f s | npsuite-server | %.2f %% of a core (%ld "
        "ticks) | the programs: %ld ticks | - | < 1 %% of a core | %s |\n",
        idleSpan, serverCore, serverTicks, programTicks, verdict(allThere && serverCore < 1.0));
    const double p99 = percentile(times, 0.99), p99Alone = percentile(aloneTimes, 0.99);
    std::printf(
        "| 8 Key to updated screen, loopback | %zu of %d typing %.0f keys a second | p99 %.2f ms "
        "(p50 %.2f, max %.2f; %zu of %zu keys) | one student alone: p99 %.2f ms (p50 %.2f) | %.2f "
        "| p99 < 5 ms | %s |\n",
        typists.size(), there, o.keysPerSecond, p99, percentile(times, 0.5), percentile(times, 1.0),
        times.size(), expected, p99Alone, percentile(aloneTimes, 0.5),
        p99Alone > 0 ? p99 / p99Alone : 0,
        verdict(allThere && static_cast<int>(typists.size()) == o.typists &&
                times.size() * 10 >= expected * 9 && p99 < 5.0));
    if (bytes.ok) {
        const double fullRatio =
            static_cast<double>(bytes.fullBytes) / static_cast<double>(bytes.fullBound);
        const double keyRatio =
            static_cast<double>(bytes.keyBytes) / static_cast<double>(bytes.keyBound);
        std::printf(
            "| 9 Stream bytes, full-screen update | conlab's first instruction screen | %zu B | "
            "bound %zu B | %.2f | <= 1.3 | %s |\n",
            bytes.fullBytes, bytes.fullBound, fullRatio, verdict(fullRatio <= 1.3));
        std::printf(
            "| 9 Stream bytes, typed keys' updates | %zu keys at its prompt | %zu B | bound %zu B "
            "| %.2f | <= 1.3 | %s |\n",
            bytes.keys, bytes.keyBytes, bytes.keyBound, keyRatio, verdict(keyRatio <= 1.3));
        std::string each;
        size_t most = 0;
        for (const auto& [what, n] : bytes.editing) {
            each += (each.empty() ? "" : ", ") + what + " " + std::to_string(n) + " B";
            most = std::max(most, n);
        }
        std::printf(
            "| 9 Stream bytes, each editing key's update | on a short line at its prompt | at most "
            "%zu B | %s | - | <= 30 B each | %s |\n",
            most, each.c_str(), verdict(most <= 30));
    } else {
        std::printf(
            "| 9 Stream bytes | conlab's first instruction screen | - | - | - | <= 1.3 | **not "
            "measured** |\n");
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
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
        else if (k == "--typists")
            o.typists = std::atoi(v.c_str());
        else if (k == "--rate")
            o.keysPerSecond = std::atof(v.c_str());
        else if (k == "--idle-seconds")
            o.idleSeconds = std::atof(v.c_str());
        else if (k == "--type-seconds")
            o.typeSeconds = std::atof(v.c_str());
        else if (k == "--school")
            o.school = v == "yes";
        else if (k == "--nofile")
            o.nofile = std::atol(v.c_str());
        else if (k == "--tasks-max")
            o.tasksMax = std::atol(v.c_str());
        else
            return std::fprintf(stderr, "classload: unknown option %s\n", k.c_str()), 2;
    }
    if (o.server.empty() || o.firstProgram.empty() || o.web.empty() || o.dir.empty()) {
        std::fprintf(stderr,
                     "usage: classload --server PATH --first-program MENU1 --web DIR --dir WORK "
                     "[--sessions N --typists N --rate KEYS --idle-seconds S --type-seconds S]\n"
                     "       [--school yes --nofile N --tasks-max N]\n");
        return 2;
    }
    return run(o);
}
