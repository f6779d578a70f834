// One student's session on the class server: the program's process and its pipes.
#pragma once

#include <sys/types.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "child.h"
#include "courses.h"
#include "messages.h"
#include "server.h"

namespace npserver {

// One student's run of the suite: the program's process and pipes, the tab attached to it
// (if any), and the timers that warn the page and end it when it is left alone too long.
class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(Server& server, uint64_t id, std::string name, std::string folder, std::string program,
            const Child& child, std::string token);
    // Starts relaying and keeps the session file, so that a restarted server can restore it.
    void start();
    // A session a restarted server took up again from its session file: no tab, no token but
    // its hash, and the grace time left since the journal was last written. replaying: the
    // program replays its journal, and may say it cannot.
    void restored(std::string tokenHash, bool replaying, std::chrono::milliseconds graceLeft);
    // The program the session starts again with when a run cannot be restored (a path).
    void setFirstProgram(std::string path) { firstProgram_ = std::move(path); }
    // The session of a student a platform launched: its runs are scored in the gradebook.
    void setLaunched(LaunchedStudent student) { launched_ = std::move(student); }
    const std::optional<LaunchedStudent>& launched() const { return launched_; }
    // The tab that shows the session from now on; an earlier one is told it was taken over.
    // token: the one the tab resumed with; without it a restored session, which keeps only
    // its hash, gets a new one.
    void attach(const std::shared_ptr<PageSocket>& page, std::string_view token = {});
    // The tab closed or was lost: the session waits for it the grace time.
    void detach(const PageSocket* page);
    // One checked key line from the attached tab.
    void pageLine(std::string_view line);
    // Ends the session as the interrupt key does, with this reason; a program that is
    // still running after the stop wait is killed.
    void end(std::string reason);
    // The server stops to start again: the tab is told so, the program is killed at once and
    // the session file and the journal stay, for the next server to restore.
    void stopForRestart();
    // The program's process has been reaped with this wait status.
    void reaped(int status);

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }
    const std::string& tokenHash() const { return tokenHash_; }
    pid_t pid() const { return pid_; }
    // What the instructor sees of it: its number, the program it has got to, when the last
    // key came (or it started), and whether a tab shows it.
    uint64_t id() const { return id_; }
    const std::string& reached() const { return reached_; }
    std::chrono::steady_clock::time_point lastKey() const { return lastKey_; }
    bool connected() const { return !page_.expired(); }

  private:
    void readOutput();
    void readErrors();
    void waitForTab(std::chrono::milliseconds grace);
    void keepSessionFile();
    void removeSessionFile();
    bool startAfresh();
    void programOutput(std::string line);
    void programFinished(const std::string& next);
    void keepDisplayType();
    void writeLine(std::string line);
    void writeNext();
    void restartIdle();
    void warnIdle();
    // The whole seconds left before the idle limit ends the session, as the warning says them.
    long long idleSecondsLeft() const;
    bool takeKeyToken();
    void killChild();
    void finishIfDone();
    std::string endReason() const;

    Server& server_;
    uint64_t id_;
    std::string name_, folder_, token_, tokenHash_;
    std::string firstProgram_;
    std::string reached_;  // the program the session got to
    pid_t pid_;
    net::posix::stream_descriptor input_, output_, errors_;
    std::string outBuffer_, errBuffer_;
    std::deque<std::string> inputQueue_;
    bool writing_ = false;
    std::weak_ptr<PageSocket> page_;
    bool everAttached_ = false;
    net::steady_timer graceTimer_, idleTimer_, warnTimer_, killTimer_;
    std::chrono::steady_clock::time_point idleEnd_;  // when the idle limit ends the session
    bool warned_ = false;                            // the idle warning's time has come
    std::optional<EndLine> lastEnd_;
    std::optional<LaunchedStudent> launched_;
    std::string serverReason_;  // why the server ended it, when it did
    bool ending_ = false, exited_ = false, outputDone_ = false, finished_ = false;
    // The program replays a journal; it said it cannot, and the first program starts afresh;
    // the page is still to be told so; the session is kept for a restarted server.
    bool replaying_ = false, startAfresh_ = false, noticePending_ = false, kept_ = false;
    // Counts the programs the session has run: a handler of an earlier one's pipes that runs
    // late does nothing.
    uint64_t generation_ = 0;
    int status_ = 0;
    double keyTokens_;
    std::chrono::steady_clock::time_point keyTime_;
    std::chrono::steady_clock::time_point lastKey_;
};

}  // namespace npserver
