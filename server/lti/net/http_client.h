// HTTP(S) requests from the class server to a learning platform (its key set, token and
// scores endpoints), on the server's one event loop: Beast over Asio's SSL stream, TLS 1.2 or
// later with the certificate and the host name checked, one deadline for the whole request and
// a bounded answer. Plain http is taken only for a loopback host, where tests run a platform.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http/verb.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "lti/registration.h"  // isLoopbackHost

namespace npserver::lti {

// The largest answer a platform's endpoint may give, header and body together.
inline constexpr std::size_t kMaxAnswerBytes = 1 << 20;

struct Request {
    boost::beast::http::verb method = boost::beast::http::verb::get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::chrono::milliseconds timeout{10000};  // for the whole request, from its start
    std::size_t maxAnswer = kMaxAnswerBytes;
};

// error is empty when an answer came (whatever its status); otherwise it says in words what
// kept the answer away (the URL refused, the name not found, the connection or the
// certificate refused, the time up, the answer too large) and status is 0.
struct Answer {
    int status = 0;
    std::string body;
    std::string error;
};

class HttpClient {
  public:
    // caFile: the certificates (PEM) of the authorities a platform's certificate must come
    // from, for a school's own CA; empty: the system's store.
    HttpClient(boost::asio::io_context& io, const std::string& caFile);
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // https anywhere (certificate and host name checked); plain http only to a loopback
    // address. done is always called once, later, from the event loop.
    void fetch(Request request, std::function<void(Answer)> done);

  private:
    boost::asio::io_context& io_;
    boost::asio::ssl::context tls_;
    std::string setupError_;  // why the TLS context cannot be used; every https fetch says it
};

}  // namespace npserver::lti
