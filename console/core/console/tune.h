// Tunes: the music-string subset the programs play, parsed into timed events.
#pragma once

#include <string_view>
#include <vector>

namespace console {

// One element of a tune: a note (hz > 0) or a rest (hz == 0).
struct TuneEvent {
    float hz = 0;           // pitch; 0 for a rest
    double duration = 0;    // seconds the element occupies
    double sounding = 0;    // seconds the note sounds (7/8 of its duration); 0 for a rest
    bool waitFirst = true;  // foreground playing: wait for earlier notes before it begins
};

// Parses a music string (notes A-G with #, +, -, lengths and dots; rests P with dots;
// MF; blanks and ";" skipped) at tempo 120, octave 4, note length 4, normal articulation.
std::vector<TuneEvent> parseTune(std::string_view music);

}  // namespace console
