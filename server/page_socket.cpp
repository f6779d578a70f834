// One tab's WebSocket. Messages are read piece by piece so that an oversized one can be
// dropped without holding it in memory and without closing the connection.
#include "page_socket.h"

#include <boost/beast/core/buffers_to_string.hpp>

#include "session.h"

namespace npserver {

namespace {

// Bytes queued for a page that does not read them; past this the page is dropped (the
// session stays, and a reconnecting page gets the whole screen anew).
constexpr size_t kMaxQueuedBytes = size_t{16} * 1024 * 1024;
// Beyond this a message ends the connection (Beast's own limit); below it, anything over
// the setting is read and thrown away.
constexpr size_t kHardMessageLimit = size_t{1024} * 1024;
constexpr auto kCloseWait = std::chrono::seconds(2);

}  // namespace

PageSocket::PageSocket(Server& server, tcp::socket&& socket, AddressSlot slot)
    : server_(server), ws_(std::move(socket)), slot_(std::move(slot)), closeTimer_(server.io()) {}

void PageSocket::start(const http::request<http::string_body>& request) {
    slot_.onStop([weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            if (self->closing_) {
                // Its last message is on its way; it gets a moment to arrive.
                self->closeTimer_.expires_after(kCloseWait);
                self->closeTimer_.async_wait([self](beast::error_code) { self->closeNow(); });
            } else {
                self->closeNow();
            }
        }
    });
    ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type& res) { res.set(http::field::server, "npsuite-server"); }));
    ws_.read_message_max(kHardMessageLimit);
    ws_.text(true);
    ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->gone();
        self->readSome();
    });
}

void PageSocket::readSome() {
    ws_.async_read_some(
        buffer_, server_.settings().maxMessage + 1,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
}

void PageSocket::onRead(beast::error_code ec) {
    if (ec) return gone();
    const size_t limit = server_.settings().maxMessage;
    if (buffer_.size() > limit) {
        oversized_ = true;
        buffer_.consume(buffer_.size());
    }
    if (ws_.is_message_done()) {
        if (oversized_) {
            server_.logOften("messages over the size limit", "dropped from " + slot_.address() +
                                                                 ": a message over " +
                                                                 std::to_string(limit) + " bytes");
        } else if (!ws_.got_text()) {
            server_.logOften("binary messages",
                             "dropped from " + slot_.address() + ": a binary message");
        } else if (!closing_) {
            const std::string message = beast::buffers_to_string(buffer_.data());
            handleMessage(message);
        }
        oversized_ = false;
        buffer_.consume(buffer_.size());
    }
    readSome();
}

void PageSocket::handleMessage(std::string_view message) {
    if (session_) {
        if (isProgramLine(message)) {
            session_->pageLine(message);
        } else {
            server_.logOften("messages that are not a key",
                             "dropped student=" + jsonString(session_->name()) +
                                 ": not a key: " + forLog(message));
        }
        return;
    }
    const PageRequest request = readPageRequest(message);
    auto self = shared_from_this();
    switch (request.kind) {
        case PageRequest::Kind::Login:
            return server_.login(self, request.value);
        case PageRequest::Kind::Resume:
            return server_.resume(self, request.value);
        case PageRequest::Kind::Code:
            return server_.code(self, request.value);
        case PageRequest::Kind::Ticket:
            return server_.ticket(self, request.value);
        case PageRequest::Kind::None:
            server_.logOften(
                "messages that are not a login",
                "dropped from " + slot_.address() + ": not a login: " + forLog(message));
            return;
    }
}

void PageSocket::send(std::string message) {
    if (closed_) return;
    queuedBytes_ += message.size();
    queue_.push_back(std::move(message));
    if (queuedBytes_ > kMaxQueuedBytes) {
        server_.log("page at " + slot_.address() + " does not keep up; closing it");
        return closeNow();
    }
    if (!writing_) writeNext();
}

void PageSocket::finish(std::string message) {
    if (closing_ || closed_) return;
    send(std::move(message));
    closing_ = true;
    // The session no longer reaches this tab, nor this tab the session.
    session_.reset();
    if (!writing_) writeNext();
}

void PageSocket::writeNext() {
    if (closed_) return;
    if (queue_.empty()) {
        writing_ = false;
        if (closing_) {
            writing_ = true;  // nothing may be written after the close frame
            closeTimer_.expires_after(kCloseWait);
            closeTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
                if (!ec) self->closeNow();
            });
            ws_.async_close(websocket::close_code::normal,
                            [self = shared_from_this()](beast::error_code) { self->closeNow(); });
        }
        return;
    }
    writing_ = true;
    ws_.async_write(net::buffer(queue_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (self->closed_) return;
                        self->queuedBytes_ -= self->queue_.front().size();
                        self->queue_.pop_front();
                        if (ec) return self->closeNow();
                        self->writeNext();
                    });
}

// Closes the connection at once; pending reads and writes end with an error.
void PageSocket::closeNow() {
    if (closed_) return;
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
    closeTimer_.cancel();
    gone();
}

void PageSocket::gone() {
    if (std::shared_ptr<Session> s = std::move(session_)) s->detach(this);
    if (closed_) return;
    closed_ = true;
    queue_.clear();
    queuedBytes_ = 0;
}

}  // namespace npserver
