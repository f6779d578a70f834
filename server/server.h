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

#include "class_codes.h"
#include "names.h"
#include "pending.h"
#include "settings.h"
#include "signin_guard.h"
#include "students.h"

namespace npserver {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;

class Instructor;
struct LaunchedStudent;
class LtiSide;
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
    // Counts the connection as one of this address from now on (behind the TLS proxy, the
    // client's address once its request names it); false, and the slot unchanged, when that
    // address already has as many connections as it may.
    bool moveTo(const std::string& address);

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
    // Reads the LTI platforms and the tool's keys when LTI is set up; the error's text when it
    // cannot run.
    std::string startLti();
    // Binds and listens; the error's text when it cannot.
    std::string listen();
    uint16_t port() const;
    // Ends every session as by the interrupt key, then closes everything, so the loop ends.
    void stop();
    // Stops to be started again (SIGTERM): every tab is told so, every program killed, and
    // the sessions' files and journals kept for the next server to restore.
    void stopForRestart();

    net::io_context& io() { return io_; }
    const Settings& settings() const { return settings_; }
    // One line of the log; a control character in it is shown as \xHH, so no text a client
    // sent can start a line of its own.
    void log(const std::string& line);
    // A line that a client (or a lack of descriptors) can make happen at any rate. The first
    // of its kind (a fixed plural such as "binary messages") is logged at once; then at most
    // one line a second, saying how many more there were and the last of them.
    void logOften(const std::string& kind, const std::string& line);

    // For the connections.
    // A slot of this address; limited: within max-per-address (behind the TLS proxy a
    // connection's own address is the proxy's, and its client's is known only from its request).
    std::optional<AddressSlot> takeSlot(const std::string& address, bool limited = true);
    void releaseSlot(const std::string& address, uint64_t id);
    bool moveSlot(const std::string& from, const std::string& to);
    void setCloser(uint64_t id, std::function<void()> close);
    bool originAllowed(std::string_view origin, std::string_view host) const;
    // Whether a Host header names this server: one of its server names, or else (unless behind
    // the TLS proxy) one of the machine's own names with the server's port.
    bool hostAllowed(std::string_view host);
    void login(const std::shared_ptr<PageSocket>& page, std::string_view typed);
    void resume(const std::shared_ptr<PageSocket>& page, std::string_view token);
    // A class code in place of a name: the name comes from the class list.
    void code(const std::shared_ptr<PageSocket>& page, std::string_view typed);
    // A launch's one-use ticket from the learning platform.
    void ticket(const std::shared_ptr<PageSocket>& page, std::string_view ticket);

    // For the sessions.
    void sessionEnded(const Session& session);
    // The session runs a new program in place of the one with pid old.
    void programReplaced(const std::shared_ptr<Session>& session, pid_t old);

    // For the instructor's pages.
    Instructor& instructor() { return *instructor_; }
    // LTI's side, when it is set up.
    LtiSide* lti() { return lti_.get(); }
    const std::map<std::string, std::shared_ptr<Session>>& sessions() const { return sessions_; }
    // Ends the session with this number as the interrupt key does; the student's name, or
    // nothing when no such session runs.
    std::optional<std::string> endSession(uint64_t id, const std::string& reason);
    // The students' folders by the keys of their names, and the class codes.
    const StudentIndex& students() const { return students_; }
    ClassCodes& classCodes() { return codes_; }
    // How students sign in: anyone types a name, a name of the class list, or a class code.
    enum class SignInMode { Open, ClassList, Codes };
    SignInMode signInMode() const;

  private:
    // The stops' common part, each running session stopped by stopOne.
    void stopWith(const std::string& what,
                  const std::function<void(const std::shared_ptr<Session>&)>& stopOne);
    void accept();
    void acceptLater(const beast::error_code& ec);
    void welcome(tcp::socket socket);
    void limitConnections();
    void readServerNames();
    struct Repeats;
    void waitForRepeats(Repeats& r);
    void waitForChildren();
    void waitForStop();
    void finishStop();
    // The sessions the server that ran before left in their folders' session files.
    void restoreSessions();
    void restoreSession(const std::string& folder);
    // A suite program's path: beside the first program.
    std::string programBeside(const std::string& name) const;
    // How a student reached their session: a name typed, or a credential of their own.
    enum class By { Name, Code };
    void startOrJoin(const std::shared_ptr<PageSocket>& page, const std::string& name, By by);
    std::string refusal(const std::string& name, std::string& shown) const;
    // Starts a session of program in the folder (relative to the data folder) and attaches
    // the page; launched holds what a launch from a platform said of the student.
    // Whether it started (else the page was told why not).
    bool startSession(const std::shared_ptr<PageSocket>& page, const std::string& name,
                      const std::string& folder, const std::string& programPath,
                      std::optional<LaunchedStudent> launched);

    net::io_context& io_;
    Settings settings_;
    tcp::acceptor acceptor_;
    net::signal_set children_, stopSignals_;
    std::map<std::string, std::shared_ptr<Session>> sessions_;  // by folder
    std::map<pid_t, std::shared_ptr<Session>> byPid_;
    std::map<std::string, size_t> perAddress_;
    std::map<uint64_t, std::function<void()>> closers_;
    // The front door: connections in all, the pause of accept when it fails, the names a Host
    // may give ("name:port"), and the lines logged often, by kind.
    size_t connections_ = 0, maxConnections_ = 0;
    net::steady_timer acceptTimer_;
    std::chrono::milliseconds acceptPause_{0};
    std::vector<std::string> serverNames_;
    std::string namesError_;
    std::chrono::steady_clock::time_point namesRead_{};
    struct Repeats {
        Repeats(net::io_context& io, std::string k) : kind(std::move(k)), timer(io) {}
        std::string kind;
        net::steady_timer timer;
        bool open = false;  // a line of this kind was logged within the last second
        uint64_t more = 0;
        std::string last;
    };
    std::map<std::string, Repeats> repeats_;
    uint64_t nextSlot_ = 1;
    uint64_t nextSession_ = 1;
    std::unique_ptr<Instructor> instructor_;
    StudentIndex students_;
    OpenClassNames openNames_;
    ClassCodes codes_;
    AddressRate wrongCodes_, sessionStarts_;
    std::unique_ptr<LtiSide> lti_;
    PendingFiling pending_;
    bool stopping_ = false;
};

// Serves the page's files and the instructor's pages on this connection, and hands a WebSocket
// upgrade to a PageSocket.
void serveHttp(Server& server, tcp::socket&& socket, AddressSlot slot);
// Answers 503 on a connection over the server's limit, and closes it.
void refuseBusy(tcp::socket&& socket);
// An address as the log and the limits name it: IPv6 in brackets, an IPv4-mapped one as IPv4.
std::string addressText(const net::ip::address& address);

}  // namespace npserver
