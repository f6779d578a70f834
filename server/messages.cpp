// Checking page lines, writing the server's JSON messages and reading end lines.
#include "messages.h"

#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace npserver {

namespace {

// The editing keys, then the keys a program refuses with the warning sound.
constexpr std::array<std::string_view, 29> kKeyNames = {
    "enter",    "backspace", "delete", "left",      "right", "end",  "ctrl-end", "ctrl-e",
    "insert",   "esc",       "tab",    "interrupt", "up",    "down", "home",     "pageup",
    "pagedown", "f1",        "f2",     "f3",        "f4",    "f5",   "f6",       "f7",
    "f8",       "f9",        "f10",    "f11",       "f12"};

bool isLowerHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool isBase64url(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// `char H`: 1 to 6 lower-case hex digits naming a printable code point.
bool isCharLine(std::string_view hex) {
    if (hex.empty() || hex.size() > 6) return false;
    uint32_t cp = 0;
    for (char c : hex) {
        if (!isLowerHex(c)) return false;
        cp = cp * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (hex.size() > 1 && hex.front() == '0') return false;  // one spelling per character
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return false;
    return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

// The quoted JSON string starting at line[pos] (on its opening quote), escapes kept as they
// are: the server only logs it and writes it into JSON again.
std::optional<std::string> rawString(std::string_view line, size_t& pos) {
    if (pos >= line.size() || line[pos] != '"') return {};
    std::string out;
    for (size_t i = pos + 1; i < line.size(); ++i) {
        if (line[i] == '\\') {
            if (i + 1 >= line.size()) return {};
            out += line[i];
            out += line[++i];
        } else if (line[i] == '"') {
            pos = i + 1;
            return out;
        } else {
            out += line[i];
        }
    }
    return {};
}

}  // namespace

bool isProgramLine(std::string_view line) {
    if (line == "redraw") return true;
    if (line.starts_with("char ")) return isCharLine(line.substr(5));
    if (line.starts_with("key ")) {
        const std::string_view name = line.substr(4);
        for (std::string_view k : kKeyNames)
            if (name == k) return true;
    }
    return false;
}

PageRequest readPageRequest(std::string_view message) {
    if (message.starts_with("login "))
        return {PageRequest::Kind::Login, std::string(message.substr(6))};
    if (message.starts_with("resume ")) {
        const std::string_view token = message.substr(7);
        if (token.size() != 32) return {};
        for (char c : token)
            if (!isLowerHex(c)) return {};
        return {PageRequest::Kind::Resume, std::string(token)};
    }
    if (message.starts_with("code ")) {
        const std::string_view code = message.substr(5);
        if (code.empty() || code.size() > kMaxCodeText) return {};
        return {PageRequest::Kind::Code, std::string(code)};
    }
    if (message.starts_with("ticket ")) {
        const std::string_view ticket = message.substr(7);
        if (ticket.size() != kTicketLength) return {};
        for (char c : ticket)
            if (!isBase64url(c)) return {};
        return {PageRequest::Kind::Ticket, std::string(ticket)};
    }
    return {};
}

std::string jsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", b);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string sessionMessage(std::string_view token, std::string_view name, bool resumed,
                           std::string_view program) {
    return "{\"t\":\"session\",\"token\":" + jsonString(token) + ",\"name\":" + jsonString(name) +
           ",\"resumed\":" + (resumed ? "1" : "0") + ",\"program\":" + jsonString(program) + "}";
}

std::string refusedMessage(std::string_view reason) {
    return "{\"t\":\"refused\",\"reason\":" + jsonString(reason) + "}";
}

std::string takenMessage() {
    return "{\"t\":\"taken\",\"reason\":\"the session was opened in another tab\"}";
}

std::string endedMessage(std::string_view reason) {
    return "{\"t\":\"ended\",\"reason\":" + jsonString(reason) + "}";
}

std::string restartingMessage() { return "{\"t\":\"restarting\"}"; }

std::string noticeMessage(std::string_view text) {
    return "{\"t\":\"notice\",\"text\":" + jsonString(text) + "}";
}

std::string idleMessage(long long seconds) {
    return "{\"t\":\"idle\",\"seconds\":" + std::to_string(seconds) + "}";
}

long long warningSeconds(std::chrono::milliseconds left) {
    const long long whole = std::chrono::floor<std::chrono::seconds>(left).count();
    return whole < 1 ? 1 : whole;
}

std::chrono::seconds idleWarningLead(std::chrono::milliseconds idle) {
    using namespace std::chrono_literals;
    if (idle > 4min) return 2min;
    return std::chrono::seconds(warningSeconds(idle / 2));
}

std::optional<EndLine> readEndLine(std::string_view line) {
    constexpr std::string_view kStart = "{\"t\":\"end\",\"how\":";
    if (!line.starts_with(kStart)) return {};
    size_t pos = kStart.size();
    EndLine end;
    std::optional<std::string> how = rawString(line, pos);
    if (!how) return {};
    end.how = *how;
    for (std::string_view field :
         {std::string_view(",\"to\":"), std::string_view(",\"message\":")}) {
        if (line.substr(pos).starts_with(field)) {
            pos += field.size();
            std::optional<std::string> detail = rawString(line, pos);
            if (!detail) return {};
            end.detail = *detail;
            break;
        }
    }
    if (line.substr(pos) != "}") return {};
    return end;
}

std::string newToken() {
    std::array<unsigned char, 16> bytes{};
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n <= 0) return {};
        got += static_cast<size_t>(n);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string token;
    for (unsigned char b : bytes) {
        token += kHex[b >> 4];
        token += kHex[b & 0xF];
    }
    return token;
}

bool sameSecret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string forLog(std::string_view text, size_t max) {
    std::string out;
    for (size_t i = 0; i < text.size() && i < max; ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x20 && b < 0x7F && b != '\\') {
            out += text[i];
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    if (text.size() > max) out += "...";
    return out;
}

}  // namespace npserver
