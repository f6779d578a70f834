// The server's loop: accepting connections, logging in and resuming, reaping the programs,
// and stopping cleanly on SIGINT or SIGTERM.
#include "server.h"

#include <sys/wait.h>

#include <ctime>
#include <iostream>

#include "instructor.h"
#include "page_socket.h"
#include "session.h"
#include "students.h"

namespace npserver {

AddressSlot::AddressSlot(Server& server, std::string address, uint64_t id)
    : server_(&server), address_(std::move(address)), id_(id) {}

AddressSlot::AddressSlot(AddressSlot&& other) noexcept
    : server_(other.server_), address_(std::move(other.address_)), id_(other.id_) {
    other.server_ = nullptr;
}

AddressSlot::~AddressSlot() {
    if (server_) server_->releaseSlot(address_, id_);
}

void AddressSlot::onStop(std::function<void()> close) {
    if (server_) server_->setCloser(id_, std::move(close));
}

Server::Server(net::io_context& io, Settings settings)
    : io_(io),
      settings_(std::move(settings)),
      acceptor_(io),
      children_(io, SIGCHLD),
      stopSignals_(io, SIGINT, SIGTERM),
      instructor_(std::make_unique<Instructor>(*this)) {}

Server::~Server() = default;

std::string Server::listen() {
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(settings_.address, ec);
    if (ec) return "bad address " + settings_.address + ": " + ec.message();
    const tcp::endpoint endpoint(address, settings_.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        return "cannot listen on " + settings_.address + ":" + std::to_string(settings_.port) +
               ": " + ec.message();
    waitForChildren();
    waitForStop();
    accept();
    return {};
}

uint16_t Server::port() const { return acceptor_.local_endpoint().port(); }

void Server::log(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::cerr << stamp << ' ' << line << std::endl;
}

void Server::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
            log("accept: " + ec.message());
        } else {
            beast::error_code ignored;
            const std::string address = socket.remote_endpoint(ignored).address().to_string();
            if (std::optional<AddressSlot> slot = takeSlot(address)) {
                serveHttp(*this, std::move(socket), std::move(*slot));
            } else {
                log("refused a connection from " + address + ": over " +
                    std::to_string(settings_.maxPerAddress) + " connections from one address");
                socket.close(ignored);
            }
        }
        accept();
    });
}

std::optional<AddressSlot> Server::takeSlot(const std::string& address) {
    size_t& open = perAddress_[address];
    if (stopping_ || open >= settings_.maxPerAddress) {
        if (open == 0) perAddress_.erase(address);
        return {};
    }
    ++open;
    return AddressSlot(*this, address, nextSlot_++);
}

void Server::releaseSlot(const std::string& address, uint64_t id) {
    closers_.erase(id);
    if (auto it = perAddress_.find(address); it != perAddress_.end() && --it->second == 0)
        perAddress_.erase(it);
}

void Server::setCloser(uint64_t id, std::function<void()> close) {
    closers_[id] = std::move(close);
}

bool Server::originAllowed(std::string_view origin, std::string_view host) const {
    if (origin.empty()) return false;
    for (const std::string& o : settings_.origins)
        if (origin == o) return true;
    // Behind a TLS proxy the browser is on https, whatever the proxy says to this server.
    const char* scheme = settings_.behindTls ? "https://" : "http://";
    return !host.empty() && origin == scheme + std::string(host);
}

std::string Server::refusal(const std::string& name) const {
    if (name.empty()) return "Please type your name or student number.";
    if (settings_.roster.empty()) return {};
    const std::optional<std::vector<std::string>> roster = readRoster(settings_.roster);
    if (!roster) return "The class list cannot be read; please tell the teacher.";
    for (const std::string& n : *roster)
        if (n == name) return {};
    return "This name is not on the class list.";
}

void Server::login(const std::shared_ptr<PageSocket>& page, std::string_view typed) {
    const std::string name = cleanName(typed);
    if (std::string why = refusal(name); !why.empty()) {
        log("refused login " + jsonString(forLog(typed)) + ": " + why);
        return page->finish(refusedMessage(why));
    }
    const std::string folder = folderNameFor(name);
    if (auto it = sessions_.find(folder); it != sessions_.end()) {
        if (it->second->name() != name)
            return page->finish(refusedMessage("This name cannot be used."));
        return it->second->attach(page);
    }
    if (stopping_) return page->finish(refusedMessage("The server is stopping."));
    if (sessions_.size() >= settings_.maxSessions)
        return page->finish(refusedMessage("The class is full; please try again later."));
    const std::filesystem::path dir = std::filesystem::absolute(settings_.dataDir) / folder;
    if (std::string error = prepareFolder(settings_.dataDir, name); !error.empty()) {
        log("login " + jsonString(name) + ": " + error);
        return page->finish(refusedMessage("Your folder cannot be used; please tell the teacher."));
    }
    std::string token = newToken();
    if (token.empty()) {
        log("login " + jsonString(name) + ": no random numbers from the kernel");
        return page->finish(refusedMessage("The server cannot start a session now."));
    }
    Child child = startChild(settings_.firstProgram, dir.string());
    if (child.pid < 0) {
        log("login " + jsonString(name) + ": " + child.error);
        return page->finish(refusedMessage("The server cannot start a session now."));
    }
    const std::string program =
        settings_.firstProgram.substr(settings_.firstProgram.find_last_of('/') + 1);
    const pid_t pid = child.pid;
    auto session = std::make_shared<Session>(*this, nextSession_++, name, folder, program, child,
                                             std::move(token));
    sessions_[folder] = session;
    byPid_[pid] = session;
    log("session start student=" + jsonString(name) + " folder=" + folder + " program=" + program +
        " pid=" + std::to_string(pid));
    session->start();
    session->attach(page);
}

void Server::resume(const std::shared_ptr<PageSocket>& page, std::string_view token) {
    for (auto& [folder, session] : sessions_)
        if (sameSecret(session->token(), token)) return session->attach(page);
    page->finish(refusedMessage("That session has ended."));
}

std::optional<std::string> Server::endSession(uint64_t id, const std::string& reason) {
    for (auto& [folder, session] : sessions_) {
        if (session->id() != id) continue;
        // Ending may finish the session at once, which changes the map.
        const std::shared_ptr<Session> held = session;
        held->end(reason);
        return held->name();
    }
    return {};
}

void Server::waitForChildren() {
    children_.async_wait([this](beast::error_code ec, int) {
        if (ec) return;
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            if (auto it = byPid_.find(pid); it != byPid_.end()) {
                std::shared_ptr<Session> session = it->second;
                byPid_.erase(it);
                session->reaped(status);
            }
        }
        // After the last program of a stopping server nothing is left to wait for.
        if (!(stopping_ && sessions_.empty())) waitForChildren();
    });
}

void Server::waitForStop() {
    stopSignals_.async_wait([this](beast::error_code ec, int) {
        if (!ec) stop();
    });
}

void Server::stop() {
    if (stopping_) return;
    stopping_ = true;
    log("stopping: ending " + std::to_string(sessions_.size()) + " sessions");
    beast::error_code ignored;
    acceptor_.close(ignored);
    stopSignals_.cancel(ignored);
    if (sessions_.empty()) return finishStop();
    // Ending may finish a session at once, which changes the map.
    std::vector<std::shared_ptr<Session>> running;
    for (auto& [folder, session] : sessions_) running.push_back(session);
    for (auto& session : running) session->end("the server stopped");
}

void Server::sessionEnded(const Session& session) {
    // The session's handlers still hold it; it goes when the last of them has run.
    sessions_.erase(session.folder());
    byPid_.erase(session.pid());
    if (stopping_ && sessions_.empty()) finishStop();
}

// Every program has been reaped: the connections go, and with them the loop's last work.
void Server::finishStop() {
    beast::error_code ignored;
    children_.cancel(ignored);
    std::map<uint64_t, std::function<void()>> closers = std::move(closers_);
    closers_.clear();
    for (auto& [id, close] : closers) close();
    log("stopped");
}

}  // namespace npserver
