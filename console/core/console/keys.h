// Keys as the line editor sees them, and the decoder that turns terminal bytes into keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace console {

enum class KeyCode {
    Char,  // a printable character; Key::ch holds its code page 437 code
    Enter,
    Tab,
    Backspace,
    Delete,
    Left,
    Right,
    End,
    EraseToEnd,  // Ctrl-E or Ctrl-End
    Escape,
    Insert,
    Interrupt,   // Ctrl-C, Ctrl-Break, or a signal that ends the run
    EndOfInput,  // no more input will come
    Other,       // any other editing or cursor key: refused with the warning sound
};

struct Key {
    KeyCode code = KeyCode::Other;
    unsigned char ch = 0;
    bool operator==(const Key&) const = default;
};

inline Key charKey(unsigned char c) { return Key{KeyCode::Char, c}; }

// Turns the bytes a terminal sends into keys. Pure: it is told the time of each chunk
// of bytes. An Esc followed by "[" or "O" starts a sequence; followed by any other byte it
// is the Escape key and that byte a key of its own; with nothing after it within
// kEscTimeout it is the Escape key alone.
class KeyDecoder {
  public:
    static constexpr double kEscTimeout = 0.05;

    // Feeds bytes that arrived at time t (seconds); appends complete keys to out.
    void feed(std::string_view bytes, double t, std::vector<Key>& out);
    // Called when no byte has arrived until time t; flushes a pending lone Esc.
    void idle(double t, std::vector<Key>& out);
    // True while bytes of an unfinished sequence are held back.
    bool pending() const { return !buf_.empty(); }
    // The time at which idle() should be called to decide a pending Esc.
    double deadline() const { return since_ + kEscTimeout; }

  private:
    void decode(std::vector<Key>& out, bool flush);
    std::string buf_;
    double since_ = 0;
};

}  // namespace console
