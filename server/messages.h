// The messages the server reads and writes besides the program's own lines: the page's
// lines checked before they reach a program, the server's own JSON messages to the page,
// the program's end lines it follows for its log, and session tokens.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace npserver {

// Whether a page line is one of the program's keys (`char H`, `key NAME`, `redraw`) in the
// exact form the protocol gives; only such lines ever reach a program.
bool isProgramLine(std::string_view line);

// A page's request to the server itself, before it is attached to a session.
struct PageRequest {
    enum class Kind { None, Login, Resume, Code, Ticket } kind = Kind::None;
    std::string value;  // the name or the code as typed, or the token or ticket
};
// `login NAME`, `resume TOKEN` (32 lower-case hex digits), `code CODE` (the class code as
// typed, at most kMaxCodeText bytes) and `ticket TICKET` (43 base64url characters).
inline constexpr size_t kMaxCodeText = 64;
inline constexpr size_t kTicketLength = 43;
PageRequest readPageRequest(std::string_view message);

// The server's messages to the page.
std::string sessionMessage(std::string_view token, std::string_view name, bool resumed,
                           std::string_view program);
std::string refusedMessage(std::string_view reason);
std::string takenMessage();
std::string endedMessage(std::string_view reason);
// The server is stopping to start again at once: the page resumes the session with its token.
std::string restartingMessage();
// A line for the status line, as a program's own notice is.
std::string noticeMessage(std::string_view text);
// The session ends as by the idle limit in this many seconds unless a key comes.
std::string idleMessage(long long seconds);

// A time as the idle warning says it: whole seconds, rounded down, at least 1.
long long warningSeconds(std::chrono::milliseconds left);
// How long before the idle limit the page is warned: 2 minutes when the limit is over 4
// minutes, else half the limit, as warningSeconds says it.
std::chrono::seconds idleWarningLead(std::chrono::milliseconds idle);

// A string as a JSON string literal, quotes included; the text must be UTF-8.
std::string jsonString(std::string_view utf8);

// A program's end line, as far as the server needs it: how the program ended and the next
// program's name or the message. Empty when the line is not an end line.
struct EndLine {
    std::string how;
    std::string detail;
};
std::optional<EndLine> readEndLine(std::string_view line);

// 128 random bits from the kernel as 32 hex digits. Empty when the kernel gives none.
std::string newToken();

// Whether two strings are equal, in a time that does not depend on where they differ.
bool sameSecret(std::string_view a, std::string_view b);

// The text with every byte outside printable ASCII shown as \xHH, for the log.
std::string forLog(std::string_view text, size_t max = 80);

}  // namespace npserver
