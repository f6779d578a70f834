// Form fields and cookies, decoded with nothing left to interpretation: what is not exactly a
// form is refused whole rather than read in part.
#include "form.h"

namespace npserver {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%') {
            if (i + 2 >= s.size()) return {};
            const int high = hexValue(s[i + 1]);
            const int low = hexValue(s[i + 2]);
            if (high < 0 || low < 0) return {};
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

std::optional<std::map<std::string, std::string>> decodeForm(std::string_view text) {
    std::map<std::string, std::string> fields;
    if (text.empty()) return fields;
    for (;;) {
        const size_t amp = text.find('&');
        const std::string_view pair = text.substr(0, amp);
        const size_t eq = pair.find('=');
        if (eq == 0 || eq == std::string_view::npos) return {};
        std::optional<std::string> name = unescape(pair.substr(0, eq));
        std::optional<std::string> value = unescape(pair.substr(eq + 1));
        if (!name || !value || name->empty() || fields.size() == kMaxFormFields ||
            !fields.emplace(std::move(*name), std::move(*value)).second)
            return {};
        if (amp == std::string_view::npos) return fields;
        text.remove_prefix(amp + 1);
    }
}

std::string cookieValue(std::string_view header, std::string_view name) {
    std::string found;
    bool seen = false;
    while (!header.empty()) {
        const size_t semi = header.find(';');
        std::string_view pair = header.substr(0, semi);
        header = semi == std::string_view::npos ? std::string_view{} : header.substr(semi + 1);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
            pair.remove_prefix(1);
        while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) pair.remove_suffix(1);
        const size_t eq = pair.find('=');
        if (eq == std::string_view::npos || pair.substr(0, eq) != name) continue;
        if (seen) return {};
        seen = true;
        found = std::string(pair.substr(eq + 1));
    }
    return found;
}

std::string encodeFormValue(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        }
    }
    return out;
}

}  // namespace npserver
