// The stream backend: the screen as updates of changed cells, tones and the end of the run as
// JSON lines on standard output; keys and redraw requests as plain lines on standard input.
#include <memory>
#include <string>

#include "console/posixio.h"
#include "console/stream.h"

namespace console::posixio {

namespace {

struct StreamState {
    Input in;
    Output out;
    Screen shown;  // what the page shows, valid once sent
    bool fullWanted = true;
    bool sentCursorShown = false;
    int pageAttr = -1;  // the attribute of the last run the page got
    Screen last;        // the latest presentation
    bool lastCursorShown = false;
    bool presented = false;
    bool redrawWanted = false;
};

// Sends what changed since the last update (everything when a full one is wanted); nothing
// when neither a cell nor the cursor changed.
void send(StreamState& p, const Screen& s, bool cursorShown) {
    const bool full = p.fullWanted || p.shown.width != s.width;
    if (!full && cursorShown == p.sentCursorShown && s.row == p.shown.row && s.col == p.shown.col &&
        s.cells == p.shown.cells)
        return;
    // A line's edit while the student types goes in a short form.
    std::string brief =
        !full && cursorShown && p.sentCursorShown ? streamShortUpdate(s, p.shown, p.pageAttr) : "";
    p.out.writeAll(!brief.empty() ? brief
                                  : streamScreenUpdate(s, full ? nullptr : &p.shown, cursorShown,
                                                       &p.pageAttr));
    p.shown = s;
    p.sentCursorShown = cursorShown;
    p.fullWanted = false;
}

void onLine(StreamState& p, std::string_view line, std::vector<Key>& keys) {
    StreamRequest r = parseStreamLine(line);
    if (r.kind == StreamRequest::Kind::Key) keys.push_back(r.key);
    if (r.kind == StreamRequest::Kind::Redraw) p.redrawWanted = true;
}

// A redraw request is answered at once with the whole screen as it was last presented.
void answerRedraw(StreamState& p) {
    if (!p.redrawWanted) return;
    p.redrawWanted = false;
    p.fullWanted = true;
    if (p.presented) send(p, p.last, p.lastCursorShown);
}

Key readKey(StreamState& p) {
    for (;;) {
        if (endRequested() || p.out.gone) return Key{KeyCode::Interrupt};
        answerRedraw(p);
        Key k;
        if (p.in.take(k)) return k;
        answerRedraw(p);
        if (p.in.ended) return Key{KeyCode::EndOfInput};
        p.in.await(p.out, true);
    }
}

void present(StreamState& p, const Screen& s, Presentation why) {
    p.last = s;
    p.lastCursorShown = why == Presentation::Answer || why == Presentation::Typing;
    p.presented = true;
    // While typed keys wait, the next presentation shows them all at once.
    if (why == Presentation::Typing && p.in.waiting()) return;
    send(p, s, p.lastCursorShown);
}

}  // namespace

Backend makeStreamBackend() {
    auto p = std::make_shared<StreamState>();
    p->in.onLine = [raw = p.get()](std::string_view line, std::vector<Key>& keys) {
        onLine(*raw, line, keys);
    };
    catchSignals(false, false);

    Backend b;
    b.present = [p](const Screen& s, Presentation why) { present(*p, s, why); };
    b.readKey = [p] { return readKey(*p); };
    b.now = monotonicNow;
    b.waitUntil = [p](double t) {
        return sleepUntil(
            t, [p] { return p->out.gone; }, nullptr);
    };
    b.tone = [p](float hz, double seconds) { p->out.writeAll(streamToneLine(hz, seconds)); };
    b.timeOfDay = localTimeOfDay;
    b.restore = [](Ending how) { releaseSignals(how == Ending::HandOver); };
    b.announceEnd = [p](std::string_view how, std::string_view detail) {
        p->out.writeAll(streamEndLine(how, detail));
    };
    b.notice = [p](std::string_view text) { p->out.writeAll(streamNoticeLine(text)); };
    return b;
}

}  // namespace console::posixio
