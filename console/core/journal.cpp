// The session journal's lines: writing each entry, reading a whole journal back (every damage
// a fault, never a crash), and the screen digest.
#include "console/journal.h"

#include <charconv>
#include <cstdio>
#include <system_error>

#include "console/stream.h"

namespace console {

namespace {

constexpr std::string_view kMagic = "npsuite-journal";
constexpr std::string_view kVersion = "1";

struct KeyName {
    KeyCode code;
    std::string_view spelling;
};
// Each key as the page's line names it; refused keys all come as one of the names the line
// editor has no use for.
constexpr KeyName kKeyNames[] = {
    {KeyCode::Enter, "key enter"},         {KeyCode::Backspace, "key backspace"},
    {KeyCode::Delete, "key delete"},       {KeyCode::Left, "key left"},
    {KeyCode::Right, "key right"},         {KeyCode::End, "key end"},
    {KeyCode::EraseToEnd, "key ctrl-e"},   {KeyCode::Insert, "key insert"},
    {KeyCode::Escape, "key esc"},          {KeyCode::Tab, "key tab"},
    {KeyCode::Interrupt, "key interrupt"}, {KeyCode::Other, "key up"},
    {KeyCode::EndOfInput, "eof"},
};

std::string hexOf(std::string_view bytes) {
    if (bytes.empty()) return "-";
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> bytesOf(std::string_view hex) {
    if (hex == "-") return std::string{};
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// The fields of a line, split at single blanks; an empty field (two blanks, a blank at
// either end) makes the line damaged.
std::optional<std::vector<std::string_view>> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (;;) {
        const size_t blank = line.find(' ');
        std::string_view f = line.substr(0, blank);
        if (f.empty()) return std::nullopt;
        fields.push_back(f);
        if (blank == std::string_view::npos) return fields;
        line.remove_prefix(blank + 1);
    }
}

template <typename T>
std::optional<T> integerOf(std::string_view s) {
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<double> timeOf(std::string_view s) {
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    if (!(v >= 0 && v <= 1e15)) return std::nullopt;  // not a NaN, not an infinity
    return v;
}

std::optional<bool> flagOf(std::string_view s) {
    if (s == "0") return false;
    if (s == "1") return true;
    return std::nullopt;
}

std::optional<Key> keyOf(std::string_view spelling) {
    if (spelling == "eof") return Key{KeyCode::EndOfInput};
    const StreamRequest r = parseStreamLine(spelling);
    if (r.kind != StreamRequest::Kind::Key) return std::nullopt;
    return r.key;
}

std::optional<JournalEntry> fileEntry(const std::vector<std::string_view>& f) {
    if (f.size() != 7) return std::nullopt;
    const auto limit = integerOf<std::size_t>(f[2]);
    const auto err = integerOf<int>(f[3]);
    const auto kind = integerOf<int>(f[4]);
    const auto more = flagOf(f[5]);
    auto bytes = bytesOf(f[6]);
    if (!limit || !err || *err < 0 || !kind || *kind < 0 || *kind > 4 || !more || !bytes ||
        bytes->size() > *limit)
        return std::nullopt;
    JournalEntry e;
    e.kind = JournalEntry::Kind::File;
    e.name = std::string(f[1]);
    e.limit = *limit;
    e.file.problem = FileProblem{*err, static_cast<FileKind>(*kind)};
    e.file.bytes = std::move(*bytes);
    e.file.more = *more;
    return e;
}

std::optional<JournalEntry> dayEntry(const std::vector<std::string_view>& f) {
    if (f.size() != 7) return std::nullopt;
    int v[6];
    for (int i = 0; i < 6; ++i) {
        const auto n = integerOf<int>(f[static_cast<size_t>(i) + 1]);
        if (!n) return std::nullopt;
        v[i] = *n;
    }
    JournalEntry e;
    e.kind = JournalEntry::Kind::Day;
    e.day = WallClock{v[0], v[1], v[2], v[3], v[4], v[5]};
    return e;
}

std::optional<JournalEntry> entryOf(std::string_view line) {
    const auto fields = fieldsOf(line);
    if (!fields) return std::nullopt;
    const std::vector<std::string_view>& f = *fields;
    const std::string_view tag = f[0];
    JournalEntry e;
    if (tag == "f") return fileEntry(f);
    if (tag == "d") return dayEntry(f);
    if (tag == "c" && f.size() == 2) {
        const auto t = timeOf(f[1]);
        if (!t) return std::nullopt;
        e.kind = JournalEntry::Kind::Clock;
        e.t = *t;
        return e;
    }
    if (tag == "w" && f.size() == 3) {
        const auto t = timeOf(f[1]);
        const auto r = flagOf(f[2]);
        if (!t || !r) return std::nullopt;
        e.kind = JournalEntry::Kind::Wait;
        e.t = *t;
        e.waited = *r;
        return e;
    }
    if (tag == "k" && f.size() >= 3) {
        const auto t = timeOf(f[1]);
        // The key's spelling is the rest of the line, blanks and all.
        const auto k = keyOf(line.substr(f[0].size() + 1 + f[1].size() + 1));
        if (!t || !k) return std::nullopt;
        e.kind = JournalEntry::Kind::Key;
        e.t = *t;
        e.key = *k;
        return e;
    }
    if (tag == "s" && f.size() == 2 && f[1].size() == 16) {
        std::uint64_t d = 0;
        for (char c : f[1]) {
            const int v = hexDigit(c);
            if (v < 0) return std::nullopt;
            d = d * 16 + static_cast<std::uint64_t>(v);
        }
        e.kind = JournalEntry::Kind::Digest;
        e.digest = d;
        return e;
    }
    if (tag == "closed" && f.size() == 2 &&
        (f[1] == "ended" || f[1] == "interrupt" || f[1] == "failure")) {
        e.kind = JournalEntry::Kind::Closed;
        e.name = std::string(f[1]);
        return e;
    }
    if (tag == "handover" && f.size() == 2) {
        e.kind = JournalEntry::Kind::HandOver;
        e.name = std::string(f[1]);
        return e;
    }
    return std::nullopt;
}

}  // namespace

std::string journalHeader(std::string_view program) {
    std::string out(kMagic);
    out += ' ';
    out += kVersion;
    out += ' ';
    out += program;
    out += '\n';
    return out;
}

std::string journalTime(double t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.9g", t);
    return buf;
}

double journalRounded(double t) {
    const std::string text = journalTime(t);
    double v = 0;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

std::string journalKey(Key k) {
    if (k.code == KeyCode::Char) {
        char buf[24];
        std::snprintf(buf, sizeof buf, "char %x", static_cast<unsigned>(cp437ToUnicode(k.ch)));
        return buf;
    }
    for (const KeyName& n : kKeyNames)
        if (n.code == k.code) return std::string(n.spelling);
    return "key up";
}

std::string journalLine(const JournalEntry& e) {
    using Kind = JournalEntry::Kind;
    std::string out;
    switch (e.kind) {
        case Kind::File:
            out = "f " + e.name + " " + std::to_string(e.limit) + " " +
                  std::to_string(e.file.problem.err) + " " +
                  std::to_string(static_cast<int>(e.file.problem.kind)) + " " +
                  (e.file.more ? "1 " : "0 ") + hexOf(e.file.bytes);
            break;
        case Kind::Clock:
            out = "c " + journalTime(e.t);
            break;
        case Kind::Wait:
            out = "w " + journalTime(e.t) + (e.waited ? " 1" : " 0");
            break;
        case Kind::Day: {
            const WallClock& d = e.day;
            out = "d " + std::to_string(d.year) + " " + std::to_string(d.month) + " " +
                  std::to_string(d.day) + " " + std::to_string(d.hour) + " " +
                  std::to_string(d.minute) + " " + std::to_string(d.second);
            break;
        }
        case Kind::Key:
            out = "k " + journalTime(e.t) + " " + journalKey(e.key);
            break;
        case Kind::Digest: {
            char buf[24];
            std::snprintf(buf, sizeof buf, "s %016llx", static_cast<unsigned long long>(e.digest));
            out = buf;
            break;
        }
        case Kind::Closed:
            out = "closed " + e.name;
            break;
        case Kind::HandOver:
            out = "handover " + e.name;
            break;
    }
    out += '\n';
    return out;
}

std::uint64_t screenDigest(const Screen& s) {
    std::uint64_t h = 14695981039346656037ull;
    auto add = [&h](int byte) {
        h ^= static_cast<std::uint64_t>(byte & 0xFF);
        h *= 1099511628211ull;
    };
    const int width = s.width >= 1 && s.width <= kMaxColumns ? s.width : kMaxColumns;
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 1; c <= width; ++c) {
            add(s.at(r, c).ch);
            add(streamAttribute(s.at(r, c)));
        }
    }
    add(s.row);
    add(s.col);
    add(s.width);
    return h;
}

JournalText parseJournal(std::string_view text) {
    JournalText out;
    size_t lineNo = 0;
    auto fault = [&](std::string_view what) {
        out.fault = "line " + std::to_string(lineNo) + ": " + std::string(what);
        return out;
    };
    bool header = true;
    while (!text.empty()) {
        ++lineNo;
        const size_t lf = text.find('\n');
        if (lf == std::string_view::npos) return fault("cut short (no line end)");
        const std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf + 1);
        if (header) {
            header = false;
            const auto f = fieldsOf(line);
            if (!f || f->size() != 3 || (*f)[0] != kMagic || (*f)[1] != kVersion)
                return fault("not the first line of a journal");
            out.program = std::string((*f)[2]);
            continue;
        }
        std::optional<JournalEntry> e = entryOf(line);
        if (!e) return fault("not an entry");
        out.entries.push_back(std::move(*e));
    }
    if (header) {
        lineNo = 1;
        return fault("empty");
    }
    return out;
}

}  // namespace console
