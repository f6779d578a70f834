// The Console operations: screen output, prompted input, tunes, the suite's files.
#include "console/console.h"

#include <algorithm>

#include "console/lineedit.h"
#include "console/tune.h"

namespace console {

namespace {

constexpr const char* kRedo = "?Redo from start";
constexpr const char* kDataFile = "NP-DATA";
// How much of "NP-DATA" is read for its first value: the longest first field, and blanks
// before it to spare.
constexpr size_t kDataFileStart = 16 * kMaxFirstField;

bool inRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The slot of file number n in outputs_; a number outside 1 to kMaxFiles is an illegal
// function call.
size_t fileSlot(int n) {
    if (!inRange(n, 1, kMaxFiles)) runFailure(kIllegalFunctionCall);
    return static_cast<size_t>(n);
}

}  // namespace

std::string charString(int code) {
    if (!inRange(code, 0, 255)) runFailure(kIllegalFunctionCall);
    return std::string(1, static_cast<char>(code));
}

std::string repeatChar(int count, int code) {
    if (!inRange(count, 0, 255) || !inRange(code, 0, 255)) runFailure(kIllegalFunctionCall);
    return std::string(static_cast<size_t>(count), static_cast<char>(code));
}

Console::Console(Backend backend, std::string programName, SuiteFiles files)
    : backend_(std::move(backend)),
      programName_(std::move(programName)),
      suiteFiles_(std::move(files)) {
    screen_.clear();
}

Console::~Console() { closeAllFiles(true); }

// ---- Text screen -------------------------------------------------------------------

void Console::clearScreen() { screen_.clear(); }

void Console::setCursor(int row, int col) {
    if (!inRange(row, 1, kRows) || !inRange(col, 1, screen_.width))
        runFailure(kIllegalFunctionCall);
    screen_.row = row;
    screen_.col = col;
}

void Console::setColours(int fg) {
    if (!inRange(fg, 0, 31)) runFailure(kIllegalFunctionCall);
    screen_.fg = fg;
}

void Console::setColours(int fg, int bg) {
    if (!inRange(fg, 0, 31) || !inRange(bg, 0, 15)) runFailure(kIllegalFunctionCall);
    screen_.fg = fg;
    screen_.bg = bg;
}

void Console::setColours(int fg, int bg, int border) {
    if (!inRange(border, 0, 15)) runFailure(kIllegalFunctionCall);
    setColours(fg, bg);
    screen_.border = border;
}

void Console::setScreenWidth(int width) {
    if (width != 40 && width != 80) runFailure(kIllegalFunctionCall);
    if (width == screen_.width) return;
    screen_.width = width;
    screen_.clearBlack();
}

void Console::printText(std::string_view text, bool lineEnd) {
    screen_.putItem(text);
    if (lineEnd) screen_.lineAdvance();
}

void Console::printNumber(float v, bool lineEnd) { printText(plainNumber(v) + " ", lineEnd); }

void Console::printUsing(std::string_view mask, float v, bool lineEnd) {
    screen_.putChars(formatUsing(mask, v));
    if (lineEnd) screen_.lineAdvance();
}

void Console::printUsing(std::string_view mask, std::string_view text, bool lineEnd) {
    screen_.putChars(formatUsing(mask, text));
    if (lineEnd) screen_.lineAdvance();
}

// ---- Tunes ---------------------------------------------------------------------------

// Foreground playing: a note or rest begins only when every earlier one has finished.
void Console::waitForSound() {
    if (backend_.now() >= soundBusyUntil_) return;
    backend_.present(screen_, Presentation::Rest);
    if (!backend_.waitUntil(soundBusyUntil_)) runFailure(kBreak);
}

void Console::playTune(std::string_view music) {
    for (const TuneEvent& e : parseTune(music)) {
        if (e.waitFirst) waitForSound();
        double start = std::max(backend_.now(), soundBusyUntil_);
        if (e.hz > 0) backend_.tone(e.hz, e.sounding);
        soundBusyUntil_ = start + e.duration;
    }
}

// Two short tones, 1000 Hz then 500 Hz, for a refused key; the program does not wait.
void Console::warningSound() {
    backend_.tone(1000.0f, 0.055);
    backend_.tone(500.0f, 0.055);
}

// ---- Prompted input ------------------------------------------------------------------

// Draws the line being typed from its start cell, scrolling when it runs past row 24,
// blanks what a longer earlier version left behind, and puts the cursor at pos.
void Console::drawEdit(int& startRow, int startCol, const std::string& text, int oldLen, int pos) {
    const int w = screen_.width;
    auto rowOf = [&](int i) { return startRow + (startCol - 1 + i) / w; };
    auto colOf = [&](int i) { return (startCol - 1 + i) % w + 1; };
    int len = static_cast<int>(text.size());
    while (rowOf(std::max(len, pos)) > kScrollRows && startRow > 1) {
        screen_.scrollUp();
        --startRow;
    }
    auto cell = [&](unsigned char ch) {
        return Cell{ch, static_cast<unsigned char>(screen_.fg),
                    static_cast<unsigned char>(screen_.bg)};
    };
    for (int i = 0; i < std::max(len, oldLen); ++i) {
        int r = rowOf(i);
        if (r > kRows) break;
        const char ch = i < len ? text[static_cast<size_t>(i)] : ' ';
        screen_.at(r, colOf(i)) = cell(static_cast<unsigned char>(ch));
    }
    screen_.row = std::min(rowOf(pos), kRows);
    screen_.col = colOf(pos);
}

std::string Console::readLine() {
    LineEditor ed;
    ed.startColumn = screen_.col;
    ed.width = screen_.width;
    int startRow = screen_.row;
    const int startCol = screen_.col;
    int drawn = 0;
    Presentation why = Presentation::Answer;
    for (;;) {
        backend_.present(screen_, why);
        why = Presentation::Typing;
        LineEditor::Result r = ed.feed(backend_.readKey());
        if (r == LineEditor::Result::Break) runFailure(kBreak);
        if (r == LineEditor::Result::Refused) {
            warningSound();
            continue;
        }
        if (r == LineEditor::Result::Cut) warningSound();
        drawEdit(startRow, startCol, ed.text, drawn, ed.pos);
        drawn = static_cast<int>(ed.text.size());
        if (r == LineEditor::Result::Done) {
            // The cursor goes to the line after the last row the answer occupies.
            int len = static_cast<int>(ed.text.size());
            screen_.row = len == 0 ? startRow : startRow + (startCol - 1 + len - 1) / screen_.width;
            screen_.lineAdvance();
            return ed.text;
        }
    }
}

float Console::readNumber(std::string_view prompt, bool questionMark) {
    for (;;) {
        screen_.putChars(prompt);
        if (questionMark) screen_.putChars("? ");
        NumberAnswer a = parseNumberAnswer(readLine());
        if (a.kind == NumberAnswer::Kind::Number) return a.value;
        if (a.kind == NumberAnswer::Kind::Overflow) printText(kOverflow, true);
        printText(kRedo, true);
    }
}

std::string Console::readText(std::string_view prompt, bool questionMark) {
    for (;;) {
        screen_.putChars(prompt);
        if (questionMark) screen_.putChars("? ");
        if (std::optional<std::string> t = parseTextAnswer(readLine())) return *t;
        printText(kRedo, true);
    }
}

// ---- Suite files ---------------------------------------------------------------------

float Console::readDisplayType() {
    const FileStart f = suiteFiles_.readStart(kDataFile, kDataFileStart);
    if (f.problem) fileFailure(FileUse::Reading, kDataFile, suiteFiles_.folder(), f.problem);
    const FirstField v = readFirstField(f.bytes, f.more);
    if (v.kind == FirstField::Kind::Nothing)
        noDisplayTypeFailure(suiteFiles_.folder(), f.bytes.empty());
    return v.value;
}

void Console::seedFromClock() { randomize(backend_.timeOfDay().second); }

Console::OutputFile& Console::openFile(int file) {
    OutputFile& f = outputs_[fileSlot(file)];
    if (!f.open) runFailure(kIllegalFunctionCall);
    return f;
}

// The file is emptied at once; what is written to it stays here until it is closed.
void Console::openOutput(std::string_view name, File handle) {
    const size_t slot = fileSlot(handle.number);
    if (outputs_[slot].open) closeFile(handle);
    const std::string n(name);
    if (FileProblem p = suiteFiles_.replace(n, ""))
        fileFailure(FileUse::Writing, n, suiteFiles_.folder(), p);
    outputs_[slot] = OutputFile{true, false, n, {}};
}

void Console::writeFile(int file, std::string_view text) {
    OutputFile& f = openFile(file);
    f.content += cp437ToUtf8(text);
    f.written = true;
}

void Console::printText(File file, std::string_view text, bool lineEnd) {
    writeFile(file.number, text);
    if (lineEnd) writeFile(file.number, "\r\n");
}

void Console::printNumber(File file, float v, bool lineEnd) {
    printText(file, plainNumber(v) + " ", lineEnd);
}

void Console::printUsing(File file, std::string_view mask, float v, bool lineEnd) {
    printText(file, formatUsing(mask, v), lineEnd);
}

void Console::printUsing(File file, std::string_view mask, std::string_view text, bool lineEnd) {
    printText(file, formatUsing(mask, text), lineEnd);
}

void Console::writeRecord(File file, std::initializer_list<RecordField> fields) {
    std::string line;
    for (const RecordField& field : fields) {
        if (!line.empty()) line += ',';
        if (const float* v = std::get_if<float>(&field)) {
            line += recordNumber(*v);
        } else {
            line += '"';
            line += std::get<std::string>(field);
            line += '"';
        }
    }
    printText(file, line, true);
}

// A file nothing was written to is still as openOutput left it, and is not written again:
// another run may have put its own complete file there since.
void Console::putInPlace(const OutputFile& f) {
    if (!f.written) return;
    if (FileProblem p = suiteFiles_.replace(f.name, f.content))
        fileFailure(FileUse::Writing, f.name, suiteFiles_.folder(), p);
    placed_.push_back({f.name, f.content});
}

void Console::closeFile(File file) {
    OutputFile& slot = openFile(file.number);
    const OutputFile f = std::move(slot);
    slot = OutputFile{};
    putInPlace(f);
}

void Console::closeAllFiles(bool quiet) {
    for (int n = 1; n <= kMaxFiles; ++n) {
        OutputFile& slot = outputs_[fileSlot(n)];
        if (!slot.open) continue;
        if (!quiet) {
            closeFile(File{n});
            continue;
        }
        const OutputFile f = std::move(slot);
        slot = OutputFile{};
        try {
            putInPlace(f);
        } catch (const RunFailure&) {
            // The run has failed already; its first message is the one that counts.
        }
    }
}

void Console::startProgram(std::string_view name) {
    closeAllFiles();
    throw HandOver{std::string(name)};
}

// ---- The end of a run ----------------------------------------------------------------

void Console::presentFinal() { backend_.present(screen_, Presentation::Final); }

void Console::restoreTerminal(Ending how) {
    if (backend_.restore) backend_.restore(how);
}

}  // namespace console
