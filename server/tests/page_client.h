// A tab's side of the server for the tests: a WebSocket client and a plain HTTP request on
// the test's one event loop, every wait bounded in time.
#pragma once

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace pagetest {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

inline constexpr auto kWait = 10s;

// Runs the loop until done() holds or the time is up; returns done().
bool runUntil(net::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = kWait);

class PageClient {
  public:
    PageClient(net::io_context& io, uint16_t port) : io_(io), port_(port), ws_(io) {}
    // Its pending read refers to it: the connection goes first.
    ~PageClient() {
        if (!closed_) drop();
    }
    PageClient(const PageClient&) = delete;
    PageClient& operator=(const PageClient&) = delete;
    // The WebSocket handshake on /socket with this Origin (none when empty); the HTTP status
    // of the answer: 101 when the upgrade was taken, 0 when no answer came.
    int connect(const std::string& origin, const std::string& path = "/socket");
    int connect() { return connect(ownOrigin()); }
    // The handshake's Host (by default 127.0.0.1:port) and fields besides Origin, as a TLS
    // proxy in front passes them on (X-Forwarded-For); for the connects that follow.
    void behindProxy(std::string host, std::string forwardedFor) {
        host_ = std::move(host);
        forwardedFor_ = std::move(forwardedFor);
    }
    std::string ownOrigin() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void send(const std::string& text, bool binary = false);
    // The next message, or nothing when the connection closed or none came in time.
    std::optional<std::string> receive(std::chrono::milliseconds limit = kWait);
    // Messages up to and including the first that holds part; that one, or nothing.
    std::optional<std::string> receiveWith(const std::string& part,
                                           std::chrono::milliseconds limit = kWait);
    // Waits for the server to close the connection; false when it stays open.
    bool awaitClose(std::chrono::milliseconds limit = kWait);
    // Drops the connection as a lost network does: no closing handshake.
    void drop();
    // Closes it as a reloaded page does.
    void close();
    bool isClosed() const { return closed_; }

  private:
    void readNext();

    net::io_context& io_;
    uint16_t port_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    std::deque<std::string> inbox_;
    bool closed_ = false;
    std::string host_, forwardedFor_;
};

struct HttpAnswer {
    int status = 0;
    std::string contentType, csp, body;
    http::response<http::string_body> whole;  // every field of the answer
    std::string field(std::string_view name) const { return std::string(whole[name]); }
};
// One HTTP request to the server, on its own connection.
HttpAnswer httpRequest(net::io_context& io, uint16_t port, http::verb verb,
                       const std::string& target);
// The same with the request made by the caller (its Host is set here when it has none).
HttpAnswer httpExchange(net::io_context& io, uint16_t port, http::request<http::string_body> req);

}  // namespace pagetest
