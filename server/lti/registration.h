// The platforms file: which LTI platforms (issuers) and which of their clients may launch the
// tool, with the URLs the login, the key set and the scores go to.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver::lti {

struct Client {
    std::string clientId, authLoginUrl, authTokenUrl, keySetUrl;
    std::vector<std::string> deploymentIds;
    std::vector<std::string> frameOrigins;  // origins whose pages may frame the launch's pages
};

struct Registrations {
    std::map<std::string, std::vector<Client>> byIssuer;
    const Client* find(std::string_view issuer, std::string_view clientId) const;
    std::vector<std::string> frameOrigins() const;  // of every client, each once, sorted
};

// The platforms file, as JSON:
//   {"<issuer>": [{"client_id": "...", "auth_login_url": "...", "auth_token_url": "...",
//                  "key_set_url": "...", "deployment_ids": ["..."],
//                  "frame_origins": ["https://lms.example.edu"]}]}
// frame_origins is optional; other fields are ignored. The error names the file, where, and
// what is wrong.
std::optional<Registrations> readRegistrations(const std::filesystem::path& file,
                                               std::string& error);
// The same from the file's text; file is only named in the errors.
std::optional<Registrations> parseRegistrations(std::string_view text,
                                                const std::filesystem::path& file,
                                                std::string& error);

// Why url may not be called for a platform, or empty: it must be an absolute https URL, or
// http to a loopback address (127.0.0.0/8, ::1, localhost), with a host and no user name.
std::string platformUrlProblem(std::string_view url);
// Whether host (as a URL carries it, IPv6 in brackets) is a loopback address.
bool isLoopbackHost(std::string_view host);

}  // namespace npserver::lti
