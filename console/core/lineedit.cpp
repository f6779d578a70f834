// The line editor's keys: overwrite and insert modes, Tab stops, erasing, the 255 limit.
#include "console/lineedit.h"

namespace console {

namespace {

// Writes one character at the cursor in the current mode; false when the line is full.
bool typeChar(LineEditor& ed, char c) {
    auto size = static_cast<int>(ed.text.size());
    if (!ed.insert && ed.pos < size) {
        ed.text[static_cast<size_t>(ed.pos++)] = c;
        return true;
    }
    if (size >= kMaxLine) return false;
    ed.text.insert(ed.text.begin() + ed.pos, c);
    ++ed.pos;
    return true;
}

}  // namespace

LineEditor::Result LineEditor::feed(Key key) {
    auto size = static_cast<int>(text.size());
    switch (key.code) {
        case KeyCode::Char:
            return typeChar(*this, static_cast<char>(key.ch)) ? Result::Editing : Result::Refused;
        case KeyCode::Tab: {
            // Blanks up to and including the next column whose number is a multiple of 8.
            int blanks = 8 - (columnOf(pos) - 1) % 8;
            int typed = 0;
            while (typed < blanks && typeChar(*this, ' ')) ++typed;
            if (typed == blanks) return Result::Editing;
            // Every blank the full line refuses is a refused character.
            return typed == 0 ? Result::Refused : Result::Cut;
        }
        case KeyCode::Backspace:
            if (pos > 0) text.erase(static_cast<size_t>(--pos), 1);
            return Result::Editing;
        case KeyCode::Delete:
            if (pos < size) text.erase(static_cast<size_t>(pos), 1);
            return Result::Editing;
        case KeyCode::Left:
            insert = false;
            if (pos > 0) --pos;
            return Result::Editing;
        case KeyCode::Right:
            insert = false;
            if (pos < size) ++pos;
            return Result::Editing;
        case KeyCode::End:
            insert = false;
            pos = size;
            return Result::Editing;
        case KeyCode::EraseToEnd:
            insert = false;
            text.erase(static_cast<size_t>(pos));
            return Result::Editing;
        case KeyCode::Escape:
            insert = false;
            text.clear();
            pos = 0;
            return Result::Editing;
        case KeyCode::Insert:
            insert = !insert;
            return Result::Editing;
        case KeyCode::Enter:
            insert = false;
            return Result::Done;
        case KeyCode::Interrupt:
        case KeyCode::EndOfInput:
            return Result::Break;
        case KeyCode::Other:
            break;
    }
    return Result::Refused;
}

}  // namespace console
