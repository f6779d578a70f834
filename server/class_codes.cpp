// Class codes: random letters from the kernel, their HMAC-SHA256 under the server's key from
// OpenSSL, and the codes file written whole.
#include "class_codes.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <fstream>
#include <sstream>

#include "console/datafolder.h"
#include "secret.h"
#include "students.h"

namespace npserver {

namespace {

namespace fs = std::filesystem;

constexpr size_t kKeyBytes = 32;
// The codes file of a large class stays far below this.
constexpr size_t kMaxCodesFile = size_t{16} * 1024 * 1024;

// kCodeLetters letters, each uniform over the alphabet: bytes at or above the largest multiple
// of its size are drawn again.
std::string randomCode() {
    const size_t n = kCodeAlphabet.size();
    const size_t below = 256 / n * n;
    std::string code;
    while (code.size() < kCodeLetters) {
        unsigned char bytes[32];
        if (!randomBytes(bytes, sizeof bytes)) return {};
        for (unsigned char b : bytes)
            if (b < below && code.size() < kCodeLetters) code += kCodeAlphabet[b % n];
    }
    return code;
}

std::string hex(const unsigned char* bytes, size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 0xF];
    }
    return out;
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace

std::string normaliseCode(std::string_view typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-' || c == '\t') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (kCodeAlphabet.find(c) == std::string_view::npos) return {};
        code += c;
    }
    return code.size() == kCodeLetters ? code : std::string();
}

std::string shownCode(std::string_view code) {
    std::string out;
    for (size_t i = 0; i < code.size(); ++i) {
        if (i > 0 && i % 4 == 0) out += '-';
        out += code[i];
    }
    return out;
}

ClassCodes::ClassCodes(fs::path dataDir) : dataDir_(std::move(dataDir)) {}

std::string ClassCodes::load() {
    byHash_.clear();
    key_.clear();
    const console::datafolder::SmallFile key =
        console::datafolder::readSmallFile(dataDir_ / kServerKeyName, kKeyBytes);
    if (key.content && key.content->size() == kKeyBytes) key_ = *key.content;
    std::error_code ec;
    if (!fs::exists(dataDir_ / kClassCodesName, ec)) return {};
    const console::datafolder::SmallFile codes =
        console::datafolder::readSmallFile(dataDir_ / kClassCodesName, kMaxCodesFile);
    if (!codes.content) return "cannot read " + (dataDir_ / kClassCodesName).string();
    if (key_.empty())
        return "the class codes cannot be checked: " + (dataDir_ / kServerKeyName).string() +
               " is missing or not " + std::to_string(kKeyBytes) + " bytes";
    std::istringstream lines(*codes.content);
    for (std::string line; std::getline(lines, line);) {
        const size_t blank = line.find(' ');
        if (blank != 64) continue;
        byHash_[line.substr(0, blank)] = line.substr(blank + 1);
    }
    return {};
}

std::string ClassCodes::hash(std::string_view code) const {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char*>(code.data()), code.size(), out, &size))
        return {};
    return hex(out, size);
}

std::optional<std::string> ClassCodes::find(std::string_view typed) const {
    const std::string code = normaliseCode(typed);
    if (code.empty() || key_.empty()) return {};
    const auto it = byHash_.find(hash(code));
    if (it == byHash_.end()) return {};
    return it->second;
}

// The key is made once, at the first codes, and never replaced: replacing it would revoke
// every code at once.
std::string ClassCodes::ensureKey() {
    if (!key_.empty()) return {};
    const fs::path file = dataDir_ / kServerKeyName;
    std::error_code ec;
    if (fs::exists(file, ec))
        return file.string() + " is not " + std::to_string(kKeyBytes) + " bytes";
    std::string key(kKeyBytes, '\0');
    if (!randomBytes(reinterpret_cast<unsigned char*>(key.data()), key.size()))
        return "no random numbers from the kernel";
    fs::create_directories(dataDir_, ec);
    if (std::string error = console::datafolder::replaceFile(file, key, 0600); !error.empty())
        return error;
    key_ = std::move(key);
    return {};
}

std::string ClassCodes::save(const std::map<std::string, std::string>& codes) const {
    std::string text;
    for (const auto& [h, name] : codes) text.append(h).append(" ").append(name).append("\n");
    return console::datafolder::replaceFile(dataDir_ / kClassCodesName, text, 0600);
}

std::optional<std::vector<NewCode>> ClassCodes::make(const std::vector<std::string>& names,
                                                     std::string& error) {
    error = ensureKey();
    if (!error.empty()) return {};
    std::vector<NewCode> made;
    std::map<std::string, std::string> codes;
    for (const std::string& name : names) {
        std::string code, h;
        // Two names never share a code: a code drawn twice is drawn again.
        do {
            code = randomCode();
            if (code.empty()) {
                error = "no random numbers from the kernel";
                return {};
            }
            h = hash(code);
        } while (codes.contains(h));
        codes[h] = name;
        made.push_back({name, shownCode(code)});
    }
    if (error = save(codes); !error.empty()) return {};
    byHash_ = std::move(codes);
    return made;
}

std::string ClassCodes::revoke(const std::string& name) {
    std::map<std::string, std::string> codes = byHash_;
    if (std::erase_if(codes, [&](const auto& c) { return c.second == name; }) == 0) return {};
    if (std::string error = save(codes); !error.empty()) return error;
    byHash_ = std::move(codes);
    return {};
}

std::vector<std::string> ClassCodes::names() const {
    std::vector<std::string> out;
    out.reserve(byHash_.size());
    for (const auto& [h, name] : byHash_) out.push_back(name);
    return out;
}

std::string codesCsv(const std::vector<NewCode>& codes) {
    std::string csv = "\xEF\xBB\xBFname,code\r\n";
    for (const NewCode& c : codes) csv += csvField(c.name) + "," + c.code + "\r\n";
    return csv;
}

}  // namespace npserver
