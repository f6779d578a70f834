// The runs kept pending in the students' folders (console/datafolder.h): a run whose history
// entry could not be made at its hand-over, kept as hard links of its files. The server files
// them into the history when it can: at the start of each session of that student, and on one
// timer over the folders that have any.
#pragma once

// Asio 1.74's awaitable.hpp uses std::exchange without including <utility>.
// clang-format off
#include <utility>
// clang-format on

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace npserver {

// What filing one student's pending runs did: the entries made, and a line for each run that
// stays pending, saying why.
struct Filing {
    std::vector<std::string> entries;
    std::vector<std::string> failures;
};
// Files each pending run of the student's folder as a new entry of its history under the run's
// own date and time, made whole as every entry is (console/datafolder.h's makeEntry, by hard
// links, which take no space), and then takes the pending names away. A run that an entry
// already holds (the server stopped between the two) only loses its pending names. A run whose
// entry cannot be made stays pending, as it was.
Filing filePendingRuns(const std::filesystem::path& studentFolder);

// A student with pending runs, as the instructor's page lists them.
struct PendingStudent {
    std::string folder;                // relative to the students' folder
    std::string name;                  // as the owner file records it
    std::vector<std::string> entries;  // the runs' would-be entry names
};
// Every student folder of studentsDir (a folder, not a link, not hidden, with its owner file)
// that holds a pending run, by folder name.
std::vector<PendingStudent> pendingStudents(const std::filesystem::path& studentsDir);

// How often the timer files the pending runs of every folder.
inline constexpr std::chrono::minutes kPendingFilingPeriod{5};

// The one timer that files the pending runs of the student folders under the data folder
// (each folder of it, and each course's folder of students), logging what it filed and what
// stays pending.
class PendingFiling {
  public:
    using Log = std::function<void(const std::string&)>;
    PendingFiling(boost::asio::io_context& io, const std::filesystem::path& dataDir,
                  std::chrono::steady_clock::duration period, Log log);
    // Arms the timer; each time it runs out, every folder with pending runs is filed and the
    // timer is armed again, until stop().
    void start();
    void stop();
    // Files the pending runs of one folder now (a student's session starts there).
    void fileFolder(const std::filesystem::path& studentFolder);
    // Files the pending runs of every student folder now.
    void fileAll();

  private:
    void wait();
    boost::asio::steady_timer timer_;
    std::filesystem::path dataDir_;
    std::chrono::steady_clock::duration period_;
    Log log_;
    bool stopped_ = false;
};

}  // namespace npserver
