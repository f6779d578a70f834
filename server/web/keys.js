// The keyboard as the protocol's key lines: pure functions, so they can be tested anywhere.

// The editing keys the programs know, by the browser's key name. The keys the line editor
// refuses (Up, Down, Home, the page and function keys) go too, as a terminal sends them: it
// answers them with the warning sound.
const NAMED = {
  Enter: 'enter', Backspace: 'backspace', Delete: 'delete', ArrowLeft: 'left', ArrowRight: 'right',
  End: 'end', Insert: 'insert', Escape: 'esc', Tab: 'tab',
  ArrowUp: 'up', ArrowDown: 'down', Home: 'home', PageUp: 'pageup', PageDown: 'pagedown',
};
for (let n = 1; n <= 12; n++) NAMED['F' + n] = 'f' + n;

// The keys that would end the program at once: the page asks first (see isInterrupt).
const INTERRUPTS = new Set(['c', 'Pause', 'Cancel']);

export function charLine(codePoint) {
  return 'char ' + codePoint.toString(16);
}

// Whether a character can be typed: nothing below space, no DEL and no C1 controls.
function typeable(codePoint) {
  return codePoint >= 0x20 && !(codePoint >= 0x7f && codePoint < 0xa0) && codePoint <= 0x10ffff;
}

// Whether a key press is the interrupt (Ctrl-C, Ctrl-Break, Pause), which the page sends as
// `key interrupt` only once the student has said yes.
export function isInterrupt(ev) {
  if (ev.key === 'Pause' || ev.key === 'Cancel') return !ev.altKey && !ev.metaKey;
  const ctrlOnly = ev.ctrlKey && !ev.altKey && !ev.metaKey;
  return ctrlOnly && INTERRUPTS.has(ev.key.length === 1 ? ev.key.toLowerCase() : ev.key);
}

// The line an editing key sends, or null when it sends none. ev: {key, ctrlKey, altKey,
// metaKey, shiftKey}. Characters come as text (textLines), not as key presses, so that an
// on-screen keyboard, an input method or dictation types them the same way; the interrupt is
// asked for first (isInterrupt). Shift+Tab is the page's: it leaves the screen.
export function editingKeyLine(ev) {
  const ctrlOnly = ev.ctrlKey && !ev.altKey && !ev.metaKey;
  if (ctrlOnly) {
    const k = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
    if (k === 'e') return 'key ctrl-e';
    if (k === 'End') return 'key ctrl-end';
    return null;
  }
  if (ev.metaKey || ev.altKey || ev.ctrlKey) return null;
  if (ev.key === 'Tab' && ev.shiftKey) return null;
  return Object.hasOwn(NAMED, ev.key) ? 'key ' + NAMED[ev.key] : null;
}

// The lines that type a text (typed, composed, dictated or pasted): each character as typed,
// a line end as Enter, a tab as Tab; other control characters are left out.
export function textLines(text) {
  const lines = [];
  const chars = Array.from(text.replace(/\r\n?/g, '\n'));
  for (const ch of chars) {
    const cp = ch.codePointAt(0);
    if (ch === '\n') lines.push('key enter');
    else if (ch === '\t') lines.push('key tab');
    else if (typeable(cp)) lines.push(charLine(cp));
  }
  return lines;
}
