// The tests' certificates, platform, tokens and loop runner.
#include "test_platform.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <fstream>
#include <map>
#include <stdexcept>

namespace nettest {

namespace beast = boost::beast;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

bool runUntil(net::io_context& io, const std::function<bool()>& done,
              std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        io.restart();
        if (io.run_one_for(deadline - now) == 0 && io.stopped()) break;  // nothing left to run
    }
    return done();
}

void runFor(net::io_context& io, std::chrono::milliseconds time) {
    io.restart();
    io.run_for(time);
}

Key rsaKey() {
    return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048}), EVP_PKEY_free);
}

Key testRsaKey(int n) {
    static std::map<int, Key> made;
    Key& key = made[n];
    if (!key) key = rsaKey();
    return key;
}

Key ecKey() { return Key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), EVP_PKEY_free); }

namespace {

using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

void extend(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension) throw std::runtime_error("certificate extension " + value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for key, issued by issuer (itself when null) and signed with issuerKey.
X509Ptr makeCertificate(EVP_PKEY* key, const std::string& commonName,
                        const std::vector<std::string>& altNames, X509* issuer, EVP_PKEY* issuerKey,
                        bool authority) {
    static long serial = 1;
    X509Ptr cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    extend(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (authority) {
        extend(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        extend(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        extend(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        extend(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        extend(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        if (issuer) extend(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        std::string names;
        for (const auto& altName : altNames) names += (names.empty() ? "" : ",") + altName;
        extend(cert.get(), signer, NID_subject_alt_name, names);
    }
    if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        throw std::runtime_error("certificate not signed");
    return cert;
}

std::string drain(BIO* bio) {
    std::string text(BIO_ctrl_pending(bio), '\0');
    BIO_read(bio, text.data(), static_cast<int>(text.size()));
    BIO_free(bio);
    return text;
}

std::string certificatePem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    return drain(bio);
}

std::string keyPem(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    return drain(bio);
}

}  // namespace

Authority::Authority(const std::string& name) : key_(ecKey()) {
    X509Ptr cert = makeCertificate(key_.get(), name, {}, nullptr, key_.get(), true);
    pem_ = certificatePem(cert.get());
    cert_ =
        std::shared_ptr<void>(cert.release(), [](void* c) { X509_free(static_cast<X509*>(c)); });
}

Certificate Authority::issue(const std::vector<std::string>& subjectAltNames) const {
    Key key = ecKey();
    X509Ptr cert = makeCertificate(key.get(), "platform", subjectAltNames,
                                   static_cast<X509*>(cert_.get()), key_.get(), false);
    return {certificatePem(cert.get()), keyPem(key.get())};
}

Certificate selfSigned(const std::vector<std::string>& subjectAltNames) {
    Key key = ecKey();
    X509Ptr cert =
        makeCertificate(key.get(), "platform", subjectAltNames, nullptr, key.get(), false);
    return {certificatePem(cert.get()), keyPem(key.get())};
}

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "npserver-lti-net-XXXXXX");
    if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempFolder::file(const std::string& name, const std::string& content) const {
    std::ofstream(path_ / name, std::ios::binary) << content;
    return path_ / name;
}

HttpResponse respond(int status, std::string body, std::string contentType) {
    HttpResponse response(static_cast<http::status>(status), 11);
    response.set(http::field::content_type, contentType);
    response.body() = std::move(body);
    response.keep_alive(false);
    response.prepare_payload();
    return response;
}

struct TestPlatform::Connection : std::enable_shared_from_this<Connection> {
    Connection(TestPlatform& owner, tcp::socket socket)
        : platform(owner), stream(beast::tcp_stream(std::move(socket)), *owner.tls_) {}

    void start() {
        if (!useTls) return read(beast::get_lowest_layer(stream));
        stream.async_handshake(
            ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
                if (ec) return;
                const char* name =
                    SSL_get_servername(self->stream.native_handle(), TLSEXT_NAMETYPE_host_name);
                self->platform.serverNames.push_back(name ? name : "");
                self->read(self->stream);
            });
    }

    template <class Stream>
    void read(Stream& on) {
        http::async_read(
            on, buffer, request,
            [self = shared_from_this(), &on](beast::error_code ec, std::size_t) {
                if (ec) return;
                self->platform.requests.push_back(self->request);
                if (self->platform.silent || self->platform.unanswered > 0) {
                    --self->platform.unanswered;
                    return self->platform.held_.push_back(self);
                }
                self->response = self->platform.handler ? self->platform.handler(self->request)
                                                        : respond(404, "{}");
                http::async_write(on, self->response, [self](beast::error_code, std::size_t) {
                    beast::get_lowest_layer(self->stream).close();
                });
            });
    }

    TestPlatform& platform;
    bool useTls = false;
    ssl::stream<beast::tcp_stream> stream;
    beast::flat_buffer buffer;
    HttpRequest request;
    HttpResponse response;
};

TestPlatform::TestPlatform(net::io_context& io, std::optional<Certificate> certificate)
    : acceptor_(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
    tls_.emplace(ssl::context::tls_server);
    useTls_ = certificate.has_value();
    if (certificate) {
        tls_->use_certificate_chain(net::buffer(certificate->pem));
        tls_->use_private_key(net::buffer(certificate->keyPem), ssl::context::pem);
    }
    port_ = acceptor_.local_endpoint().port();
    accept();
}

TestPlatform::~TestPlatform() = default;

std::string TestPlatform::url(const std::string& target) const {
    return std::string(useTls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) +
           target;
}

int TestPlatform::count(const std::string& path) const {
    int n = 0;
    for (const auto& request : requests) {
        const std::string target(request.target());
        if (target.substr(0, target.find('?')) == path) ++n;
    }
    return n;
}

void TestPlatform::accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        ++connections;
        auto connection = std::make_shared<Connection>(*this, std::move(socket));
        connection->useTls = useTls_;
        connection->start();
        accept();
    });
}

std::string encode64url(const std::string& bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::optional<std::string> decode64url(const std::string& text) {
    std::string padded = text;
    for (char& c : padded) c = c == '-' ? '+' : c == '_' ? '/' : c;
    const std::size_t pad = (4 - padded.size() % 4) % 4;
    padded.append(pad, '=');
    std::string bytes(padded.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(padded.data()),
                                       static_cast<int>(padded.size()));
    if (length < 0 || static_cast<std::size_t>(length) < pad) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(length) - pad);
    return bytes;
}

std::string signRs256(const Key& key, const std::string& kid, const boost::json::object& claims) {
    const boost::json::object header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}};
    const std::string input = encode64url(boost::json::serialize(header)) + "." +
                              encode64url(boost::json::serialize(claims));
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    std::size_t size = 0;
    if (EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        return {};
    std::string signature(size, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                       reinterpret_cast<const unsigned char*>(input.data()), input.size()) != 1)
        return {};
    signature.resize(size);
    return input + "." + encode64url(signature);
}

std::optional<boost::json::object> verifyRs256(const std::string& token, const Key& key) {
    const auto first = token.find('.'), last = token.rfind('.');
    if (first == std::string::npos || first == last) return std::nullopt;
    const auto header = decode64url(token.substr(0, first));
    const auto claims = decode64url(token.substr(first + 1, last - first - 1));
    const auto signature = decode64url(token.substr(last + 1));
    if (!header || !claims || !signature) return std::nullopt;
    boost::system::error_code ec;
    const auto headerJson = boost::json::parse(*header, ec);
    if (ec || !headerJson.is_object() || headerJson.as_object().if_contains("alg") == nullptr ||
        headerJson.as_object().at("alg") != "RS256")
        return std::nullopt;
    const std::string input = token.substr(0, last);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                         signature->size(), reinterpret_cast<const unsigned char*>(input.data()),
                         input.size()) != 1)
        return std::nullopt;
    const auto claimsJson = boost::json::parse(*claims, ec);
    if (ec || !claimsJson.is_object()) return std::nullopt;
    return claimsJson.as_object();
}

std::string keySetJson(const std::vector<std::pair<std::string, Key>>& keys) {
    boost::json::array set;
    for (const auto& [kid, key] : keys) {
        auto part = [&key = key](const char* name) {
            BIGNUM* number = nullptr;
            EVP_PKEY_get_bn_param(key.get(), name, &number);
            std::string bytes(static_cast<std::size_t>(BN_num_bytes(number)), '\0');
            BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
            BN_free(number);
            return encode64url(bytes);
        };
        set.push_back(boost::json::object{{"kty", "RSA"},
                                          {"use", "sig"},
                                          {"alg", "RS256"},
                                          {"kid", kid},
                                          {"n", part(OSSL_PKEY_PARAM_RSA_N)},
                                          {"e", part(OSSL_PKEY_PARAM_RSA_E)}});
    }
    return boost::json::serialize(boost::json::object{{"keys", set}});
}

}  // namespace nettest
