// The test backend: every outside effect of a run, recorded or scripted in memory.
#include "console/testing.h"

namespace console {

TestBackend& TestBackend::type(std::string_view line) {
    for (char c : line) {
        auto ch = static_cast<unsigned char>(c);
        if (ch == '\t') {
            keys.push_back(Key{KeyCode::Tab});
        } else if (ch >= 32 && ch != 127) {
            keys.push_back(charKey(ch));
        }
    }
    keys.push_back(Key{KeyCode::Enter});
    return *this;
}

TestBackend& TestBackend::lines(std::initializer_list<std::string_view> answers) {
    for (std::string_view a : answers) type(a);
    return *this;
}

TestBackend& TestBackend::key(Key k) {
    keys.push_back(k);
    return *this;
}

Backend TestBackend::backend() {
    Backend b;
    b.present = [this](const Screen& s, Presentation why) {
        last = s;
        if (why == Presentation::Answer) prompts.push_back(s);
    };
    b.readKey = [this]() {
        if (keys.empty()) return Key{KeyCode::EndOfInput};
        Key k = keys.front();
        keys.pop_front();
        return k;
    };
    b.now = [this]() { return clock; };
    b.waitUntil = [this](double t) {
        if (t > clock) clock = t;
        waits.push_back(clock);
        return true;
    };
    b.tone = [this](float hz, double seconds) { tones.push_back(ToneRecord{clock, hz, seconds}); };
    b.timeOfDay = [this]() { return wall; };
    b.restore = [this](Ending how) {
        restored = true;
        ending = how;
    };
    return b;
}

}  // namespace console
