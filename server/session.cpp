// A student's session: relays the program's lines to the attached tab and the tab's keys to
// the program, and ends the program as the interrupt key does when it is left too long.
#include "session.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>

#include "console/datafolder.h"
#include "display_type.h"
#include "duration_text.h"
#include "kept_sessions.h"
#include "lti_side.h"
#include "page_socket.h"

namespace npserver {

namespace {

// Longest line a program may write: a full screen of 80 x 25 cells, each its own run with
// escapes, stays far below it.
constexpr size_t kMaxProgramLine = size_t{256} * 1024;
constexpr size_t kMaxErrorLine = 2048;
// Keys waiting for a program that is busy; more than this are dropped.
constexpr size_t kMaxQueuedKeys = 1024;
// What the page is told when a restored run could not be replayed.
constexpr std::string_view kNotRestoredText =
    "The run you were in could not be restored after the server restarted. Your finished runs "
    "are kept. The suite starts again.";

}  // namespace

Session::Session(Server& server, uint64_t id, std::string name, std::string folder,
                 std::string program, const Child& child, std::string token)
    : server_(server),
      id_(id),
      name_(std::move(name)),
      folder_(std::move(folder)),
      token_(std::move(token)),
      tokenHash_(npserver::tokenHash(token_)),
      reached_(std::move(program)),
      pid_(child.pid),
      input_(server.io(), child.input),
      output_(server.io(), child.output),
      errors_(server.io(), child.errors),
      graceTimer_(server.io()),
      idleTimer_(server.io()),
      warnTimer_(server.io()),
      killTimer_(server.io()),
      keyTokens_(server.settings().keysPerSecond),
      keyTime_(std::chrono::steady_clock::now()),
      lastKey_(keyTime_) {}

void Session::start() {
    readOutput();
    readErrors();
    restartIdle();
    keepSessionFile();
}

void Session::restored(std::string hash, bool replaying, std::chrono::milliseconds graceLeft) {
    token_.clear();
    tokenHash_ = std::move(hash);
    replaying_ = replaying;
    // The program's screen was shown before the restart: a tab that comes back is resuming.
    everAttached_ = true;
    waitForTab(graceLeft);
}

void Session::attach(const std::shared_ptr<PageSocket>& page, std::string_view token) {
    if (auto old = page_.lock(); old && old != page) old->finish(takenMessage());
    page_ = page;
    page->bind(shared_from_this());
    graceTimer_.cancel();
    if (!token.empty()) token_ = std::string(token);
    if (token_.empty()) {
        // Reached by the student's own credential after a restart: the old token is known
        // only by its hash, so the tab gets a new one.
        token_ = newToken();
        tokenHash_ = npserver::tokenHash(token_);
        keepSessionFile();
    }
    page->send(sessionMessage(token_, name_, everAttached_, reached_));
    if (noticePending_) {
        noticePending_ = false;
        page->send(noticeMessage(kNotRestoredText));
    }
    // A program already running has drawn its screen for another tab: it draws it anew.
    if (everAttached_) writeLine("redraw");
    everAttached_ = true;
    // A tab that comes once the warning is out is warned too, with the time still left.
    if (warned_ && !ending_) page->send(idleMessage(idleSecondsLeft()));
}

void Session::detach(const PageSocket* page) {
    if (page_.lock().get() != page) return;
    page_.reset();
    if (finished_) return;
    waitForTab(server_.settings().grace);
}

void Session::waitForTab(std::chrono::milliseconds grace) {
    graceTimer_.expires_after(grace);
    graceTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec)
            self->end("the page was away for more than " +
                      durationText(self->server_.settings().grace));
    });
}

void Session::pageLine(std::string_view line) {
    if (ending_) return;
    if (!takeKeyToken()) {
        server_.logOften("keys over the limit",
                         "dropped student=" + jsonString(name_) + " keys over the limit of " +
                             std::to_string(server_.settings().keysPerSecond) + " a second");
        return;
    }
    restartIdle();
    writeLine(std::string(line));
}

// A bucket of one second's worth of keys, refilled as time passes.
bool Session::takeKeyToken() {
    const double rate = server_.settings().keysPerSecond;
    const auto now = std::chrono::steady_clock::now();
    keyTokens_ += std::chrono::duration<double>(now - keyTime_).count() * rate;
    if (keyTokens_ > rate) keyTokens_ = rate;
    keyTime_ = now;
    if (keyTokens_ < 1) return false;
    keyTokens_ -= 1;
    return true;
}

// The idle time starts again: the warning before its end, then the end itself. A limit
// shorter than the warning's lead is warned of at once.
void Session::restartIdle() {
    const std::chrono::milliseconds idle = server_.settings().idle;
    lastKey_ = std::chrono::steady_clock::now();
    idleEnd_ = lastKey_ + idle;
    warned_ = false;
    warnTimer_.expires_at(std::max(lastKey_, idleEnd_ - idleWarningLead(idle)));
    warnTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->warnIdle();
    });
    idleTimer_.expires_at(idleEnd_);
    idleTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->end("no key for " + durationText(self->server_.settings().idle));
    });
}

void Session::warnIdle() {
    if (ending_ || finished_) return;
    warned_ = true;
    if (auto page = page_.lock())
        page->send(idleMessage(idleWarningLead(server_.settings().idle).count()));
}

long long Session::idleSecondsLeft() const {
    return warningSeconds(std::chrono::duration_cast<std::chrono::milliseconds>(
        idleEnd_ - std::chrono::steady_clock::now()));
}

void Session::end(std::string reason) {
    if (ending_ || finished_) return;
    ending_ = true;
    serverReason_ = std::move(reason);
    writeLine("key interrupt");
    killTimer_.expires_after(server_.settings().stopWait);
    killTimer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->killChild();
    });
}

void Session::stopForRestart() {
    if (finished_) return;
    // A session already ending for good ends now, its program killed.
    if (!ending_) {
        kept_ = true;
        ending_ = true;
        if (auto page = page_.lock()) page->finish(restartingMessage());
        page_.reset();
    }
    graceTimer_.cancel();
    idleTimer_.cancel();
    warnTimer_.cancel();
    killTimer_.cancel();
    killChild();
}

void Session::killChild() {
    // Once reaped, the pid may already name another process.
    if (!exited_) ::kill(pid_, SIGKILL);
}

void Session::writeLine(std::string line) {
    if (!input_.is_open() || inputQueue_.size() >= kMaxQueuedKeys) return;
    inputQueue_.push_back(std::move(line) + "\n");
    if (!writing_) writeNext();
}

void Session::writeNext() {
    if (inputQueue_.empty() || !input_.is_open()) {
        writing_ = false;
        return;
    }
    writing_ = true;
    net::async_write(input_, net::buffer(inputQueue_.front()),
                     [self = shared_from_this(), gen = generation_](beast::error_code ec, size_t) {
                         if (gen != self->generation_) return;
                         self->inputQueue_.pop_front();
                         if (ec) {
                             // The program is gone; what it did not read is of no use.
                             self->inputQueue_.clear();
                             self->writing_ = false;
                             return;
                         }
                         self->writeNext();
                     });
}

void Session::readOutput() {
    net::async_read_until(
        output_, net::dynamic_buffer(outBuffer_, kMaxProgramLine), '\n',
        [self = shared_from_this(), gen = generation_](beast::error_code ec, size_t n) {
            if (gen != self->generation_) return;
            if (ec) {
                if (ec != net::error::eof && ec != net::error::operation_aborted) {
                    self->server_.log("session " + self->folder_ +
                                      ": program output: " + ec.message());
                    self->killChild();
                }
                self->outputDone_ = true;
                // A program that closed its output but lives on cannot be talked to.
                if (!self->exited_) {
                    self->killTimer_.expires_after(self->server_.settings().stopWait);
                    self->killTimer_.async_wait([self](beast::error_code e) {
                        if (!e) self->killChild();
                    });
                }
                self->finishIfDone();
                return;
            }
            std::string line = self->outBuffer_.substr(0, n - 1);
            self->outBuffer_.erase(0, n);
            self->programOutput(std::move(line));
            self->readOutput();
        });
}

void Session::programOutput(std::string line) {
    std::optional<EndLine> end = readEndLine(line);
    if (end && end->how == "unrestorable" && replaying_) {
        // The journal did not bring the run back: the page hears why, not the program's end,
        // and the first program starts afresh once this one is gone.
        server_.log("session " + folder_ + ": the run could not be restored; " +
                    "the first program starts afresh");
        startAfresh_ = true;
        if (auto page = page_.lock()) {
            page->send(noticeMessage(kNotRestoredText));
        } else {
            noticePending_ = true;
        }
        return;
    }
    if (end) {
        keepDisplayType();
        if (end->how == "handover") {
            programFinished(end->detail);
            reached_ = end->detail;
            // The next program keeps a journal of its own from its start.
            replaying_ = false;
        }
        lastEnd_ = std::move(end);
    }
    if (auto page = page_.lock()) page->send(std::move(line));
}

// A program ended or handed over: the display type its record holds is kept for the next
// session, whose NP-DATA a run may have left empty.
void Session::keepDisplayType() {
    const std::filesystem::path dir =
        std::filesystem::absolute(server_.settings().dataDir) / folder_;
    if (std::string error = npserver::keepDisplayType(dir); !error.empty())
        server_.log("session " + folder_ + ": " + error);
}

// A program handed over to the next: it ended normally. conlab hands over to DESIGN after its
// report; the forecasting exercise back to the menu.
void Session::programFinished(const std::string& next) {
    if (!launched_ || !server_.lti()) return;
    if (reached_ == "conlab" && next == "DESIGN") server_.lti()->runFinished(*launched_, true);
    if (reached_ == "forecast") server_.lti()->runFinished(*launched_, false);
}

void Session::readErrors() {
    net::async_read_until(
        errors_, net::dynamic_buffer(errBuffer_, kMaxErrorLine), '\n',
        [self = shared_from_this(), gen = generation_](beast::error_code ec, size_t n) {
            if (gen != self->generation_ || (ec && ec != net::error::not_found)) return;
            const size_t take = ec ? self->errBuffer_.size() : n;
            self->server_.log("program " + self->folder_ + ": " +
                              forLog(self->errBuffer_.substr(0, take), kMaxErrorLine));
            self->errBuffer_.erase(0, take);
            self->readErrors();
        });
}

void Session::reaped(int status) {
    exited_ = true;
    status_ = status;
    finishIfDone();
}

void Session::finishIfDone() {
    if (finished_ || !exited_ || !outputDone_) return;
    if (startAfresh_ && !ending_ && startAfresh()) return;
    finished_ = true;
    graceTimer_.cancel();
    idleTimer_.cancel();
    warnTimer_.cancel();
    killTimer_.cancel();
    beast::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    errors_.close(ignored);
    if (kept_) {
        server_.log("session kept for the restart student=" + jsonString(name_) +
                    " folder=" + folder_ + " reached=" + reached_);
        return server_.sessionEnded(*this);
    }
    removeSessionFile();
    const std::string reason = endReason();
    server_.log("session end student=" + jsonString(name_) + " folder=" + folder_ +
                " reached=" + reached_ + " reason=" + jsonString(reason));
    if (auto page = page_.lock()) page->finish(endedMessage(reason));
    page_.reset();
    server_.sessionEnded(*this);
}

// The first program again, in the same session and folder, with a journal of its own; what
// the program that could not replay left in the pipes is of no use.
bool Session::startAfresh() {
    startAfresh_ = false;
    const std::filesystem::path dir =
        std::filesystem::absolute(server_.settings().dataDir) / folder_;
    if (std::string error = restoreDisplayType(dir); !error.empty())
        server_.log("session " + folder_ + ": " + error);
    Child child = startChild(firstProgram_, dir.string(), {false, server_.settings().journalLimit});
    if (child.pid < 0) {
        server_.log("session " + folder_ + ": " + child.error);
        serverReason_ = "the program could not be started";
        return false;
    }
    ++generation_;
    beast::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    errors_.close(ignored);
    input_.assign(child.input);
    output_.assign(child.output);
    errors_.assign(child.errors);
    inputQueue_.clear();
    writing_ = false;
    outBuffer_.clear();
    errBuffer_.clear();
    killTimer_.cancel();
    const pid_t old = pid_;
    pid_ = child.pid;
    exited_ = outputDone_ = replaying_ = false;
    status_ = 0;
    lastEnd_.reset();
    reached_ = firstProgram_.substr(firstProgram_.find_last_of('/') + 1);
    server_.programReplaced(shared_from_this(), old);
    server_.log("session start student=" + jsonString(name_) + " folder=" + folder_ +
                " program=" + reached_ + " pid=" + std::to_string(pid_) + " afresh");
    readOutput();
    readErrors();
    keepSessionFile();
    return true;
}

// The session file: written whole each time what it holds changes (the token, the program's
// pid), removed when the session ends for good. A file that cannot be written costs only the
// session's restoring after a restart.
void Session::keepSessionFile() {
    SessionRecord record;
    record.tokenHash = tokenHash_;
    record.name = name_;
    record.folder = folder_;
    record.firstProgram = firstProgram_.substr(firstProgram_.find_last_of('/') + 1);
    record.pid = pid_;
    record.launched = launched_;
    const std::filesystem::path file = std::filesystem::absolute(server_.settings().dataDir) /
                                       folder_ / console::datafolder::kSessionFile;
    if (std::string error = console::datafolder::replaceFile(file, sessionRecordText(record), 0600);
        !error.empty())
        server_.log("session " + folder_ + ": " + error + "; it cannot be restored");
}

void Session::removeSessionFile() {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::absolute(server_.settings().dataDir) / folder_ /
                                console::datafolder::kSessionFile,
                            ec);
    if (ec) server_.log("session " + folder_ + ": cannot remove its session file: " + ec.message());
}

std::string Session::endReason() const {
    if (!serverReason_.empty()) return serverReason_;
    if (lastEnd_) {
        if (lastEnd_->how == "failure") return "the program failed: " + lastEnd_->detail;
        if (lastEnd_->how == "interrupt") return "interrupted: " + lastEnd_->detail;
        if (lastEnd_->how == "ended" || lastEnd_->how == "handover") return "the suite ended";
    }
    if (WIFEXITED(status_) && WEXITSTATUS(status_) == 127)
        return "the program could not be started";
    if (WIFSIGNALED(status_))
        return "the program stopped on signal " + std::to_string(WTERMSIG(status_));
    return "the program stopped with status " + std::to_string(WEXITSTATUS(status_));
}

}  // namespace npserver
