// The keyboard as the protocol's key lines: pure functions, so they can be tested anywhere.

// The editing keys the programs know, by the browser's key name.
const NAMED = {
  Enter: 'enter', Backspace: 'backspace', Delete: 'delete', ArrowLeft: 'left', ArrowRight: 'right',
  End: 'end', Insert: 'insert', Escape: 'esc', Tab: 'tab', Pause: 'interrupt', Cancel: 'interrupt',
};

export function charLine(codePoint) {
  return 'char ' + codePoint.toString(16);
}

// Whether a character can be typed: nothing below space, no DEL and no C1 controls.
function typeable(codePoint) {
  return codePoint >= 0x20 && !(codePoint >= 0x7f && codePoint < 0xa0) && codePoint <= 0x10ffff;
}

// The line a key press sends, or null when it sends none. ev: {key, ctrlKey, altKey, metaKey}.
export function keyLine(ev) {
  const ctrlOnly = ev.ctrlKey && !ev.altKey && !ev.metaKey;
  if (ctrlOnly) {
    const k = ev.key.length === 1 ? ev.key.toLowerCase() : ev.key;
    if (k === 'c' || k === 'Pause' || k === 'Cancel') return 'key interrupt';
    if (k === 'e') return 'key ctrl-e';
    if (k === 'End') return 'key ctrl-end';
    return null;
  }
  if (ev.metaKey) return null;
  if (NAMED[ev.key] && !ev.altKey) return 'key ' + NAMED[ev.key];
  // One character (AltGr comes as Ctrl+Alt on some systems and still types one).
  const chars = Array.from(ev.key);
  if (chars.length !== 1) return null;
  const cp = chars[0].codePointAt(0);
  return typeable(cp) ? charLine(cp) : null;
}

// The lines that type a pasted text: each character as typed, a line end as Enter, a tab as
// Tab; other control characters are left out.
export function pasteLines(text) {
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
