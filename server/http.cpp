// The HTTP side of a connection: the page's files from the web folder, the instructor's pages
// under /instructor, and the upgrade to a WebSocket for /socket after its Host and Origin have
// been checked; a request that cannot be read is answered 400 (431 for headers too large).
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <fstream>
#include <sstream>

#include "instructor.h"
#include "lti_side.h"
#include "messages.h"
#include "page_socket.h"

namespace npserver {

namespace {

constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr size_t kHeaderLimit = size_t{8} * 1024;
// The only bodies taken are the instructor's small forms and a platform's launch, whose
// signed token with its claims takes a few KiB.
constexpr size_t kBodyLimit = size_t{4} * 1024;
constexpr size_t kLaunchBodyLimit = size_t{64} * 1024;
// Longest address taken from X-Forwarded-For; an IPv6 address with a zone fits.
constexpr size_t kMaxForwardedAddress = 64;
// After a last answer the rest of what the client sent is read and thrown away before the
// close, for a close with unread data would reset the connection and could lose the answer.
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr size_t kLingerBytes = size_t{64} * 1024;
// 503 answers being written at once; past this a connection over the limit is just closed.
constexpr size_t kMaxBusyAnswers = 16;
size_t busyAnswers = 0;  // on the server's one loop

// Reads what the client still sends, up to a limit and for a short time, then lets the
// connection go with its owner.
template <class Owner>
void linger(const std::shared_ptr<Owner>& owner, beast::tcp_stream& stream, size_t drained = 0) {
    beast::error_code ignored;
    if (drained == 0) {
        stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream.expires_after(kLingerTime);
    }
    auto scratch = std::make_shared<std::string>(4096, '\0');
    stream.async_read_some(net::buffer(*scratch),
                           [owner, &stream, drained, scratch](beast::error_code ec, size_t n) {
                               if (!ec && drained + n < kLingerBytes)
                                   linger(owner, stream, drained + n);
                           });
}

// Whether a read failed on what the client sent, rather than on the connection itself.
bool isBadRequest(const beast::error_code& ec) {
    if (ec.category() != beast::http::make_error_code(http::error::bad_method).category())
        return false;
    return ec != http::error::end_of_stream && ec != http::error::partial_message &&
           ec != http::error::short_read && ec != http::error::stale_parser;
}

// An address from X-Forwarded-For as the server's own are written: IPv6 in brackets.
std::string bracketed(std::string_view address) {
    if (address.find(':') == std::string_view::npos || address.starts_with('['))
        return std::string(address);
    return "[" + std::string(address) + "]";
}

// The page's files are plain names in one folder: no subfolders, nothing hidden, so no
// request can name a file outside it.
std::string_view contentType(std::string_view name) {
    struct Kind {
        std::string_view ext, type;
    };
    static constexpr Kind kKinds[] = {{".html", "text/html; charset=utf-8"},
                                      {".css", "text/css; charset=utf-8"},
                                      {".js", "text/javascript; charset=utf-8"},
                                      {".svg", "image/svg+xml"},
                                      {".png", "image/png"},
                                      {".ico", "image/x-icon"}};
    for (const Kind& k : kKinds)
        if (name.ends_with(k.ext)) return k.type;
    return {};
}

// The file a request path names, or empty when it names none the page could have.
std::string fileFor(std::string_view target) {
    target = target.substr(0, target.find('?'));
    if (target == "/") return "index.html";
    if (target.size() < 2 || target[0] != '/') return {};
    const std::string_view name = target.substr(1);
    const size_t dot = name.find('.');
    if (dot == 0 || dot == std::string_view::npos ||
        name.find('.', dot + 1) != std::string_view::npos)
        return {};
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.'))
            return {};
    if (contentType(name).empty()) return {};
    return std::string(name);
}

// The client's address: the connection's own, or behind a TLS proxy the last address of
// X-Forwarded-For, the one the proxy itself saw.
std::string clientAddress(const http::request<http::string_body>& req, const std::string& peer,
                          bool behindProxy) {
    if (!behindProxy) return peer;
    std::string_view forwarded = req["X-Forwarded-For"];
    forwarded = forwarded.substr(forwarded.find_last_of(',') + 1);
    while (!forwarded.empty() && forwarded.front() == ' ') forwarded.remove_prefix(1);
    while (!forwarded.empty() && forwarded.back() == ' ') forwarded.remove_suffix(1);
    if (forwarded.empty() || forwarded.size() > kMaxForwardedAddress) return peer;
    for (char c : forwarded)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
              c == '.' || c == ':' || c == '%' || c == '[' || c == ']'))
            return peer;
    return bracketed(forwarded);
}

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
  public:
    HttpConnection(Server& server, tcp::socket&& socket, AddressSlot slot)
        : server_(server), stream_(std::move(socket)), slot_(std::move(slot)) {}

    void start() {
        slot_.onStop([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->stream_.close();
        });
        read();
    }

  private:
    void read() {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        stream_.expires_after(kReadTimeout);
        http::async_read_header(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    // A launch's form may be larger than the instructor's; the limit is set before the body
    // is read.
    void onHeader(beast::error_code ec) {
        if (ec) return onRead(ec);
        if (LtiSide::owns(parser_->get().target())) parser_->body_limit(kLaunchBodyLimit);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code e, size_t) { self->onRead(e); });
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::body_limit) return replyUnread(http::status::payload_too_large);
        if (ec == http::error::header_limit)
            return replyUnread(http::status::request_header_fields_too_large);
        if (isBadRequest(ec)) {
            server_.logOften("bad requests",
                             "bad request from " + slot_.address() + ": " + ec.message());
            return replyUnread(http::status::bad_request);
        }
        if (ec) return linger(shared_from_this(), stream_);
        http::request<http::string_body> req = parser_->release();
        // Behind the TLS proxy the connection is counted as its client's from its request on.
        if (server_.settings().behindTls &&
            !slot_.moveTo(clientAddress(req, slot_.address(), true))) {
            server_.logOften("connections over the limit of one address",
                             "refused a request from " + clientAddress(req, slot_.address(), true) +
                                 ": over " + std::to_string(server_.settings().maxPerAddress) +
                                 " connections from one address");
            return replyUnread(http::status::service_unavailable);
        }
        if (websocket::is_upgrade(req)) return upgrade(req);
        respond(req);
    }

    // The answer to a request that was not read whole: its status, then the close.
    void replyUnread(http::status status) {
        http::request<http::string_body> req;
        req.version(11);
        reply(req, status, std::string(http::obsolete_reason(status)) + "\n", true);
    }

    void upgrade(const http::request<http::string_body>& req) {
        if (req.target() != "/socket")
            return reply(req, http::status::not_found, "Not found\n", true);
        // A page reached through DNS rebinding names a host of its own here, and its Origin
        // then matches it.
        const std::string_view host = req[http::field::host];
        if (!server_.hostAllowed(host)) {
            server_.logOften("WebSockets for another host", "refused a WebSocket from " +
                                                                slot_.address() + " for host " +
                                                                jsonString(forLog(host)));
            return reply(req, http::status::forbidden, "Forbidden\n", true);
        }
        const std::string_view origin = req[http::field::origin];
        if (!server_.originAllowed(origin, host)) {
            server_.logOften("WebSockets from another origin",
                             "refused a WebSocket from " + slot_.address() + " with origin " +
                                 jsonString(forLog(origin)));
            return reply(req, http::status::forbidden, "Forbidden\n", true);
        }
        stream_.expires_never();
        std::make_shared<PageSocket>(server_, stream_.release_socket(), std::move(slot_))
            ->start(req);
    }

    void respond(const http::request<http::string_body>& req) {
        if (LtiSide* lti = server_.lti(); lti && LtiSide::owns(req.target())) {
            const std::string address =
                clientAddress(req, slot_.address(), server_.settings().behindTls);
            // The answer may come later, once the platform's key set has been fetched.
            auto held = std::make_shared<http::request<http::string_body>>(req);
            return lti->handle(
                *held, address, [self = shared_from_this(), held](LtiSide::Response res) {
                    self->send(*held,
                               std::make_shared<http::response<http::string_body>>(std::move(res)),
                               false);
                });
        }
        if (Instructor::owns(req.target())) {
            const std::string address =
                clientAddress(req, slot_.address(), server_.settings().behindTls);
            return send(req,
                        std::make_shared<http::response<http::string_body>>(
                            server_.instructor().handle(req, address)),
                        false);
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return reply(req, http::status::method_not_allowed, "Method not allowed\n", false);
        const std::string name = fileFor(req.target());
        if (name.empty()) return reply(req, http::status::not_found, "Not found\n", false);
        std::ifstream in(std::filesystem::path(server_.settings().webDir) / name, std::ios::binary);
        if (!in.is_open()) return reply(req, http::status::not_found, "Not found\n", false);
        std::ostringstream body;
        body << in.rdbuf();
        auto res =
            std::make_shared<http::response<http::string_body>>(http::status::ok, req.version());
        res->set(http::field::content_type, contentType(name));
        res->set(http::field::cache_control, "no-cache");
        res->body() = body.str();
        send(req, res, false);
    }

    void reply(const http::request<http::string_body>& req, http::status status, std::string text,
               bool close) {
        auto res = std::make_shared<http::response<http::string_body>>(status, req.version());
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = std::move(text);
        send(req, res, close);
    }

    void send(const http::request<http::string_body>& req,
              const std::shared_ptr<http::response<http::string_body>>& res, bool close) {
        res->set(http::field::server, "npsuite-server");
        res->set("X-Content-Type-Options", "nosniff");
        if (res->find("Referrer-Policy") == res->end()) res->set("Referrer-Policy", "no-referrer");
        // Nothing but the server's own files and its own WebSocket; no framing by other pages.
        // The instructor's pages set their own, which lets their forms post to the server.
        if (res->find("Content-Security-Policy") == res->end())
            res->set("Content-Security-Policy",
                     "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                     "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
                     "form-action 'none'");
        res->keep_alive(!close && req.keep_alive());
        res->prepare_payload();
        if (req.method() == http::verb::head) res->body().clear();
        http::async_write(stream_, *res,
                          [self = shared_from_this(), res](beast::error_code ec, size_t) {
                              if (ec || !res->keep_alive()) return linger(self, self->stream_);
                              self->read();
                          });
    }

    Server& server_;
    beast::tcp_stream stream_;
    AddressSlot slot_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void serveHttp(Server& server, tcp::socket&& socket, AddressSlot slot) {
    std::make_shared<HttpConnection>(server, std::move(socket), std::move(slot))->start();
}

namespace {

// A connection over the server's limit: told so at once, before its request is read.
struct BusyAnswer : std::enable_shared_from_this<BusyAnswer> {
    explicit BusyAnswer(tcp::socket&& socket) : stream(std::move(socket)) { ++busyAnswers; }
    ~BusyAnswer() { --busyAnswers; }
    void start() {
        static constexpr std::string_view kAnswer =
            "HTTP/1.1 503 Service Unavailable\r\n"
            "Server: npsuite-server\r\n"
            "Content-Type: text/plain; charset=utf-8\r\n"
            "Content-Length: 50\r\n"
            "Retry-After: 10\r\n"
            "Connection: close\r\n"
            "\r\n"
            "The server is busy; please try again in a moment.\n";
        stream.expires_after(kLingerTime);
        net::async_write(stream, net::buffer(kAnswer.data(), kAnswer.size()),
                         [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (!ec) linger(self, self->stream);
                         });
    }
    beast::tcp_stream stream;
};

}  // namespace

void refuseBusy(tcp::socket&& socket) {
    if (busyAnswers >= kMaxBusyAnswers) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    std::make_shared<BusyAnswer>(std::move(socket))->start();
}

}  // namespace npserver
