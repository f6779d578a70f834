// The one narrow seam to the outside: presenting the screen, keys, time, tones, the wall
// clock and giving the terminal back. The real terminal, the headless mode and the test
// backend each fill this record of callables.
#pragma once

#include <functional>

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
    // Gives the terminal back as it was (before a hand-over or the end of the run).
    std::function<void()> restore;
};

}  // namespace console
