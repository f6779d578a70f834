// The one narrow seam to the outside: presenting the screen, keys, time, tones, the wall
// clock and giving the terminal back. The real terminal, the headless mode and the test
// backend each fill this record of callables.
#pragma once

#include <functional>
#include <string_view>

#include "console/keys.h"
#include "console/screen.h"

namespace console {

// Why the screen is being presented.
enum class Presentation {
    Answer,  // the program starts waiting for an answer (first key of a line)
    Typing,  // the program waits for the next key of the same line
    Rest,    // the program waits through a tune's rest
    Final,   // the run ends (hand-over, failure, interrupt)
};

// How a run ends, which decides what the terminal is given back with.
enum class Ending {
    HandOver,  // the next program takes the screen over as it stands
    Ended,     // the run is over: the shell gets its own screen back
    Failure,   // a failure or the interrupt: the last screen stays visible after the run
};

struct WallClock {
    int year = 1987, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

struct Backend {
    // Shows the screen (and its cursor) as it is now.
    std::function<void(const Screen&, Presentation)> present;
    // Blocks until the next key; Interrupt on the interrupt key or an ending signal,
    // EndOfInput when no more input can come.
    std::function<Key()> readKey;
    // Monotonic time in seconds.
    std::function<double()> now;
    // Blocks until now() reaches t; false when a signal ended the wait (end the run).
    std::function<bool(double t)> waitUntil;
    // Starts a tone of hz for the given seconds and returns at once.
    std::function<void(float hz, double seconds)> tone;
    // The date and time of day.
    std::function<WallClock()> timeOfDay;
    // Gives the terminal back (its modes as they were) for the way the run ends. May be
    // called again; after a hand-over that did not happen, a later call completes it.
    std::function<void(Ending)> restore;
    // Tells a front end that shows the end apart from the screen how the run ended ("handover"
    // with the next program's name, "failure" or "interrupt" with the message line, "ended");
    // empty where the screen says it all.
    std::function<void(std::string_view how, std::string_view detail)> announceEnd;
    // Gives a front end with a status line a message (UTF-8) apart from the screen; empty
    // where there is none.
    std::function<void(std::string_view text)> notice;
};

}  // namespace console
