// The test backend: scripted answers, a virtual clock that advances instead of sleeping,
// recorded tones and a snapshot of the screen each time the program waits for an answer.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"

namespace console {

struct ToneRecord {
    double at = 0;
    float hz = 0;
    double seconds = 0;
};

struct TestBackend {
    std::deque<Key> keys;           // what the student types, in order
    double clock = 0;               // virtual monotonic time, seconds
    WallClock wall{};               // what timeOfDay() answers
    std::vector<ToneRecord> tones;  // every tone started
    std::vector<Screen> prompts;    // the screen at each wait for an answer
    std::vector<double> waits;      // the virtual time at the end of each wait
    Screen last;                    // the latest presentation
    bool restored = false;
    Ending ending = Ending::Ended;  // how the last restore() said the run ends

    // Queues an answer line followed by Enter (bytes are taken as typed characters).
    TestBackend& type(std::string_view line);
    // Queues several answer lines.
    TestBackend& lines(std::initializer_list<std::string_view> answers);
    TestBackend& key(Key k);

    // The callables of the seam, bound to this record (which must outlive them).
    Backend backend();
};

}  // namespace console
