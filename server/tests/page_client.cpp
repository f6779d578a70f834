// The tests' WebSocket client: one read always pending once connected, messages collected
// in an inbox, and every wait a bounded run of the loop.
#include "page_client.h"

namespace pagetest {

bool runUntil(net::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    io.restart();
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        io.run_one_for(deadline - now);
    }
    return true;
}

int PageClient::connect(const std::string& origin, const std::string& path) {
    bool finished = false;
    int status = 0;
    websocket::response_type res;
    auto& socket = beast::get_lowest_layer(ws_);
    socket.expires_after(kWait);
    socket.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port_), [&](beast::error_code ec) {
            if (ec) {
                finished = true;
                return;
            }
            ws_.set_option(websocket::stream_base::decorator(
                [origin, forwarded = forwardedFor_](websocket::request_type& req) {
                    if (!origin.empty()) req.set(http::field::origin, origin);
                    if (!forwarded.empty()) req.set("X-Forwarded-For", forwarded);
                }));
            ws_.async_handshake(res, host_.empty() ? "127.0.0.1:" + std::to_string(port_) : host_,
                                path, [&](beast::error_code ec2) {
                                    if (!ec2 || ec2 == websocket::error::upgrade_declined)
                                        status = static_cast<int>(res.result_int());
                                    finished = true;
                                });
        });
    if (!runUntil(io_, [&] { return finished; })) return 0;
    if (status == 101) {
        socket.expires_never();
        readNext();
    } else {
        closed_ = true;
    }
    return status;
}

void PageClient::readNext() {
    ws_.async_read(buffer_, [this](beast::error_code ec, size_t) {
        if (ec) {
            closed_ = true;
            return;
        }
        inbox_.push_back(beast::buffers_to_string(buffer_.data()));
        buffer_.consume(buffer_.size());
        readNext();
    });
}

void PageClient::send(const std::string& text, bool binary) {
    bool finished = false;
    ws_.binary(binary);
    ws_.async_write(net::buffer(text), [&](beast::error_code, size_t) { finished = true; });
    runUntil(io_, [&] { return finished; });
}

std::optional<std::string> PageClient::receive(std::chrono::milliseconds limit) {
    runUntil(
        io_, [&] { return !inbox_.empty() || closed_; }, limit);
    if (inbox_.empty()) return {};
    std::string m = std::move(inbox_.front());
    inbox_.pop_front();
    return m;
}

std::optional<std::string> PageClient::receiveWith(const std::string& part,
                                                   std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) return {};
        std::optional<std::string> m = receive(left);
        if (!m) return {};
        if (m->find(part) != std::string::npos) return m;
    }
}

bool PageClient::awaitClose(std::chrono::milliseconds limit) {
    return runUntil(
        io_, [&] { return closed_; }, limit);
}

void PageClient::drop() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    runUntil(
        io_, [&] { return closed_; }, 2s);
}

void PageClient::close() {
    bool finished = false;
    ws_.async_close(websocket::close_code::going_away, [&](beast::error_code) { finished = true; });
    runUntil(io_, [&] { return finished && closed_; });
}

HttpAnswer httpRequest(net::io_context& io, uint16_t port, http::verb verb,
                       const std::string& target) {
    return httpExchange(io, port, http::request<http::string_body>(verb, target, 11));
}

HttpAnswer httpExchange(net::io_context& io, uint16_t port, http::request<http::string_body> req) {
    beast::tcp_stream stream(io);
    stream.expires_after(kWait);
    const http::verb verb = req.method();
    if (req[http::field::host].empty())
        req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.prepare_payload();
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    bool finished = false;
    HttpAnswer answer;
    stream.async_connect(
        tcp::endpoint(net::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
            if (ec) {
                finished = true;
                return;
            }
            http::async_write(stream, req, [&](beast::error_code ec2, size_t) {
                if (ec2) {
                    finished = true;
                    return;
                }
                auto parser = std::make_shared<http::response_parser<http::string_body>>();
                parser->skip(verb == http::verb::head);
                http::async_read(stream, buffer, *parser,
                                 [&, parser](beast::error_code ec3, size_t) {
                                     if (!ec3) {
                                         res = parser->release();
                                         answer.status = static_cast<int>(res.result_int());
                                     }
                                     finished = true;
                                 });
            });
        });
    runUntil(io, [&] { return finished; });
    answer.contentType = std::string(res[http::field::content_type]);
    answer.csp = std::string(res["Content-Security-Policy"]);
    answer.body = res.body();
    answer.whole = std::move(res);
    return answer;
}

}  // namespace pagetest
