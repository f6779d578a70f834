// The headless backend: a snapshot of the screen at each wait for an answer and at the end,
// answers from standard input line by line (or key by key from a terminal that shows the
// snapshots), and a reader that goes away ending the run.
#include <signal.h>

#include <memory>
#include <string>

#include "console/posixio.h"
#include "console/terminal.h"

namespace console::posixio {

namespace {

struct HeadlessState {
    bool rawKeys = false;  // keys from a terminal in raw mode, to be given back
    bool restored = false;
    int answers = 0;
    Input in;
    Output out;
};

void suspend(HeadlessState& p) {
    leaveRawMode();
    stopAsSuspended();
    if (p.rawKeys) enterRawMode();
}

void service(HeadlessState& p) {
    if (p.restored) return;
    if (takeSuspend()) suspend(p);
    if (takeContinued() && p.rawKeys) enterRawMode();
}

Key readKey(HeadlessState& p) {
    for (;;) {
        if (endRequested() || p.out.gone) return Key{KeyCode::Interrupt};
        service(p);
        Key k;
        if (p.in.take(k)) return k;
        if (p.in.ended) return Key{KeyCode::EndOfInput};
        p.in.await(p.out, true);
    }
}

void restore(HeadlessState& p, Ending how) {
    leaveRawMode();
    releaseSignals(how == Ending::HandOver);
    p.restored = true;
}

}  // namespace

Backend makeHeadlessBackend(bool keysFromTerminal, bool rawKeys) {
    auto p = std::make_shared<HeadlessState>();
    p->rawKeys = rawKeys;
    p->in.terminalKeys = keysFromTerminal;
    p->in.onLine = appendLineKeys;
    catchSignals(keysFromTerminal, false);
    giveBackAtExit();
    if (rawKeys) enterRawMode();

    Backend b;
    b.present = [p](const Screen& s, Presentation why) {
        std::string text = headlessSnapshot(s, why, p->answers);
        if (!text.empty()) p->out.writeAll(text);
    };
    b.readKey = [p] { return readKey(*p); };
    b.now = monotonicNow;
    b.waitUntil = [p](double t) {
        return sleepUntil(
            t, [p] { return p->out.gone; }, [p] { service(*p); });
    };
    b.tone = [](float, double) {};
    b.timeOfDay = localTimeOfDay;
    b.restore = [p](Ending how) { restore(*p, how); };
    return b;
}

}  // namespace console::posixio
