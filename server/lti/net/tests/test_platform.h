// What the network library's tests stand on: certificates made at test time with OpenSSL, a
// platform served over HTTP(S) on 127.0.0.1 on the test's event loop, RS256 tokens signed and
// checked with OpenSSL directly, and a loop runner bounded in time.
#pragma once

#include <openssl/evp.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/http.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nettest {

namespace net = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using Key = std::shared_ptr<EVP_PKEY>;

// Runs the loop until done() holds or the time is up; returns done().
bool runUntil(net::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit = 10s);
// Runs the loop for the time given, handling whatever comes meanwhile.
void runFor(net::io_context& io, std::chrono::milliseconds time);

Key rsaKey();  // 2048 bits
// The n-th of a few RSA keys made once for the whole test run (making one takes a while).
Key testRsaKey(int n);
Key ecKey();  // P-256: quick to make, for certificates

// A certificate (PEM) with its key.
struct Certificate {
    std::string pem, keyPem;
};
// A certificate authority of the test's own, and certificates it issues for the names given
// ("DNS:localhost", "IP:127.0.0.1").
class Authority {
  public:
    explicit Authority(const std::string& name);
    std::string pem() const { return pem_; }
    Certificate issue(const std::vector<std::string>& subjectAltNames) const;

  private:
    Key key_;
    std::shared_ptr<void> cert_;  // X509
    std::string pem_;
};
// A self-signed certificate for the names.
Certificate selfSigned(const std::vector<std::string>& subjectAltNames);

// A temporary folder, removed with its content at the end.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;
HttpResponse respond(int status, std::string body, std::string contentType = "application/json");

// A platform's endpoints on 127.0.0.1: every request is recorded and answered by handler, or
// never answered while silent. Plain http without a certificate.
class TestPlatform {
  public:
    TestPlatform(net::io_context& io, std::optional<Certificate> certificate);
    ~TestPlatform();
    std::string url(const std::string& target) const;  // with 127.0.0.1 as the host
    unsigned short port() const { return port_; }
    int count(const std::string& path) const;  // requests whose path (before '?') is path

    std::function<HttpResponse(const HttpRequest&)> handler;
    bool silent = false;
    int unanswered = 0;  // the next this many requests are read and never answered
    std::vector<HttpRequest> requests;
    std::vector<std::string> serverNames;  // the SNI of each TLS handshake
    int connections = 0;

  private:
    struct Connection;
    void accept();

    std::optional<net::ssl::context> tls_;  // without a certificate for plain http
    bool useTls_ = false;
    net::ip::tcp::acceptor acceptor_;
    unsigned short port_ = 0;
    std::vector<std::shared_ptr<Connection>> held_;
};

// The test's own base64url, independent of the code under test.
std::string encode64url(const std::string& bytes);
std::optional<std::string> decode64url(const std::string& text);

// A compact JWS, RS256, with the kid in its header.
std::string signRs256(const Key& key, const std::string& kid, const boost::json::object& claims);
// The claims of token when its header says RS256 and its signature checks with key.
std::optional<boost::json::object> verifyRs256(const std::string& token, const Key& key);
// A JWKS document holding the public keys with their kids.
std::string keySetJson(const std::vector<std::pair<std::string, Key>>& keys);

}  // namespace nettest
