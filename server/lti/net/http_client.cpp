// The platform's endpoints over HTTP(S): one exchange object per request, a connection of
// its own, closed once the answer is read.
#include "lti/net/http_client.h"

// Asio's SSL code and Boost.URL, compiled once for the library (Asio's separate compilation).
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <cctype>
#include <memory>
#include <optional>

namespace npserver::lti {

namespace {

namespace net = boost::asio;
namespace ssl = net::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

// The header of an answer is kept far smaller than its body may be.
constexpr std::uint32_t kMaxHeaderBytes = 64 * 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Where a URL leads: the scheme, the host to resolve and to check the certificate against, the
// port, and what the request line and the Host field carry.
struct Target {
    bool tls = true;
    std::string host, port, hostField, path;
};

std::optional<Target> readUrl(const std::string& text, std::string& error) {
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) {
        error = "\"" + text + "\" is not a URL";
        return std::nullopt;
    }
    const boost::urls::url_view& url = *parsed;
    Target target;
    if (url.scheme_id() == boost::urls::scheme::https) {
        target.tls = true;
    } else if (url.scheme_id() == boost::urls::scheme::http) {
        target.tls = false;
    } else {
        error = "\"" + text + "\" is neither an https nor an http URL";
        return std::nullopt;
    }
    switch (url.host_type()) {
        case boost::urls::host_type::ipv4:
            target.host = url.host_ipv4_address().to_string();
            break;
        case boost::urls::host_type::ipv6:
            target.host = url.host_ipv6_address().to_string();
            break;
        case boost::urls::host_type::name:
            target.host = lower(url.host_name());
            break;
        default:
            target.host.clear();
    }
    if (target.host.empty() || url.has_userinfo()) {
        error = "\"" + text + "\" names no host this server can reach";
        return std::nullopt;
    }
    target.port = url.has_port() ? std::string(url.port()) : (target.tls ? "443" : "80");
    const bool digits = !target.port.empty() && target.port.size() <= 5 &&
                        std::all_of(target.port.begin(), target.port.end(),
                                    [](unsigned char c) { return std::isdigit(c); });
    if (!digits || std::stoul(target.port) == 0 || std::stoul(target.port) > 65535) {
        error = "\"" + text + "\" has no port this server can reach";
        return std::nullopt;
    }
    target.hostField = std::string(url.encoded_host_and_port());
    target.path = std::string(url.encoded_target());
    if (target.path.empty()) target.path = "/";
    return target;
}

std::string describe(const beast::error_code& ec) { return ec.message(); }

class Exchange : public std::enable_shared_from_this<Exchange> {
  public:
    Exchange(net::io_context& io, ssl::context& tls, Request request, Target target,
             std::function<void(Answer)> done)
        : io_(io),
          request_(std::move(request)),
          target_(std::move(target)),
          done_(std::move(done)),
          resolver_(io),
          stream_(io, tls),
          timer_(io) {}

    void start() {
        auto self = shared_from_this();
        timer_.expires_after(request_.timeout);
        timer_.async_wait([self](beast::error_code ec) {
            if (!ec) self->timeUp();
        });
        message_.method(request_.method);
        message_.target(target_.path);
        message_.version(11);
        message_.set(http::field::host, target_.hostField);
        message_.set(http::field::user_agent, "npsuite-server");
        message_.set(http::field::connection, "close");
        for (const auto& [name, value] : request_.headers) message_.set(name, value);
        message_.body() = request_.body;
        message_.prepare_payload();
        parser_.header_limit(kMaxHeaderBytes);
        parser_.body_limit(request_.maxAnswer);
        // An address needs no name look-up (which Asio runs off the loop, on a thread of its own).
        beast::error_code notAddress;
        const auto address = net::ip::make_address(target_.host, notAddress);
        if (!notAddress)
            return connect(
                {tcp::endpoint(address, static_cast<unsigned short>(std::stoul(target_.port)))});
        resolver_.async_resolve(
            target_.host, target_.port,
            [self](beast::error_code ec, const tcp::resolver::results_type& found) {
                self->resolved(ec, found);
            });
    }

    void fail(std::string error) {
        Answer answer;
        answer.error = std::move(error);
        finish(std::move(answer));
    }

  private:
    std::string where() const { return target_.host + ":" + target_.port; }

    void timeUp() {
        fail("no answer from " + where() + " within " + std::to_string(request_.timeout.count()) +
             " ms");
    }

    void resolved(beast::error_code ec, const tcp::resolver::results_type& found) {
        if (finished_) return;
        if (ec) return fail("the name " + target_.host + " could not be found: " + describe(ec));
        std::vector<tcp::endpoint> endpoints;
        for (const auto& entry : found) {
            // Plain http goes only to this machine, whatever a name resolves to.
            if (target_.tls || entry.endpoint().address().is_loopback())
                endpoints.push_back(entry.endpoint());
        }
        if (endpoints.empty()) return fail(target_.host + " is not a loopback address");
        connect(endpoints);
    }

    void connect(const std::vector<tcp::endpoint>& endpoints) {
        beast::get_lowest_layer(stream_).async_connect(
            endpoints, [self = shared_from_this()](beast::error_code error, const tcp::endpoint&) {
                self->connected(error);
            });
    }

    void connected(beast::error_code ec) {
        if (finished_) return;
        if (ec) return fail("could not connect to " + where() + ": " + describe(ec));
        if (!target_.tls) return send(beast::get_lowest_layer(stream_));
        beast::error_code notAddress;
        net::ip::make_address(target_.host, notAddress);
        if (notAddress) {
            // Server Name Indication, for a name (never for an address literal).
            SSL_ctrl(stream_.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                     TLSEXT_NAMETYPE_host_name, const_cast<char*>(target_.host.c_str()));
        }
        stream_.set_verify_callback([this, check = ssl::host_name_verification(target_.host)](
                                        bool preverified, ssl::verify_context& context) mutable {
            const bool ok = check(preverified, context);
            if (preverified && !ok) nameRefused_ = true;
            return ok;
        });
        stream_.async_handshake(
            ssl::stream_base::client,
            [self = shared_from_this()](beast::error_code error) { self->shookHands(error); });
    }

    void shookHands(beast::error_code ec) {
        if (finished_) return;
        if (ec) {
            const long verified = SSL_get_verify_result(stream_.native_handle());
            if (nameRefused_)
                return fail("the certificate of " + where() + " is not for " + target_.host);
            if (verified != X509_V_OK)
                return fail("the certificate of " + where() +
                            " was refused: " + X509_verify_cert_error_string(verified));
            return fail("the TLS handshake with " + where() + " failed: " + describe(ec));
        }
        send(stream_);
    }

    template <class Stream>
    void send(Stream& stream) {
        http::async_write(stream, message_,
                          [self = shared_from_this(), &stream](beast::error_code ec, std::size_t) {
                              if (self->finished_) return;
                              if (ec)
                                  return self->fail("the request to " + self->where() +
                                                    " could not be sent: " + describe(ec));
                              self->receive(stream);
                          });
    }

    template <class Stream>
    void receive(Stream& stream) {
        http::async_read(
            stream, buffer_, parser_,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->received(ec); });
    }

    void received(beast::error_code ec) {
        if (finished_) return;
        // A peer that closes without TLS's close_notify after a whole message lost nothing.
        if (ec == ssl::error::stream_truncated && parser_.is_done()) ec = {};
        if (ec == http::error::body_limit || ec == http::error::header_limit)
            return fail("the answer of " + where() + " is larger than " +
                        std::to_string(request_.maxAnswer) + " bytes");
        if (ec) return fail("the answer of " + where() + " could not be read: " + describe(ec));
        Answer answer;
        answer.status = static_cast<int>(parser_.get().result_int());
        answer.body = std::move(parser_.get().body());
        finish(std::move(answer));
    }

    void finish(Answer answer) {
        if (finished_) return;
        finished_ = true;
        timer_.cancel();
        resolver_.cancel();
        beast::get_lowest_layer(stream_).close();
        net::post(io_, [done = std::move(done_), answer = std::move(answer)]() mutable {
            done(std::move(answer));
        });
    }

    net::io_context& io_;
    Request request_;
    Target target_;
    std::function<void(Answer)> done_;
    tcp::resolver resolver_;
    ssl::stream<beast::tcp_stream> stream_;
    net::steady_timer timer_;
    http::request<http::string_body> message_;
    beast::flat_buffer buffer_;
    http::response_parser<http::string_body> parser_;
    bool finished_ = false;
    bool nameRefused_ = false;
};

}  // namespace

HttpClient::HttpClient(net::io_context& io, const std::string& caFile)
    : io_(io), tls_(ssl::context::tls_client) {
    SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    tls_.set_verify_mode(ssl::verify_peer);
    beast::error_code ec;
    if (caFile.empty()) {
        tls_.set_default_verify_paths(ec);
        if (ec) setupError_ = "the system's certificate authorities could not be read: ";
    } else {
        tls_.load_verify_file(caFile, ec);
        if (ec) setupError_ = "the CA file " + caFile + " could not be read: ";
    }
    if (ec) setupError_ += describe(ec);
}

void HttpClient::fetch(Request request, std::function<void(Answer)> done) {
    std::string error;
    std::optional<Target> target = readUrl(request.url, error);
    // The host as a URL writes it: an IPv6 address in brackets.
    const auto inUrl = [](const std::string& host) {
        return host.find(':') == std::string::npos ? host : "[" + host + "]";
    };
    if (target && !target->tls && !isLoopbackHost(inUrl(target->host)))
        error = request.url +
                " is refused: a platform is reached over https (plain http only "
                "on a loopback address)";
    else if (target && target->tls && !setupError_.empty())
        error = setupError_;
    auto exchange = std::make_shared<Exchange>(io_, tls_, std::move(request),
                                               target.value_or(Target{}), std::move(done));
    if (!error.empty()) return exchange->fail(std::move(error));
    exchange->start();
}

}  // namespace npserver::lti
