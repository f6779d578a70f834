// The server's loop: accepting connections, logging in and resuming, reaping the programs,
// and stopping cleanly on SIGINT or SIGTERM.
#include "server.h"

#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iostream>

#include "display_type.h"
#include "host_names.h"
#include "instructor.h"
#include "kept_sessions.h"
#include "lti_side.h"
#include "page_socket.h"
#include "session.h"
#include "students.h"

namespace npserver {

namespace {

// Accept fails when the descriptors are used up; it is tried again after a pause that grows
// from the first to the longest while it keeps failing.
constexpr std::chrono::milliseconds kFirstAcceptPause{100};
constexpr std::chrono::milliseconds kLongestAcceptPause{1000};
constexpr auto kRepeatInterval = std::chrono::seconds(1);
// What a running session holds: its program's input, output and error pipes. Its tab's
// connection is one of the connections.
constexpr rlim_t kDescriptorsPerSession = 3;
// Kept for the server itself: the standard descriptors, the listening socket and the loop's
// own (epoll, its wake-up, timers, the signal pipe), and the short uses: the six pipe ends
// of a program being started, a page file or an instructor's file being read, the machine's
// addresses being read, and the 503 answers in flight (16 at most).
constexpr rlim_t kDescriptorsKept = 64;

// The line that counts one second's repeats of a kind.
std::string repeatsLine(const std::string& kind, uint64_t more, const std::string& last) {
    return std::to_string(more) + " more " + kind + " in the last second; the last: " + last;
}

}  // namespace

std::string addressText(const net::ip::address& address) {
    if (address.is_v4()) return address.to_string();
    const net::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, v6).to_string();
    return "[" + v6.to_string() + "]";
}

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

bool AddressSlot::moveTo(const std::string& address) {
    if (!server_ || address == address_) return true;
    if (!server_->moveSlot(address_, address)) return false;
    address_ = address;
    return true;
}

Server::Server(net::io_context& io, Settings settings)
    : io_(io),
      settings_(std::move(settings)),
      acceptor_(io),
      children_(io, SIGCHLD),
      stopSignals_(io, SIGINT, SIGTERM),
      acceptTimer_(io),
      instructor_(std::make_unique<Instructor>(*this)),
      codes_(settings_.dataDir),
      wrongCodes_(settings_.codeTriesPerMinute, std::chrono::minutes(1)),
      sessionStarts_(settings_.sessionsPerAddressPerMinute, std::chrono::minutes(1)),
      pending_(io, settings_.dataDir, kPendingFilingPeriod,
               [this](const std::string& line) { log(line); }) {
    // The folders made before names were compared by their keys are found by their owner
    // files' names, and those names are the open class's names.
    students_.read(settings_.dataDir);
    for (const auto& [key, folders] : students_.all())
        for (const StudentFolder& f : folders) openNames_.add(f.name);
    if (std::string error = codes_.load(); !error.empty()) log(error);
}

Server::~Server() = default;

std::string Server::startLti() {
    std::string error;
    lti_ = LtiSide::open(*this, error);
    return error;
}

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
        return "cannot listen on " + addressText(address) + ":" + std::to_string(settings_.port) +
               ": " + ec.message();
    limitConnections();
    readServerNames();
    waitForChildren();
    waitForStop();
    restoreSessions();
    pending_.start();
    accept();
    return {};
}

uint16_t Server::port() const { return acceptor_.local_endpoint().port(); }

void Server::log(const std::string& line) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::string shown;
    shown.reserve(line.size());
    for (char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b != 0x7F) {
            shown += c;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", b);
        shown += hex;
    }
    std::cerr << stamp << ' ' << shown << '\n';
}

void Server::logOften(const std::string& kind, const std::string& line) {
    // The kinds are a few fixed phrases, so the map stays small.
    Repeats& r = repeats_.try_emplace(kind, io_, kind).first->second;
    if (r.open) {
        ++r.more;
        r.last = line;
        return;
    }
    log(line);
    r.open = true;
    waitForRepeats(r);
}

// At the end of each second the kind's repeats are counted in one line; a second without
// any closes the window, and the next line of the kind is logged at once again.
void Server::waitForRepeats(Repeats& r) {
    r.timer.expires_after(kRepeatInterval);
    r.timer.async_wait([this, &r](beast::error_code ec) {
        if (ec) return;
        if (r.more == 0) {
            r.open = false;
            return;
        }
        log(repeatsLine(r.kind, r.more, r.last));
        r.more = 0;
        r.last.clear();
        waitForRepeats(r);
    });
}

// Connections past the limit are answered 503, so that the descriptors never run out:
// by default what the limit leaves after the sessions' pipes and the server's own needs. The
// soft descriptor limit is raised to the hard one first, as a server that holds a class needs.
// A limit too low for max-sessions is shared: as many sessions as fit, each with its pipes and
// one connection for its tab, so that a classroom still gets in.
void Server::limitConnections() {
    if (settings_.maxConnections > 0) {
        maxConnections_ = settings_.maxConnections;
        return log("connections: at most " + std::to_string(maxConnections_) + " in all");
    }
    rlimit limit{};
    rlim_t descriptors = 1024;
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        if (limit.rlim_cur < limit.rlim_max) {
            rlimit raised{limit.rlim_max, limit.rlim_max};
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
        }
        descriptors = limit.rlim_cur;
    }
    descriptors = std::min<rlim_t>(descriptors, 1000000);
    const rlim_t needed = kDescriptorsKept + kDescriptorsPerSession * settings_.maxSessions;
    if (descriptors >= needed + settings_.maxSessions) {
        maxConnections_ = static_cast<size_t>(descriptors - needed);
        return log("connections: at most " + std::to_string(maxConnections_) +
                   " in all (descriptor limit " + std::to_string(descriptors) + ", " +
                   std::to_string(kDescriptorsPerSession) + " for each of max-sessions " +
                   std::to_string(settings_.maxSessions) + ", " + std::to_string(kDescriptorsKept) +
                   " for the server itself)");
    }
    const rlim_t left = descriptors > kDescriptorsKept ? descriptors - kDescriptorsKept : 0;
    const rlim_t sessions = left / (kDescriptorsPerSession + 1);
    maxConnections_ =
        std::max<size_t>(1, static_cast<size_t>(left - kDescriptorsPerSession * sessions));
    log("connections: at most " + std::to_string(maxConnections_) + " in all (descriptor limit " +
        std::to_string(descriptors) + ": " + std::to_string(sessions) + " sessions with " +
        std::to_string(kDescriptorsPerSession) + " each and a tab, " +
        std::to_string(kDescriptorsKept) + " for the server itself)");
    log("the descriptor limit " + std::to_string(descriptors) + " is too low for max-sessions " +
        std::to_string(settings_.maxSessions) +
        ": raise it (ulimit -n, LimitNOFILE=) or lower max-sessions");
}

void Server::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) return acceptLater(ec);
        acceptPause_ = std::chrono::milliseconds(0);
        welcome(std::move(socket));
        accept();
    });
}

// Out of descriptors (EMFILE, ENFILE) or memory: the connection stays in the listen queue, and
// accepting it again at once would only fail again, as fast as the loop runs.
void Server::acceptLater(const beast::error_code& ec) {
    acceptPause_ = std::clamp(acceptPause_ * 2, kFirstAcceptPause, kLongestAcceptPause);
    logOften("accept failures", "accept: " + ec.message() + "; not accepting for " +
                                    std::to_string(acceptPause_.count()) + " ms");
    acceptTimer_.expires_after(acceptPause_);
    acceptTimer_.async_wait([this](beast::error_code e) {
        if (!e && acceptor_.is_open()) accept();
    });
}

void Server::welcome(tcp::socket socket) {
    beast::error_code ignored;
    const std::string address = addressText(socket.remote_endpoint(ignored).address());
    if (connections_ >= maxConnections_) {
        logOften("connections over the limit in all",
                 "refused a connection from " + address + ": over " +
                     std::to_string(maxConnections_) + " connections in all");
        return refuseBusy(std::move(socket));
    }
    // Behind the TLS proxy every connection comes from the proxy: the client's own address,
    // read from the request, is the one counted.
    if (std::optional<AddressSlot> slot = takeSlot(address, !settings_.behindTls)) {
        serveHttp(*this, std::move(socket), std::move(*slot));
    } else {
        logOften("connections over the limit of one address",
                 "refused a connection from " + address + ": over " +
                     std::to_string(settings_.maxPerAddress) + " connections from one address");
        socket.close(ignored);
    }
}

std::optional<AddressSlot> Server::takeSlot(const std::string& address, bool limited) {
    size_t& open = perAddress_[address];
    if (stopping_ || (limited && open >= settings_.maxPerAddress)) {
        if (open == 0) perAddress_.erase(address);
        return {};
    }
    ++open;
    ++connections_;
    return AddressSlot(*this, address, nextSlot_++);
}

void Server::releaseSlot(const std::string& address, uint64_t id) {
    closers_.erase(id);
    --connections_;
    if (auto it = perAddress_.find(address); it != perAddress_.end() && --it->second == 0)
        perAddress_.erase(it);
}

bool Server::moveSlot(const std::string& from, const std::string& to) {
    size_t& open = perAddress_[to];
    if (open >= settings_.maxPerAddress) {
        if (open == 0) perAddress_.erase(to);
        return false;
    }
    ++open;
    if (auto it = perAddress_.find(from); it != perAddress_.end() && --it->second == 0)
        perAddress_.erase(it);
    return true;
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

bool Server::hostAllowed(std::string_view host) {
    const std::optional<HostName> named = readHost(host, settings_.behindTls ? 443 : 80);
    if (!named) return false;
    const std::string key = named->name + ":" + std::to_string(named->port);
    const auto known = [&] {
        return std::find(serverNames_.begin(), serverNames_.end(), key) != serverNames_.end();
    };
    if (known() || settings_.behindTls) return known();
    // The machine may have been given another address since they were read.
    if (std::chrono::steady_clock::now() - namesRead_ < kRepeatInterval) return false;
    readServerNames();
    return known();
}

// A name given without a port is the server's own port, or behind the proxy https's; the
// machine's own names count only where the browser reaches this server itself.
void Server::readServerNames() {
    namesRead_ = std::chrono::steady_clock::now();
    const uint16_t own = settings_.behindTls ? 443 : port();
    serverNames_.clear();
    for (const std::string& given : settings_.serverNames)
        if (const std::optional<HostName> n = readServerName(given, own))
            serverNames_.push_back(n->name + ":" + std::to_string(n->port));
    if (settings_.behindTls) return;
    MachineNames machine = readMachineNames();
    beast::error_code ec;
    const net::ip::address listening = net::ip::make_address(settings_.address, ec);
    if (!ec && !listening.is_unspecified()) machine.names.push_back(addressText(listening));
    for (const std::string& name : machine.names)
        serverNames_.push_back(name + ":" + std::to_string(own));
    if (machine.error != namesError_) {
        namesError_ = machine.error;
        if (!namesError_.empty())
            log(namesError_ + "; a WebSocket is taken only for localhost, the host name and " +
                "the server-name settings");
    }
}

Server::SignInMode Server::signInMode() const {
    if (settings_.roster.empty()) return SignInMode::Open;
    return codes_.empty() ? SignInMode::ClassList : SignInMode::Codes;
}

// Why a typed name is not let in, or empty; shown is then the name as the class knows it: the
// class list's spelling, or the name as typed in NFC with its blanks collapsed.
std::string Server::refusal(const std::string& name, std::string& shown) const {
    if (name.empty()) return "Please type your name or student number.";
    if (hasInvisibleCharacter(name)) return kInvisibleNameText;
    shown = shownName(name);
    const std::string key = nameKey(shown);
    if (settings_.roster.empty()) {
        if (students_.find(key)) return {};
        return openNames_.refusal(shown);
    }
    if (!codes_.empty())
        return "This class signs in with class codes; please type the code on your slip.";
    const std::optional<std::vector<std::string>> roster = readRoster(settings_.roster);
    if (!roster) return "The class list cannot be read; please tell the teacher.";
    for (const std::string& n : *roster)
        if (nameKey(n) == key) {
            shown = shownName(n);
            return {};
        }
    return "This name is not on the class list.";
}

void Server::login(const std::shared_ptr<PageSocket>& page, std::string_view typed) {
    // With codes no name signs in, so a code typed where the page asks for a name is a code.
    if (signInMode() == SignInMode::Codes && !normaliseCode(typed).empty())
        return code(page, typed);
    std::string shown;
    if (std::string why = refusal(cleanName(typed), shown); !why.empty()) {
        logOften("refused logins", "refused login " + jsonString(forLog(typed)) + ": " + why);
        return page->finish(refusedMessage(why));
    }
    startOrJoin(page, shown, By::Name);
}

void Server::code(const std::shared_ptr<PageSocket>& page, std::string_view typed) {
    if (signInMode() != SignInMode::Codes)
        return page->finish(
            refusedMessage("This class does not sign in with codes; please type your name."));
    const std::string& address = page->address();
    const auto now = std::chrono::steady_clock::now();
    if (wrongCodes_.full(address, now)) {
        logOften("class codes refused for too many wrong ones",
                 "refused a class code from " + address + ": over " +
                     std::to_string(settings_.codeTriesPerMinute) + " wrong codes in a minute");
        return page->finish(refusedMessage(
            "Too many wrong codes came from your address; please wait a minute and try again."));
    }
    const std::optional<std::string> name = codes_.find(typed);
    if (!name) {
        wrongCodes_.add(address, now);
        logOften("wrong class codes", "wrong class code from " + address);
        return page->finish(refusedMessage(
            "This code is not right, or it was replaced; please check your slip or ask your "
            "teacher."));
    }
    startOrJoin(page, shownName(*name), By::Code);
}

void Server::ticket(const std::shared_ptr<PageSocket>& page, std::string_view value) {
    std::optional<LaunchedStudent> student = lti_ ? lti_->takeTicket(value) : std::nullopt;
    if (!student) {
        logOften("refused tickets",
                 "refused a ticket from " + page->address() + ": unknown, used or expired");
        return page->finish(refusedMessage(
            "This sign-in link has expired; please open the exercise again from your course."));
    }
    // The launch is the student's own credential: a running session of theirs is theirs.
    if (auto it = sessions_.find(student->folder); it != sessions_.end())
        return it->second->attach(page);
    if (stopping_) return page->finish(refusedMessage("The server is stopping."));
    if (sessions_.size() >= settings_.maxSessions) {
        logOften("logins to a full class", "refused launch of " + jsonString(student->name) +
                                               ": the class is full (max-sessions " +
                                               std::to_string(settings_.maxSessions) + ")");
        return page->finish(refusedMessage("The class is full; please try again later."));
    }
    const std::string name = student->name, folder = student->folder, program = student->program;
    startSession(page, name, folder, program, std::move(student));
}

// A running or detached session is reached by its token or the student's own credential,
// never by a name alone: the tab that shows it is left as it is.
void Server::startOrJoin(const std::shared_ptr<PageSocket>& page, const std::string& name, By by) {
    const std::string key = nameKey(name);
    const StudentFolder* known = students_.find(key);
    const std::string folder = known ? known->folder : folderNameFor(name);
    const std::string recorded = known ? known->name : name;
    if (auto it = sessions_.find(folder); it != sessions_.end()) {
        if (nameKey(it->second->name()) != key)
            return page->finish(refusedMessage("This name cannot be used."));
        if (by == By::Name) {
            logOften("logins to a running session",
                     "refused login " + jsonString(name) + ": the session runs");
            return page->finish(refusedMessage(
                "This name is in use in another tab. Use that tab, or ask your teacher."));
        }
        return it->second->attach(page);
    }
    if (stopping_) return page->finish(refusedMessage("The server is stopping."));
    if (sessions_.size() >= settings_.maxSessions) {
        logOften("logins to a full class", "refused login " + jsonString(name) +
                                               ": the class is full (max-sessions " +
                                               std::to_string(settings_.maxSessions) + ")");
        return page->finish(refusedMessage("The class is full; please try again later."));
    }
    // In an open class anyone may start a session under any new name: one address may start
    // only so many a minute, so that no burst fills the class.
    const std::string& address = page->address();
    const auto now = std::chrono::steady_clock::now();
    const bool open = signInMode() == SignInMode::Open;
    if (open && sessionStarts_.full(address, now)) {
        logOften("sessions over the limit of one address",
                 "refused login " + jsonString(name) + " from " + address + ": over " +
                     std::to_string(settings_.sessionsPerAddressPerMinute) +
                     " new sessions in a minute");
        return page->finish(refusedMessage(
            "Too many sessions were started from your address just now; please try again in a "
            "minute."));
    }
    if (std::string error = prepareFolder(settings_.dataDir, folder, recorded); !error.empty()) {
        log("login " + jsonString(name) + ": " + error);
        return page->finish(refusedMessage("Your folder cannot be used; please tell the teacher."));
    }
    if (!known) {
        students_.add(key, {folder, recorded});
        openNames_.add(recorded);
    }
    if (startSession(page, recorded, folder, settings_.firstProgram, std::nullopt) && open)
        sessionStarts_.add(address, now);
}

bool Server::startSession(const std::shared_ptr<PageSocket>& page, const std::string& name,
                          const std::string& folder, const std::string& programPath,
                          std::optional<LaunchedStudent> launched) {
    const std::filesystem::path dir = std::filesystem::absolute(settings_.dataDir) / folder;
    std::string token = newToken();
    if (token.empty()) {
        log("login " + jsonString(name) + ": no random numbers from the kernel");
        page->finish(refusedMessage("The server cannot start a session now."));
        return false;
    }
    pending_.fileFolder(dir);
    // A run that left NP-DATA empty (an interrupted conlab) gets back the display type kept.
    if (std::string error = restoreDisplayType(dir); !error.empty())
        log("session " + folder + ": " + error);
    Child child = startChild(programPath, dir.string(), {false, settings_.journalLimit});
    if (child.pid < 0) {
        log("login " + jsonString(name) + ": " + child.error);
        page->finish(refusedMessage("The server cannot start a session now."));
        return false;
    }
    const std::string program = programPath.substr(programPath.find_last_of('/') + 1);
    const pid_t pid = child.pid;
    auto session = std::make_shared<Session>(*this, nextSession_++, name, folder, program, child,
                                             std::move(token));
    session->setFirstProgram(programPath);
    if (launched) session->setLaunched(std::move(*launched));
    sessions_[folder] = session;
    byPid_[pid] = session;
    log("session start student=" + jsonString(name) + " folder=" + folder + " program=" + program +
        " pid=" + std::to_string(pid));
    session->start();
    session->attach(page);
    return true;
}

void Server::resume(const std::shared_ptr<PageSocket>& page, std::string_view token) {
    // Sessions keep their tokens' hashes, which a restarted server reads back.
    const std::string hash = tokenHash(token);
    for (auto& [folder, session] : sessions_)
        if (!hash.empty() && sameSecret(session->tokenHash(), hash))
            return session->attach(page, token);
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

// SIGTERM is the service's stop, and so a restart's or an upgrade's: the sessions outlive
// it. SIGINT (Ctrl-C of a server run by hand) ends them.
void Server::waitForStop() {
    stopSignals_.async_wait([this](beast::error_code ec, int signal) {
        if (ec) return;
        if (signal == SIGTERM) return stopForRestart();
        stop();
    });
}

// The stop's common part: no new connection, no timer of the server's own, no second stop;
// then each running session is stopped as asked (ending one may finish it at once, which
// changes the map, so they are taken from a copy).
void Server::stopWith(const std::string& what,
                      const std::function<void(const std::shared_ptr<Session>&)>& stopOne) {
    if (stopping_) return;
    stopping_ = true;
    log(what + " " + std::to_string(sessions_.size()) + " sessions");
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptTimer_.cancel();
    pending_.stop();
    stopSignals_.cancel(ignored);
    if (sessions_.empty()) return finishStop();
    std::vector<std::shared_ptr<Session>> running;
    running.reserve(sessions_.size());
    for (auto& [folder, session] : sessions_) running.push_back(session);
    for (auto& session : running) stopOne(session);
}

void Server::stopForRestart() {
    stopWith("stopping for a restart: keeping",
             [](const std::shared_ptr<Session>& s) { s->stopForRestart(); });
}

void Server::stop() {
    stopWith("stopping: ending",
             [](const std::shared_ptr<Session>& s) { s->end("the server stopped"); });
}

void Server::programReplaced(const std::shared_ptr<Session>& session, pid_t old) {
    byPid_.erase(old);
    byPid_[session->pid()] = session;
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
    for (auto& [kind, r] : repeats_) {
        r.timer.cancel();
        if (r.more > 0) log(repeatsLine(kind, r.more, r.last));
        r.more = 0;
        r.open = false;
    }
    log("stopped");
}

}  // namespace npserver
