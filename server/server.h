// The class server: one event loop that serves the page's files, accepts one WebSocket per
// open tab and runs one session (a program of the suite on the stream front end) per student.
// What a file that only starts, stops or asks the server needs; a tab's socket is in
// page_socket.h and a student's session in session.h.
#pragma once

#include <sys/types.h>

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core/error.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "settings.h"

namespace npserver {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

class Instructor;
class PageSocket;
class Server;
class Session;

// One open connection's place in its address's count and in the list of connections the
// server closes when it stops; both are given back when the slot goes.
class AddressSlot {
  public:
    AddressSlot(Server& server, std::string address, uint64_t id);
    AddressSlot(AddressSlot&& other) noexcept;
    AddressSlot& operator=(AddressSlot&&) = delete;
    ~AddressSlot();
    // What the server calls to close this connection when it stops.
    void onStop(std::function<void()> close);
    const std::string& address() const { return address_; }

  private:
    Server* server_;
    std::string address_;
    uint64_t id_;
};

class Server {
  public:
    Server(net::io_context& io, Settings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;
    // Binds and listens; the error's text when it cannot.
    std::string listen();
    uint16_t port() const;
    // Ends every session as by the interrupt key, then closes everything, so the loop ends.
    void stop();

    net::io_context& io() { return io_; }
    const Settings& settings() const { return settings_; }
    void log(const std::string& line);

    // For the connections.
    std::optional<AddressSlot> takeSlot(const std::string& address);
    void releaseSlot(const std::string& address, uint64_t id);
    void setCloser(uint64_t id, std::function<void()> close);
    bool originAllowed(std::string_view origin, std::string_view host) const;
    void login(const std::shared_ptr<PageSocket>& page, std::string_view typed);
    void resume(const std::shared_ptr<PageSocket>& page, std::string_view token);

    // For the sessions.
    void sessionEnded(const Session& session);

    // For the instructor's pages.
    Instructor& instructor() { return *instructor_; }
    const std::map<std::string, std::shared_ptr<Session>>& sessions() const { return sessions_; }
    // Ends the session with this number as the interrupt key does; the student's name, or
    // nothing when no such session runs.
    std::optional<std::string> endSession(uint64_t id, const std::string& reason);

  private:
    void accept();
    void waitForChildren();
    void waitForStop();
    void finishStop();
    std::string refusal(const std::string& name) const;

    net::io_context& io_;
    Settings settings_;
    tcp::acceptor acceptor_;
    net::signal_set children_, stopSignals_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;  // by folder
    std::map<pid_t, std::shared_ptr<Session>> byPid_;
    std::map<std::string, size_t> perAddress_;
    std::map<uint64_t, std::function<void()>> closers_;
    uint64_t nextSlot_ = 1;
    uint64_t nextSession_ = 1;
    std::unique_ptr<Instructor> instructor_;
    bool stopping_ = false;
};

// Serves the page's files and the instructor's pages on this connection, and hands a WebSocket
// upgrade to a PageSocket.
void serveHttp(Server& server, tcp::socket&& socket, AddressSlot slot);

}  // namespace npserver
