// The line editor as a pure state machine: feed it one key, it says what happened.
#pragma once

#include <string>

#include "console/keys.h"

namespace console {

inline constexpr int kMaxLine = 255;

struct LineEditor {
    std::string text;     // the typed line, code page 437 codes
    int pos = 0;          // cursor position within text, 0..text.size()
    bool insert = false;  // overwrite is the start mode
    int startColumn = 1;  // screen column of text[0], for Tab stops
    int width = 80;       // screen width, for Tab stops

    // Cut: the key was taken only in part (a Tab at the line limit); warn, and draw the line.
    enum class Result { Editing, Refused, Cut, Done, Break };
    Result feed(Key key);
    // Screen column (1-based, within its row) of text position i.
    int columnOf(int i) const { return (startColumn - 1 + i) % width + 1; }
};

}  // namespace console
