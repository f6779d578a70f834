// The session file (Boost.JSON), the token's hash (OpenSSL's EVP) and the reading of a
// program's journal: its first line, its last, and when it was last written.
#include "kept_sessions.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/json.hpp>
#include <cstdio>

#include "console/datafolder.h"

namespace npserver {

namespace json = boost::json;

namespace {

// The journal's first line: "npsuite-journal 1 PROGRAM".
constexpr std::string_view kJournalStart = "npsuite-journal 1 ";
// Enough of the journal's end to hold a `closed` or `handover` line whole; a longer last line
// is one of the run's own entries.
constexpr size_t kTailBytes = 256;

json::object courseObject(const Course& c) {
    return {{"issuer", c.issuer},
            {"deployment", c.deploymentId},
            {"context", c.contextId},
            {"title", c.title},
            {"id", c.id}};
}

json::object launchObject(const LaunchedStudent& s) {
    const std::string program = s.program.substr(s.program.find_last_of('/') + 1);
    return {{"course", courseObject(s.course)},
            {"subject", s.subject},
            {"name", s.name},
            {"folder", s.folder},
            {"program", program},
            {"issuer", s.issuer},
            {"client", s.clientId},
            {"token_url", s.tokenUrl},
            {"line_item", s.lineItem},
            {"score", s.scoreMode == ScoreMode::Completion ? "completion" : "profit"},
            {"forecast_link", s.forecastLink}};
}

// The string field of o, or nullopt when it is missing or not a string.
std::optional<std::string> text(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    if (!v || !v->is_string()) return {};
    return std::string(v->get_string());
}

bool readText(const json::object& o, std::string_view key, std::string& into) {
    std::optional<std::string> t = text(o, key);
    if (!t) return false;
    into = std::move(*t);
    return true;
}

std::optional<Course> readCourse(const json::value* v) {
    if (!v || !v->is_object()) return {};
    const json::object& o = v->get_object();
    Course c;
    if (!readText(o, "issuer", c.issuer) || !readText(o, "deployment", c.deploymentId) ||
        !readText(o, "context", c.contextId) || !readText(o, "title", c.title) ||
        !readText(o, "id", c.id))
        return {};
    return c;
}

std::optional<LaunchedStudent> readLaunch(const json::object& o) {
    LaunchedStudent s;
    std::optional<Course> course = readCourse(o.if_contains("course"));
    std::string score;
    const json::value* link = o.if_contains("forecast_link");
    if (!course || !readText(o, "subject", s.subject) || !readText(o, "name", s.name) ||
        !readText(o, "folder", s.folder) || !readText(o, "program", s.program) ||
        !readText(o, "issuer", s.issuer) || !readText(o, "client", s.clientId) ||
        !readText(o, "token_url", s.tokenUrl) || !readText(o, "line_item", s.lineItem) ||
        !readText(o, "score", score) || !link || !link->is_bool())
        return {};
    if (score != "profit" && score != "completion") return {};
    s.course = std::move(*course);
    s.scoreMode = score == "completion" ? ScoreMode::Completion : ScoreMode::Profit;
    s.forecastLink = link->get_bool();
    return s;
}

bool isHex(std::string_view s) {
    return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The last line of a journal's tail that ends with its final line feed; empty when the tail
// holds no whole line (a long entry).
std::string_view lastLine(std::string_view tail, bool whole) {
    tail.remove_suffix(1);
    const size_t start = tail.find_last_of('\n');
    if (start == std::string_view::npos) return whole ? tail : std::string_view();
    return tail.substr(start + 1);
}

}  // namespace

std::string tokenHash(std::string_view token) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    if (EVP_Digest(token.data(), token.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1)
        return {};
    std::string hex;
    hex.reserve(size_t{size} * 2);
    for (unsigned int i = 0; i < size; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::string sessionRecordText(const SessionRecord& r) {
    json::object o{{"version", 1},       {"token_sha256", r.tokenHash},     {"name", r.name},
                   {"folder", r.folder}, {"first_program", r.firstProgram}, {"pid", r.pid}};
    o["launch"] = r.launched ? json::value(launchObject(*r.launched)) : json::value(nullptr);
    return json::serialize(o) + "\n";
}

std::optional<SessionRecord> readSessionRecord(std::string_view text) {
    json::error_code ec;
    const json::value v = json::parse(text, ec);
    if (ec || !v.is_object()) return {};
    const json::object& o = v.get_object();
    const json::value* version = o.if_contains("version");
    if (!version || !version->is_int64() || version->get_int64() != 1) return {};
    SessionRecord r;
    if (!readText(o, "token_sha256", r.tokenHash) || r.tokenHash.size() != 64 ||
        !isHex(r.tokenHash) || !readText(o, "name", r.name) || !readText(o, "folder", r.folder) ||
        !readText(o, "first_program", r.firstProgram))
        return {};
    const json::value* pid = o.if_contains("pid");
    if (!pid || !pid->is_int64()) return {};
    r.pid = static_cast<pid_t>(pid->get_int64());
    const json::value* launch = o.if_contains("launch");
    if (!launch) return {};
    if (launch->is_object()) {
        r.launched = readLaunch(launch->get_object());
        if (!r.launched) return {};
    } else if (!launch->is_null()) {
        return {};
    }
    return r;
}

bool isSuiteProgram(std::string_view name) {
    return name == "MENU1" || name == "forecast" || name == "conlab" || name == "DESIGN";
}

JournalState readJournalState(const std::filesystem::path& journal) {
    JournalState state;
    const console::datafolder::Descriptor fd(
        ::open(journal.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 1)
        return state;
    std::string head(kJournalStart.size() + 16, '\0');
    const ssize_t got = ::pread(fd.get(), head.data(), head.size(), 0);
    if (got <= 0) return state;
    head.resize(static_cast<size_t>(got));
    const size_t firstEnd = head.find('\n');
    if (!head.starts_with(kJournalStart) || firstEnd == std::string::npos) return state;
    const std::string first = head.substr(kJournalStart.size(), firstEnd - kJournalStart.size());
    if (!isSuiteProgram(first)) return state;

    const auto size = static_cast<size_t>(st.st_size);
    const size_t take = std::min(size, kTailBytes);
    std::string tail(take, '\0');
    if (::pread(fd.get(), tail.data(), take, static_cast<off_t>(size - take)) !=
        static_cast<ssize_t>(take))
        return state;
    // A journal whose last line was cut (a full disk, a write the crash stopped) is not
    // replayed: the program would take the cut line for a damaged one.
    if (tail.back() != '\n') return state;
    state.written = std::filesystem::last_write_time(journal);
    const std::string_view last = lastLine(tail, take == size);
    if (last.starts_with("closed ")) {
        state.kind = JournalState::Kind::Closed;
    } else if (last.starts_with("handover ")) {
        const std::string_view next = last.substr(9);
        if (!isSuiteProgram(next)) return state;
        state.kind = JournalState::Kind::Handover;
        state.program = std::string(next);
    } else {
        state.kind = JournalState::Kind::Open;
        state.program = first;
    }
    return state;
}

std::vector<std::string> foldersWithSessionFiles(const std::filesystem::path& dataDir) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    const auto scan = [&](const fs::path& dir, const std::string& prefix) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.starts_with(".")) continue;
            std::error_code e;
            if (fs::is_regular_file(
                    fs::symlink_status(it->path() / console::datafolder::kSessionFile, e)))
                found.push_back(prefix + name);
        }
    };
    scan(dataDir, "");
    std::error_code ec;
    const fs::path courses = dataDir / std::string(kCoursesFolder);
    for (fs::directory_iterator it(courses, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string course = it->path().filename().string();
        if (course.starts_with(".")) continue;
        scan(it->path() / std::string(kCourseStudents),
             std::string(kCoursesFolder) + "/" + course + "/" + std::string(kCourseStudents) + "/");
    }
    return found;
}

}  // namespace npserver
