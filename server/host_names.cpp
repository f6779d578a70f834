// Reading Host headers and server-name settings, and the machine's own names.
#include "host_names.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

namespace npserver {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// "[address]", built by appending: GCC 12 warns falsely on a chain of string additions.
std::string inBrackets(std::string_view address) {
    std::string out;
    out.reserve(address.size() + 2);
    out += '[';
    out += address;
    out += ']';
    return out;
}

bool isAddressV6Char(char c) {
    return (c >= 'a' && c <= 'f') || (c >= '0' && c <= '9') || c == ':' || c == '.';
}

// ":port" or nothing after the name; an empty port is the default, as in a URL.
std::optional<uint16_t> readPort(std::string_view rest, uint16_t defaultPort) {
    if (rest.empty() || rest == ":") return defaultPort;
    if (rest.front() != ':' || rest.size() > 6) return {};
    unsigned port = 0;
    const auto [end, ec] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), port);
    if (ec != std::errc{} || end != rest.data() + rest.size() || port == 0 || port > 65535)
        return {};
    return static_cast<uint16_t>(port);
}

}  // namespace

std::optional<HostName> readHost(std::string_view text, uint16_t defaultPort) {
    const std::string host = lowered(text);
    std::string_view name = host, rest;
    if (host.starts_with('[')) {
        const size_t close = host.find(']');
        if (close == std::string::npos || close < 3) return {};
        name = std::string_view(host).substr(0, close + 1);
        rest = std::string_view(host).substr(close + 1);
        if (!std::all_of(name.begin() + 1, name.end() - 1, isAddressV6Char)) return {};
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string::npos && host.find(':', colon + 1) != std::string::npos) return {};
        name = std::string_view(host).substr(0, colon);
        if (colon != std::string::npos) rest = std::string_view(host).substr(colon);
        if (name.ends_with('.')) name.remove_suffix(1);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isNameChar)) return {};
    }
    const std::optional<uint16_t> port = readPort(rest, defaultPort);
    if (!port) return {};
    return HostName{std::string(name), *port};
}

std::optional<HostName> readServerName(std::string_view text, uint16_t defaultPort) {
    if (!text.starts_with('[') && std::count(text.begin(), text.end(), ':') > 1)
        return readHost(inBrackets(text), defaultPort);
    return readHost(text, defaultPort);
}

MachineNames readMachineNames() {
    MachineNames found;
    found.names.push_back("localhost");
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        found.names.push_back(lowered(host));
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        found.error = std::string("cannot read the machine's addresses: ") + std::strerror(errno);
        return found;
    }
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr) continue;
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found.names.push_back(text);
        } else if (a->ifa_addr->sa_family == AF_INET6) {
            // A browser's Host never carries the zone of a link-local address.
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text))
                found.names.push_back(inBrackets(text));
        }
    }
    ::freeifaddrs(list);
    std::sort(found.names.begin(), found.names.end());
    found.names.erase(std::unique(found.names.begin(), found.names.end()), found.names.end());
    return found;
}

}  // namespace npserver
