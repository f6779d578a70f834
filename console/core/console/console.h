// The shared Console module: the screen, numbers, prompted input, tunes, the suite's
// files and the hand-over to the next program. Program code talks only to this.
#pragma once

#include <array>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/backend.h"
#include "console/failure.h"
#include "console/files.h"
#include "console/keys.h"
#include "console/numbers.h"
#include "console/random.h"
#include "console/screen.h"

namespace console {

// Whether a display type read from "NP-DATA" means a colour display: only exactly 1 does.
// Each program fills its own colour scheme from it.
inline bool isColourDisplay(float displayType) { return displayType == 1.0f; }

// A string of one code page 437 character, and of count copies of one.
std::string charString(int code);
std::string repeatChar(int count, int code);

// A field of a record line: a number (record form) or a text (between double quotes).
using RecordField = std::variant<float, std::string>;

inline constexpr int kMaxFiles = 3;  // file numbers 1 to 3

// An output file by its number, so that file output never reads as screen output with a
// number ("printNumber(5, true)").
struct File {
    int number = 0;
};

class Console {
  public:
    // programName names the program in failure notes; files holds the suite's files.
    Console(Backend backend, std::string programName, SuiteFiles files);
    // The suite's files in workDir on the real file system (defined with that adapter, in
    // console/posixfiles.cpp).
    Console(Backend backend, std::string programName,
            const std::filesystem::path& workDir = std::filesystem::path("."));
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Text screen and character output.
    void clearScreen();
    void setCursor(int row, int col);
    void setColours(int fg);
    void setColours(int fg, int bg);
    void setColours(int fg, int bg, int border);
    void setScreenWidth(int width);
    // Back to the plain text screen: on this system the screen is always one, so nothing to do.
    void resetTextScreen() {}
    void printText(std::string_view text, bool lineEnd = false);
    void printNumber(float v, bool lineEnd = false);
    void printUsing(std::string_view mask, float v, bool lineEnd = false);
    void printUsing(std::string_view mask, std::string_view text, bool lineEnd = false);
    void playTune(std::string_view music);

    // The same output directed into an open file (no line width, CR LF line ends). The text is
    // code page 437, as on the screen; the file gets it in UTF-8.
    void printText(File file, std::string_view text, bool lineEnd = false);
    void printNumber(File file, float v, bool lineEnd = false);
    void printUsing(File file, std::string_view mask, float v, bool lineEnd = false);
    void printUsing(File file, std::string_view mask, std::string_view text, bool lineEnd = false);

    // Prompted line input. Both block until a valid line has been entered.
    float readNumber(std::string_view prompt, bool questionMark = false);
    std::string readText(std::string_view prompt, bool questionMark = false);

    // Suite start-up, files and hand-over. An output file is created empty by openOutput and
    // gets everything written to it at once, whole, when it is closed.
    float readDisplayType();
    void seedFromClock();
    void openOutput(std::string_view name, File file);
    void writeRecord(File file, std::initializer_list<RecordField> fields);
    void closeFile(File file);
    [[noreturn]] void startProgram(std::string_view name);

    // Random numbers.
    void randomize(int n) { random_.randomize(n); }
    float nextRandom() { return random_.next(); }

    WallClock timeOfDay() { return backend_.timeOfDay(); }

    const Screen& screen() const { return screen_; }
    const std::string& programName() const { return programName_; }
    const SuiteFiles& suiteFiles() const { return suiteFiles_; }

    // A file this run put in place with something in it: its name and its whole content.
    struct PlacedFile {
        std::string name;
        std::string content;  // UTF-8
    };

  private:
    // What only the runner does (console/guard.h): close every file at the end, show the last
    // screen, give the terminal back.
    friend struct RunnerAccess;
    // Writes out and closes every open file; quietly ignores errors when a run has failed.
    void closeAllFiles(bool quiet = false);
    void presentFinal();
    void restoreTerminal(Ending how);

    std::string readLine();
    void drawEdit(int& startRow, int startCol, const std::string& text, int oldLen, int pos);
    void warningSound();
    // An output file between openOutput and closeFile: its name and what has been written.
    struct OutputFile {
        bool open = false;
        bool written = false;  // anything written since openOutput left the file empty
        std::string name;
        std::string content;  // UTF-8
    };
    void writeFile(int file, std::string_view text);
    OutputFile& openFile(int file);
    void putInPlace(const OutputFile& f);
    void waitForSound();

    Backend backend_;
    std::string programName_;
    SuiteFiles suiteFiles_;
    Screen screen_;
    Random random_;
    std::array<OutputFile, kMaxFiles + 1> outputs_{};
    std::vector<PlacedFile> placed_;  // in the order they were put in place
    double soundBusyUntil_ = 0;       // when every note and rest started so far has finished
};

}  // namespace console
