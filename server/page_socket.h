// One tab's WebSocket to the class server, on Beast's WebSocket stream.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "server.h"

namespace npserver {

namespace http = beast::http;
namespace websocket = beast::websocket;

// One tab's WebSocket: a login or resume first, then the keys of one session both ways.
class PageSocket : public std::enable_shared_from_this<PageSocket> {
  public:
    PageSocket(Server& server, tcp::socket&& socket, AddressSlot slot);
    // Completes the WebSocket handshake of this upgrade request and starts reading.
    void start(const http::request<http::string_body>& request);
    // Queues one text message for the page.
    void send(std::string message);
    // Sends a last message, then closes; nothing the page sends afterwards is used.
    void finish(std::string message);
    // The session this tab shows from now on.
    void bind(std::shared_ptr<Session> session) { session_ = std::move(session); }
    // The client's address, as the per-address limits count it.
    const std::string& address() const { return slot_.address(); }

  private:
    void readSome();
    void onRead(beast::error_code ec);
    void handleMessage(std::string_view message);
    void writeNext();
    void closeNow();
    void gone();

    Server& server_;
    websocket::stream<beast::tcp_stream> ws_;
    AddressSlot slot_;
    net::steady_timer closeTimer_;
    beast::flat_buffer buffer_;
    bool oversized_ = false;
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool writing_ = false;
    bool closing_ = false;
    bool closed_ = false;
    std::shared_ptr<Session> session_;
};

}  // namespace npserver
