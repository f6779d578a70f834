// What the real backends share: the signals that end, suspend or resize a run, the wake-up
// pipe their handlers write to, the clock, the terminal's modes that must be undone on every
// way out, and standard output and input (as keys or as lines).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"

namespace console::posixio {

// ---- Signals -------------------------------------------------------------------------
// A handler only sets its flag and writes a byte into the wake-up pipe, so that a blocked
// wait returns; the waiting loops do the work.

// SIGINT, SIGTERM and SIGHUP end the run; SIGPIPE shows as EPIPE. With terminal, also
// suspend, continue and (with resize) window changes, and the fatal signals, which give the
// terminal back before the process dies.
void catchSignals(bool terminal, bool resize);
// Gives the signals their old actions back; keepEnding keeps the ending signals caught, for
// a hand-over (the exec of the next program resets them).
void releaseSignals(bool keepEnding = false);
// An ending signal has come.
bool endRequested();
// Just before the exec of the next program: false when an ending signal came first (the run
// ends instead); from now on one ends the process at once. handOverFailed undoes it.
bool beginHandOver();
void handOverFailed();
// Takes a flag the handlers left (true once per signal).
bool takeResized();
bool takeSuspend();
bool takeContinued();
// Stops the process as the suspend key asked, once the terminal has been given back; returns
// when it is continued (at once, when no shell could ever continue it).
void stopAsSuspended();
// Whether any of the three is waiting.
bool serviceWanted();

// ---- The terminal's modes ------------------------------------------------------------

// Reads the terminal's modes on standard input; false when it is no terminal.
bool saveTerminalModes();
// Raw keys (Ctrl-C and Ctrl-Z keep their signals) and back. TCSADRAIN: answers typed ahead
// stay for whoever reads next.
void enterRawMode();
void leaveRawMode();
// The screen is ours (the alternate screen is up); kept: the modes are back but the
// alternate screen stays for a hand-over's next program. An ending process that still
// holds either leaves the alternate screen on its way out.
void setScreenOwned(bool owned);
bool screenOwned();
void setScreenKept(bool kept);
bool screenKept();
// Gives back whatever is still held, with async-signal-safe calls only; registered to run
// at exit once.
void giveBackAtExit();

// ---- Time ----------------------------------------------------------------------------

double monotonicNow();
WallClock localTimeOfDay();
// Blocks until now() reaches t or an ending signal comes (false); service runs first and
// after every wake-up.
bool sleepUntil(double t, const std::function<bool()>& stop, const std::function<void()>& service);

bool localeTakesUtf8();

// ---- Standard output -----------------------------------------------------------------

// Writes to standard output. A write error (a closed pipe, a hung-up terminal) means no
// reader is left: gone. Once the run is ending, a reader that stopped reading gets a
// moment, not forever.
struct Output {
    bool gone = false;
    bool writeAll(std::string_view bytes);
};

// ---- Standard input ------------------------------------------------------------------

// Standard input as keys: a terminal through the key decoder, told the time (in raw mode, or
// as the terminal's own mode delivers them); anything else (a pipe, a file) line by line, each line
// handed to onLine (control characters other than Tab removed, at most a few thousand bytes
// kept). One byte is read at a time, so whatever follows stays for the next program.
struct Input {
    bool terminalKeys = false;  // standard input is a terminal: keys through the decoder
    std::function<void(std::string_view line, std::vector<Key>& keys)> onLine;
    std::vector<Key> keys;  // decoded and not yet taken
    size_t next = 0;
    bool ended = false;

    // The next key already decoded or in a complete line, if any.
    bool take(Key& k);
    // Whether keys or bytes are waiting to be taken.
    bool waiting();
    // Blocks until input, a signal or (watchOutput) the reader of standard output going
    // away; the only timeout is the one that decides a lone Esc.
    void await(Output& out, bool watchOutput);

    KeyDecoder decoder;
    std::string ahead;  // line mode: bytes read and not yet split into lines
    std::string line;   // line mode: the answer line so far
    bool lineStarted = false;
    bool takeLine();
    void end();
    void read();
};

// ---- The backends --------------------------------------------------------------------

// Each one takes what it needs from standard input and output; the caller has caught the
// signals and opened the wake-up pipe.
Backend makeTerminalBackend(bool keysFromTerminal);
// Keys from a terminal go through the key decoder, in raw mode when rawKeys.
Backend makeHeadlessBackend(bool keysFromTerminal, bool rawKeys);
Backend makeStreamBackend();

void openWakePipe();

}  // namespace console::posixio
