// The names the server answers to: what a browser may put in the Host header of the
// WebSocket handshake. A page reached through DNS rebinding names a host of its own, which is
// none of these, so it cannot pass the Origin check by naming itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npserver {

// A host as the Host header names it: the name in lower case without a trailing dot (an IPv6
// address in brackets), and the port, the scheme's default when none is named.
struct HostName {
    std::string name;
    uint16_t port = 0;
    bool operator==(const HostName&) const = default;
};

// "name", "name:port", "[v6]" or "[v6]:port"; nothing when the text is none of these.
std::optional<HostName> readHost(std::string_view text, uint16_t defaultPort);

// A server-name setting: as readHost, and a bare IPv6 address too.
std::optional<HostName> readServerName(std::string_view text, uint16_t defaultPort);

// The machine's own names: the addresses of its interfaces (IPv6 ones in brackets, without a
// zone), its host name and localhost. What could not be read is named in error.
struct MachineNames {
    std::vector<std::string> names;
    std::string error;
};
MachineNames readMachineNames();

}  // namespace npserver
