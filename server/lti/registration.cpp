// Reads and checks the platforms file (Boost.JSON), its URLs and frame origins (Boost.URL).
#include "lti/registration.h"

#include <algorithm>
#include <boost/json/parser.hpp>
#include <boost/json/value.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "lti/jose.h"

namespace npserver::lti {
namespace {

namespace json = boost::json;
namespace urls = boost::urls;

const char* const httpsRule =
    "must be an https URL (plain http only to a loopback address: 127.0.0.0/8, ::1, "
    "localhost)";

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Why origin cannot stand in a frame-ancestors list, or empty. Only an origin is taken, in
// characters that cannot end or split a policy's directive.
std::string originProblem(std::string_view origin) {
    std::string notOrigin = quotedText(origin) +
                            " is not an origin (scheme://host or scheme://host:port, nothing more)";
    bool plain = std::all_of(origin.begin(), origin.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == ':' || c == '/' || c == '[' || c == ']' || c == '*';
    });
    if (!plain) return notOrigin;
    std::string_view rest = origin;
    if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else
        return notOrigin;
    // A wildcard only as the first label of the host, as the policy allows it.
    if (rest.starts_with("*.")) rest.remove_prefix(2);
    if (rest.find('*') != std::string_view::npos || rest.find('/') != std::string_view::npos)
        return notOrigin;
    auto parsed = urls::parse_absolute_uri(origin);
    if (!parsed || parsed->has_userinfo() || !parsed->encoded_path().empty() ||
        parsed->has_query() || parsed->has_fragment() || parsed->encoded_host().empty())
        return notOrigin;
    if (parsed->scheme_id() == urls::scheme::http && !isLoopbackHost(parsed->encoded_host()))
        return quotedText(origin) + " " + httpsRule;
    return {};
}

// A field's name as the messages show it, in double quotes.
std::string fieldName(std::string_view name) {
    std::string shown = "\"";
    shown.append(name);
    shown += '"';
    return shown;
}

// Reads one client; the error says what is wrong with it, without the file's name.
class ClientReader {
  public:
    ClientReader(const json::object& object, std::string& error) : object_(object), error_(error) {}

    std::string text(std::string_view name) {
        const json::value* field = object_.if_contains(name);
        if (!field) return fail(fieldName(name) + " is missing");
        if (!field->is_string())
            return fail(fieldName(name) + " must be a string (in double quotes)");
        if (field->get_string().empty()) return fail(fieldName(name) + " is empty");
        return std::string(field->get_string());
    }

    std::string url(std::string_view name) {
        std::string value = text(name);
        if (!error_.empty()) return {};
        std::string problem = platformUrlProblem(value);
        if (!problem.empty())
            return fail(fieldName(name) + " (" + quotedText(value) + ") " + problem);
        return value;
    }

    std::vector<std::string> texts(std::string_view name, bool required) {
        const json::value* field = object_.if_contains(name);
        if (!field) {
            if (required) fail(fieldName(name) + " is missing");
            return {};
        }
        const std::string mustBe = fieldName(name) + " must be a list of strings";
        std::vector<std::string> values;
        if (!field->is_array()) {
            fail(mustBe);
            return values;
        }
        for (const json::value& entry : field->get_array()) {
            if (!entry.is_string() || entry.get_string().empty()) {
                fail(mustBe + ", none empty");
                return {};
            }
            values.emplace_back(entry.get_string());
        }
        if (required && values.empty()) fail(fieldName(name) + " is an empty list");
        return values;
    }

    std::string fail(std::string error) {
        if (error_.empty()) error_ = std::move(error);
        return {};
    }

  private:
    const json::object& object_;
    std::string& error_;
};

std::optional<Client> readClient(const json::object& object, std::string& error) {
    ClientReader read(object, error);
    Client client;
    client.clientId = read.text("client_id");
    client.authLoginUrl = read.url("auth_login_url");
    client.authTokenUrl = read.url("auth_token_url");
    client.keySetUrl = read.url("key_set_url");
    client.deploymentIds = read.texts("deployment_ids", true);
    client.frameOrigins = read.texts("frame_origins", false);
    for (const std::string& origin : client.frameOrigins) {
        std::string problem = originProblem(origin);
        if (!problem.empty()) read.fail("in \"frame_origins\", " + problem);
    }
    if (!error.empty()) return std::nullopt;
    return client;
}

// Where in text the parser stopped, as "line N".
std::string lineAt(std::string_view text, size_t offset) {
    offset = std::min(offset, text.size());
    return "line " + std::to_string(1 + std::count(text.begin(),
                                                   text.begin() + static_cast<long>(offset), '\n'));
}

}  // namespace

const Client* Registrations::find(std::string_view issuer, std::string_view clientId) const {
    auto platform = byIssuer.find(std::string(issuer));
    if (platform == byIssuer.end()) return nullptr;
    for (const Client& client : platform->second)
        if (client.clientId == clientId) return &client;
    return nullptr;
}

std::vector<std::string> Registrations::frameOrigins() const {
    std::set<std::string> origins;
    for (const auto& [issuer, clients] : byIssuer)
        for (const Client& client : clients)
            origins.insert(client.frameOrigins.begin(), client.frameOrigins.end());
    return {origins.begin(), origins.end()};
}

std::optional<Registrations> readRegistrations(const std::filesystem::path& file,
                                               std::string& error) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    if (!in || in.bad()) {
        error = file.string() + ": cannot be read (" + std::strerror(errno) + ").";
        return std::nullopt;
    }
    return parseRegistrations(text.str(), file, error);
}

std::optional<Registrations> parseRegistrations(std::string_view text,
                                                const std::filesystem::path& file,
                                                std::string& error) {
    const std::string name = file.string() + ": ";
    error.clear();
    json::parser parser;
    boost::system::error_code ec;
    size_t used = parser.write(text.data(), text.size(), ec);
    if (ec) {
        error = name + "is not JSON: " + ec.message() + " at " + lineAt(text, used) + ".";
        return std::nullopt;
    }
    json::value document = parser.release();
    if (!document.is_object()) {
        error = name +
                "must hold a JSON object of the platforms' issuers, each with a list of clients.";
        return std::nullopt;
    }
    if (document.get_object().empty()) {
        error = name + "names no platform.";
        return std::nullopt;
    }
    Registrations registrations;
    for (const auto& platform : document.get_object()) {
        const std::string where = name + "the platform " + quotedText(platform.key());
        if (platform.key().empty()) {
            error = name + "a platform's issuer is empty.";
            return std::nullopt;
        }
        if (!platform.value().is_array() || platform.value().get_array().empty()) {
            error = where + " must have a list ([...]) of one or more clients.";
            return std::nullopt;
        }
        std::vector<Client>& clients = registrations.byIssuer[std::string(platform.key())];
        size_t number = 0;
        for (const json::value& entry : platform.value().get_array()) {
            std::string clientWhere = where + ", client " + std::to_string(++number);
            if (!entry.is_object()) {
                error = clientWhere + ": must be a JSON object ({...}).";
                return std::nullopt;
            }
            const json::value* id = entry.get_object().if_contains("client_id");
            if (id && id->is_string()) clientWhere += " (" + quotedText(id->get_string()) + ")";
            std::string problem;
            std::optional<Client> client = readClient(entry.get_object(), problem);
            if (!client) {
                error = clientWhere;
                error += ": " + problem + ".";
                return std::nullopt;
            }
            for (const Client& other : clients)
                if (other.clientId == client->clientId) {
                    error = clientWhere + ": the client id is named twice for this platform.";
                    return std::nullopt;
                }
            clients.push_back(std::move(*client));
        }
    }
    return registrations;
}

std::string platformUrlProblem(std::string_view url) {
    auto parsed = urls::parse_absolute_uri(url);
    if (!parsed) return "is not an absolute URL";
    if (parsed->encoded_host().empty()) return "names no host";
    if (parsed->has_userinfo()) return "must not hold a user name or password";
    if (parsed->scheme_id() == urls::scheme::https) return {};
    if (parsed->scheme_id() == urls::scheme::http && isLoopbackHost(parsed->encoded_host()))
        return {};
    return httpsRule;
}

bool isLoopbackHost(std::string_view host) {
    if (equalsIgnoringCase(host, "localhost")) return true;
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        auto v6 = urls::parse_ipv6_address(host.substr(1, host.size() - 2));
        return v6 && v6->is_loopback();
    }
    auto v4 = urls::parse_ipv4_address(host);
    return v4 && v4->is_loopback();
}

}  // namespace npserver::lti
