// The music-string subset: notes, rests, lengths, dots and the playing modes.
#include "console/tune.h"

#include <cctype>
#include <cmath>

#include "console/failure.h"

namespace console {

namespace {

constexpr double kTempo = 120;  // quarter notes a minute
constexpr int kDefaultLength = 4;
constexpr int kOctave = 4;
constexpr double kA4 = 1760;  // the note A of octave 4, in Hz

struct Reader {
    std::string_view s;
    size_t i = 0;
    void skipBlanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == ';')) ++i;
    }
    bool more() {
        skipBlanks();
        return i < s.size();
    }
    char peekUpper() {
        skipBlanks();
        return i < s.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])))
                            : '\0';
    }
    // A number written after an element, or -1 when none is.
    int number() {
        skipBlanks();
        if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
        int n = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && n < 1000)
            n = n * 10 + (s[i++] - '0');
        return n;
    }
    int dots() {
        int n = 0;
        while (peekUpper() == '.') {
            ++i;
            ++n;
        }
        return n;
    }
};

double lengthSeconds(int length, int dots) {
    double d = 240.0 / (kTempo * length);
    for (int k = 0; k < dots; ++k) d *= 1.5;
    return d;
}

int lengthOrDefault(Reader& r) {
    int n = r.number();
    if (n < 0) return kDefaultLength;
    if (n < 1 || n > 64) runFailure(kIllegalFunctionCall);
    return n;
}

}  // namespace

std::vector<TuneEvent> parseTune(std::string_view music) {
    static constexpr int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    std::vector<TuneEvent> events;
    Reader r{music};
    double articulation = 7.0 / 8.0;
    const bool foreground = true;  // the only playing mode the programs use
    while (r.more()) {
        char c = r.peekUpper();
        ++r.i;
        if (c >= 'A' && c <= 'G') {
            int semi = kSemitone[c - 'A'];
            char acc = r.peekUpper();
            if (acc == '#' || acc == '+') {
                ++semi;
                ++r.i;
            } else if (acc == '-') {
                --semi;
                ++r.i;
            }
            int length = lengthOrDefault(r);
            double dur = lengthSeconds(length, r.dots());
            float hz = static_cast<float>(kA4 * std::pow(2.0, (semi - 9) / 12.0 + (kOctave - 4)));
            events.push_back(TuneEvent{hz, dur, dur * articulation, foreground});
        } else if (c == 'P') {
            int length = r.number();
            if (length < 1 || length > 64) runFailure(kIllegalFunctionCall);
            events.push_back(TuneEvent{0, lengthSeconds(length, r.dots()), 0, foreground});
        } else if (c == 'M') {
            char mode = r.peekUpper();
            ++r.i;
            switch (mode) {
                case 'F':
                    break;  // foreground playing, the start setting
                case 'N':
                    articulation = 7.0 / 8.0;
                    break;
                case 'L':
                    articulation = 1.0;
                    break;
                case 'S':
                    articulation = 3.0 / 4.0;
                    break;
                default:
                    runFailure(kIllegalFunctionCall);
            }
        } else {
            runFailure(kIllegalFunctionCall);
        }
    }
    return events;
}

}  // namespace console
