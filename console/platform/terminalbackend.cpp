// The terminal backend: the rendered screen on the alternate screen, raw keys, the bell,
// suspend and resize, the notice of a window too small, and the give-back for each ending.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "console/posixio.h"
#include "console/terminal.h"

namespace console::posixio {

namespace {

constexpr double kBellGap = 0.2;  // the two tones of the warning sound make one bell

struct TerminalState {
    bool keysFromTerminal = false;
    bool restored = false;
    TerminalRenderer renderer;
    Screen last;  // the latest presentation, for repaints
    bool presented = false;
    std::string pendingOut;  // the take-over and bells, sent with the next frame
    Input in;
    Output out;
    double lastBell = -1e9;
};

// One write per presentation: whatever waited to go out goes with the frame.
void show(TerminalState& p, const std::string& frame) {
    p.pendingOut += frame;
    if (p.pendingOut.empty()) return;
    if (!p.out.writeAll(p.pendingOut)) p.renderer.invalidate();
    p.pendingOut.clear();
}

void repaint(TerminalState& p) {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0) {
        p.renderer.setWindow(ws.ws_row, ws.ws_col);
    } else {
        p.renderer.setWindow(0, 0);
    }
    if (p.presented && screenOwned()) show(p, p.renderer.frame(p.last));
}

void takeOver(TerminalState& p) {
    if (p.keysFromTerminal) enterRawMode();
    if (!p.out.gone) {
        setScreenOwned(true);
        p.pendingOut += kTakeOverSequence;
        repaint(p);
    }
}

// The screen as the way out wants it: kept for a hand-over's next program, else the shell's
// own screen back, after a failure with the last screen written on it so that the student
// sees where the run stopped.
std::string_view screenGiveBack(Ending how) {
    if (screenOwned()) {
        if (how == Ending::HandOver)
            setScreenKept(true);  // before ownership goes: no gap for signals
        setScreenOwned(false);
        return how == Ending::HandOver ? kHandOverSequence : kRestoreSequence;
    }
    if (screenKept() && how != Ending::HandOver) {
        setScreenKept(false);
        return kLeaveScreenSequence;
    }
    return {};
}

void giveBack(TerminalState& p, Ending how) {
    std::string_view screen = screenGiveBack(how);
    if (!screen.empty()) {
        p.pendingOut += screen;
        if (how == Ending::Failure && p.presented)
            p.pendingOut += plainScreenText(p.last, p.renderer.utf8());
        p.out.writeAll(p.pendingOut);
        p.pendingOut.clear();
    }
    leaveRawMode();
}

void suspend(TerminalState& p) {
    giveBack(p, Ending::Ended);
    stopAsSuspended();
    takeOver(p);
}

// The work the signal handlers left: suspend, continue, resize.
void service(TerminalState& p) {
    if (p.restored) return;
    if (takeSuspend()) suspend(p);
    if (takeContinued())
        takeOver(p);  // stopped by someone else: the shell may have changed the modes
    if (takeResized()) repaint(p);
}

void bell(TerminalState& p) {
    if (!screenOwned()) return;
    double t = monotonicNow();
    if (t - p.lastBell < kBellGap) return;
    p.lastBell = t;
    // The program presents the screen before it waits or ends, within moments.
    p.pendingOut += '\a';
}

// While the window is too small for the screen the notice is up instead: the student cannot
// see what a key would act on.
bool screenUnseen(const TerminalState& p) {
    return screenOwned() && p.presented && !p.renderer.fits(p.last.width);
}

// A key typed at the notice is discarded with the warning sound; no frame follows to carry
// the bell, so it goes at once.
void refuseUnseen(TerminalState& p) {
    bell(p);
    if (p.pendingOut.empty()) return;
    p.out.writeAll(p.pendingOut);
    p.pendingOut.clear();
}

Key readKey(TerminalState& p) {
    for (;;) {
        if (endRequested() || p.out.gone) return Key{KeyCode::Interrupt};
        service(p);
        Key k;
        if (p.in.take(k)) {
            if (k.code == KeyCode::Interrupt || !screenUnseen(p)) return k;
            refuseUnseen(p);
            continue;
        }
        if (p.in.ended) return Key{KeyCode::EndOfInput};
        p.in.await(p.out, false);
    }
}

void present(TerminalState& p, const Screen& s, Presentation why) {
    if (serviceWanted()) service(p);
    p.last = s;
    p.presented = true;
    // While typed or pasted keys wait, the next presentation shows them all at once.
    if (why == Presentation::Typing && p.in.waiting()) return;
    if (screenOwned()) show(p, p.renderer.frame(s));
}

// Once only, except that a hand-over whose next program did not start is completed later.
void restore(TerminalState& p, Ending how) {
    if (p.restored && !(screenKept() && how != Ending::HandOver)) return;
    p.restored = true;
    giveBack(p, how);
    releaseSignals(how == Ending::HandOver);
}

}  // namespace

Backend makeTerminalBackend(bool keysFromTerminal) {
    auto p = std::make_shared<TerminalState>();
    p->keysFromTerminal = keysFromTerminal;
    p->in.terminalKeys = keysFromTerminal;
    p->in.onLine = appendLineKeys;
    p->renderer.setUtf8(localeTakesUtf8());
    catchSignals(true, true);
    giveBackAtExit();
    takeOver(*p);

    Backend b;
    b.present = [p](const Screen& s, Presentation why) { present(*p, s, why); };
    b.readKey = [p] { return readKey(*p); };
    b.now = monotonicNow;
    b.waitUntil = [p](double t) {
        return sleepUntil(
            t, [p] { return p->out.gone; }, [p] { service(*p); });
    };
    b.tone = [p](float, double) { bell(*p); };
    b.timeOfDay = localTimeOfDay;
    b.restore = [p](Ending how) { restore(*p, how); };
    return b;
}

}  // namespace console::posixio
