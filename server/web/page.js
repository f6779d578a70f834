// The page's driver: sign-in, the WebSocket to the server, the screen (drawn, and as text for
// screen readers, selection and copying), typing, sound and the status line. The server's and
// the program's messages are JSON; the page's are plain lines.
import { editingKeyLine, isInterrupt, textLines } from './keys.js';
import { cursorRowText, foldRow, screenNews } from './reader.js';
import { PALETTES, ROWS, applyShort, applyUpdate, cellColours, createGrid, createRenderer, gridRows } from './screen.js';
import { createSpeaker } from './sound.js';

const $ = (id) => document.getElementById(id);
const TOKEN_KEY = 'npsuite.token', NAME_KEY = 'npsuite.name', SCHEME_KEY = 'npsuite.scheme';
const SOUND_KEY = 'npsuite.sound', BLINK_KEY = 'npsuite.blinking';
const SITE = 'Marketing management simulations';
const BLINK_MS = 270;        // half a blink period
const SEND_GAP_MS = 30;      // lines typed in a burst (a paste, dictation) stay under the server's 40 keys a second
const HELD_KEYS_MAX = 64;    // keys typed while reconnecting, sent once the session is back
const NEWS_WAIT_MS = 200;    // a screen is read out once its updates have settled this long
const LOG_MAX = 300;         // entries the screen log keeps
const TONE_SIGN_MIN_MS = 250;

// The programs of the suite, as the page's title names them.
const PROGRAMS = {
  MENU1: 'The suite\u2019s menu',
  forecast: 'Life-cycle sales forecasting',
  conlab: 'New-product positioning',
  DESIGN: 'The concept\u2019s design record',
};

// The browser's storage where the page may use it; in a frame of another site a browser may
// refuse it (third-party storage blocked), and the page then keeps what it needs in memory.
function storage(kind) {
  try {
    const s = window[kind];
    s.getItem(TOKEN_KEY);
    return s;
  } catch {
    const held = new Map();
    return {
      getItem: (k) => (held.has(k) ? held.get(k) : null),
      setItem: (k, v) => held.set(k, String(v)),
      removeItem: (k) => held.delete(k),
    };
  }
}
const sessionStore = storage('sessionStorage'), localStore = storage('localStorage');

const grid = createGrid();
const renderer = createRenderer($('screen-canvas'));
const speaker = createSpeaker();
let scheme = localStore.getItem(SCHEME_KEY) === 'monochrome' ? 'monochrome' : 'colour';
const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');
let blinking = localStore.getItem(BLINK_KEY) === null ? !reducedMotion.matches : localStore.getItem(BLINK_KEY) === 'on';
let blinkOn = true;
let blinkTimer = null;
let socket = null;
let attached = false;      // the socket shows a session
let finalWord = false;     // the server has said its last word on this socket
let retryDelay = 1000;
let lastEnd = null;        // the program's last end line
const heldKeys = [];
const outQueue = [];       // lines waiting for their turn, so that a burst keeps to the limit
let outTimer = null;
let lastSent = 0;

// ---- the status line -------------------------------------------------------------------

function setStatus(kind, text, action = null) {
  $('status-line').className = kind;
  $('status-text').textContent = text;
  const button = $('status-action');
  button.hidden = !action;
  if (action) {
    button.textContent = action.label;
    button.onclick = action.run;
  }
}

// A notice on the status line; the idle warning's goes with the next key, the others stay.
let noticeGoesWithKey = false;
function setNotice(text, goesWithKey = false) {
  $('notice').textContent = text;
  noticeGoesWithKey = goesWithKey;
}

let toneSignTimer = null;
function showToneSign(ms) {
  $('tone-sign').hidden = false;
  clearTimeout(toneSignTimer);
  toneSignTimer = setTimeout(() => { $('tone-sign').hidden = true; }, Math.max(TONE_SIGN_MIN_MS, Math.min(ms, 3000)));
}

function showProgram(name) {
  const label = PROGRAMS[name];
  document.title = label ? `${label} \u2013 ${SITE}` : SITE;
  $('session-title').textContent = label ? `${label} (${name})` : SITE;
}

function showLanding(message) {
  $('session').hidden = true;
  $('landing').hidden = false;
  document.title = SITE;
  $('login-message').textContent = message || '';
  $('login-name').value = sessionStore.getItem(NAME_KEY) || '';
  $('login-name').focus();
}

function showSession() {
  $('landing').hidden = true;
  $('session').hidden = false;
  fit();
  redraw();
  $('typing').focus();
}

// ---- the screen, drawn and as text -----------------------------------------------------

let drawPending = false;
function redraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    renderer.draw(grid, PALETTES[scheme], blinking ? blinkOn : true);
    showText();
  });
}

// The text layer lies over the canvas, cell on cell, its letters clear: it is what screen
// readers read, what a selection selects and what a copy copies.
const rowElements = [];
let shownRows = [];
function buildText() {
  const layer = $('screen-text');
  for (let r = 0; r < ROWS; r++) {
    const row = document.createElement('div');
    row.className = 'row';
    layer.append(row);
    rowElements.push(row);
  }
}

function showText() {
  const rows = gridRows(grid);
  for (let r = 0; r < ROWS; r++)
    if (rows[r] !== shownRows[r]) rowElements[r].textContent = rows[r];
  shownRows = rows;
  placeTyping();
}

let cellBox = { w: 8, h: 16 };
function fit() {
  const size = renderer.fit($('screen-area'));
  const screen = $('screen');
  screen.style.width = size.width + 'px';
  screen.style.height = size.height + 'px';
  const w = size.width / grid.width, h = size.height / ROWS;
  cellBox = { w, h };
  const layer = $('screen-text');
  layer.style.fontSize = (h * 0.8).toFixed(2) + 'px';
  layer.style.lineHeight = h.toFixed(3) + 'px';
  // The font's own advance, stretched or squeezed to a cell's width.
  const probe = document.createElement('span');
  probe.textContent = 'M'.repeat(grid.width);
  probe.style.whiteSpace = 'pre';
  layer.append(probe);
  const advance = probe.getBoundingClientRect().width / grid.width || w;
  probe.remove();
  layer.style.setProperty('--stretch', (w / advance).toFixed(4));
  layer.dataset.width = String(grid.width);
  placeTyping();
}

// The typing field follows the cursor, where an input method shows what is being composed.
function placeTyping() {
  const t = $('typing');
  t.style.left = ((grid.cursor.col - 1) * cellBox.w).toFixed(1) + 'px';
  t.style.top = ((grid.cursor.row - 1) * cellBox.h).toFixed(1) + 'px';
  t.style.width = Math.max(cellBox.w, 2).toFixed(1) + 'px';
  t.style.height = cellBox.h.toFixed(1) + 'px';
  t.style.fontSize = (cellBox.h * 0.8).toFixed(2) + 'px';
  $('typing-row').textContent = grid.cursor.shown ? cursorRowText(shownRows, grid.cursor) : '';
}

function setBlinking(on) {
  blinking = on;
  $('blinking').setAttribute('aria-pressed', String(on));
  $('blinking').textContent = on ? 'Blinking: on' : 'Blinking: off';
  clearInterval(blinkTimer);
  blinkTimer = null;
  blinkOn = true;
  if (on) blinkTimer = setInterval(() => { blinkOn = !blinkOn; if (!$('session').hidden) redraw(); }, BLINK_MS);
  redraw();
}

function setSound(on) {
  speaker.setEnabled(on);
  $('sound').setAttribute('aria-pressed', String(on));
  $('sound').textContent = on ? 'Sound: on' : 'Sound: off';
}

function showScheme() {
  const grey = scheme === 'monochrome';
  $('scheme').setAttribute('aria-pressed', String(grey));
  $('scheme').textContent = grey ? 'Page palette: grey' : 'Page palette: colour';
}

// ---- what the screen says --------------------------------------------------------------

let heard = Array(ROWS).fill('');
let newsTimer = null;

function screenChanged() {
  clearTimeout(newsTimer);
  newsTimer = setTimeout(tellNews, NEWS_WAIT_MS);
}

// A student's own typing, echoed on the cursor's row, is not read back as news.
function typingEchoed() {
  heard = foldRow(heard, gridRows(grid), grid.cursor.row);
}

function tellNews() {
  const rows = gridRows(grid);
  const news = screenNews(heard, rows);
  heard = rows;
  if (!news.length) return;
  $('screen-news').textContent = news.join('\n');
  logEntry(news);
}

function logEntry(lines) {
  const list = $('log-entries');
  const item = document.createElement('li');
  const time = document.createElement('time');
  const now = new Date();
  time.dateTime = now.toISOString();
  time.textContent = now.toLocaleTimeString();
  const text = document.createElement('pre');
  text.textContent = lines.join('\n');
  item.append(time, text);
  list.append(item);
  while (list.children.length > LOG_MAX) list.firstElementChild.remove();
}

// ---- the connection --------------------------------------------------------------------

function socketUrl() {
  return (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/socket';
}

// Opens a socket whose first message is the given request (a login or a resume).
function connect(request) {
  if (socket) socket.onclose = socket.onmessage = null, socket.close();
  finalWord = false;
  attached = false;
  const ws = new WebSocket(socketUrl());
  socket = ws;
  ws.onopen = () => ws.send(request);
  ws.onmessage = (ev) => receive(ev.data);
  ws.onclose = () => {
    if (ws !== socket) return;
    socket = null;
    if (finalWord) return;
    const token = sessionStore.getItem(TOKEN_KEY);
    if (!token) return showLanding('The server cannot be reached. Please try again.');
    setStatus('reconnecting', 'Reconnecting\u2026');
    setTimeout(() => connect('resume ' + token), retryDelay);
    retryDelay = Math.min(retryDelay * 2, 10000);
  };
}

function login(name) {
  sessionStore.setItem(NAME_KEY, name);
  sessionStore.removeItem(TOKEN_KEY);
  connect('login ' + name);
}

// Sends one line at once when the last went long enough ago, else in its turn.
function send(line) {
  if (finalWord) return;
  if (noticeGoesWithKey) setNotice('');
  outQueue.push(line);
  drain();
}

function drain() {
  if (outTimer) return;
  while (outQueue.length) {
    const wait = lastSent + SEND_GAP_MS - performance.now();
    if (wait > 0) {
      outTimer = setTimeout(() => { outTimer = null; drain(); }, wait);
      return;
    }
    lastSent = performance.now();
    const line = outQueue.shift();
    if (socket && attached && socket.readyState === WebSocket.OPEN) socket.send(line);
    else if (heldKeys.length < HELD_KEYS_MAX) heldKeys.push(line);
  }
}

function receive(data) {
  let msg;
  try {
    msg = JSON.parse(data);
  } catch {
    return;
  }
  if (typeof msg === 'string' || typeof msg === 'number' || Array.isArray(msg)) {
    if (applyShort(grid, msg)) typingEchoed(), redraw();
    return;
  }
  if (!msg || typeof msg.t !== 'string') return;
  switch (msg.t) {
    case 'session':
      sessionStore.setItem(TOKEN_KEY, String(msg.token));
      attached = true;
      retryDelay = 1000;
      grid.needFull = true;
      heard = Array(ROWS).fill('');
      $('typing').disabled = false;
      if (typeof msg.program === 'string') showProgram(msg.program);
      setStatus('connected', 'Connected as ' + String(msg.name));
      setNotice('');
      showSession();
      while (heldKeys.length) socket.send(heldKeys.shift());
      break;
    case 'screen': {
      const width = grid.width;
      if (applyUpdate(grid, msg)) {
        if (grid.width !== width) fit();
        redraw();
        screenChanged();
      }
      break;
    }
    case 'tone':
      speaker.tone(Number(msg.hz), Number(msg.ms));
      showToneSign(Number(msg.ms));
      break;
    case 'idle': {
      const seconds = Math.max(1, Math.round(Number(msg.seconds) || 0));
      const left = seconds >= 120 ? `${Math.round(seconds / 60)} minutes` : `${seconds} seconds`;
      const text = `No key for a long while: this session ends in ${left}. Press any key to keep it.`;
      setNotice(text, true);
      $('screen-news').textContent = text;
      break;
    }
    case 'notice': {
      // A word for the student from the program or the server (a journal that cannot be
      // written, a run that could not be restored): the status line, read out, and the log.
      const text = String(msg.text || '');
      setNotice(text);
      $('screen-news').textContent = text;
      logEntry([text]);
      break;
    }
    case 'restarting':
      // The server stops for a restart and keeps the session: the page reconnects to the new
      // one, which restores it.
      retryDelay = 1000;
      setStatus('reconnecting', 'The server is restarting\u2026 this page reconnects by itself.');
      break;
    case 'end':
      lastEnd = msg;
      if (msg.how === 'handover' && typeof msg.to === 'string') showProgram(msg.to);
      break;
    case 'refused':
      finalWord = true;
      sessionStore.removeItem(TOKEN_KEY);
      showLanding(String(msg.reason));
      break;
    case 'taken':
      finalWord = true;
      attached = false;
      sessionEnded('This session is now open in another tab.', {
        label: 'Use it here',
        run: () => connect('resume ' + sessionStore.getItem(TOKEN_KEY)),
      });
      break;
    case 'ended':
      finalWord = true;
      attached = false;
      sessionStore.removeItem(TOKEN_KEY);
      // A student the course's platform signed in starts again from the course, as themselves.
      if (location.pathname === '/lti/student') {
        sessionEnded('Session ended: ' + endText(String(msg.reason)) +
                     '. To play again, open the exercise again from your course.');
        break;
      }
      sessionEnded('Session ended: ' + endText(String(msg.reason)), {
        label: 'Start again',
        run: () => login(sessionStore.getItem(NAME_KEY) || ''),
      });
      break;
  }
}

// The session is no longer here: the keys stop, and the focus goes to what comes next.
function sessionEnded(text, action = null) {
  outQueue.length = 0;
  heldKeys.length = 0;
  setNotice('');
  const typing = $('typing');
  const hadFocus = document.activeElement === typing;
  typing.disabled = true;
  setStatus('ended', text, action);
  if (action && hadFocus) $('status-action').focus();
}

// The server's reason, with the program's own message when it left one.
function endText(reason) {
  const message = lastEnd && typeof lastEnd.message === 'string' ? lastEnd.message : '';
  lastEnd = null;
  return message && !reason.includes(message) ? reason + ' (' + message + ')' : reason;
}

// ---- typing ----------------------------------------------------------------------------

// Editing keys arrive as key presses; text arrives as input (typed, composed by an input
// method, dictated, chosen on an on-screen keyboard), each character sent once. The field
// keeps nothing: the answer lives in the program's line editor and on its screen.
function onTypingKey(ev) {
  if (ev.isComposing || ev.keyCode === 229) return;
  speaker.start();
  if (isInterrupt(ev)) {
    ev.preventDefault();
    askInterrupt();
    return;
  }
  const line = editingKeyLine(ev);
  if (!line) return;
  ev.preventDefault();
  send(line);
}

function takeText() {
  const t = $('typing');
  const text = t.value;
  t.value = '';
  for (const line of textLines(text)) send(line);
}

function onTypingInput(ev) {
  if (ev.isComposing) return;
  switch (ev.inputType) {
    case 'deleteContentBackward': $('typing').value = ''; return send('key backspace');
    case 'deleteContentForward': $('typing').value = ''; return send('key delete');
    case 'insertLineBreak': case 'insertParagraph': $('typing').value = ''; return send('key enter');
    default: return takeText();
  }
}

function onPaste(ev) {
  if ($('session').hidden || ev.target.closest('input, dialog')) return;
  ev.preventDefault();
  if (finalWord) return;
  for (const line of textLines(ev.clipboardData ? ev.clipboardData.getData('text') : '')) send(line);
  $('typing').focus();
}

// A key pressed while the focus is elsewhere in the session (after a click on the text, say)
// goes to the typing field, except where it copies a selection or works a button.
function onPageKey(ev) {
  if ($('session').hidden || ev.target === $('typing')) return;
  if (ev.target.closest('button, input, textarea, dialog, a, summary')) return;
  if (isInterrupt(ev) && !window.getSelection().isCollapsed) return;  // copies the selection
  if (ev.key === 'Tab' || ev.ctrlKey || ev.metaKey || ev.altKey || finalWord) return;
  $('typing').focus();
  onTypingKey(ev);
}

// ---- the interrupt ---------------------------------------------------------------------

function askInterrupt() {
  if (finalWord || !attached) return;
  const dialog = $('interrupt-dialog');
  if (!dialog.open) dialog.showModal();
}

function answerInterrupt(end) {
  $('interrupt-dialog').close();
  if (end) send('key interrupt');
  if (!finalWord) $('typing').focus();
}

// ---- a view for tests ------------------------------------------------------------------

// Tests in a browser read the screen here, as text and colour numbers, and can change nothing
// through it.
window.npsuitePage = Object.freeze({
  width: () => grid.width,
  rows: () => gridRows(grid),
  cell: (row, col) => {
    if (!(row >= 1 && row <= ROWS && col >= 1 && col <= grid.width)) return null;
    const cell = grid.cells[(row - 1) * grid.width + (col - 1)];
    return { ch: cell.ch, ...cellColours(cell) };
  },
  cursor: () => ({ ...grid.cursor }),
});

// ---- start -----------------------------------------------------------------------------

function init() {
  buildText();
  showScheme();
  setSound(localStore.getItem(SOUND_KEY) !== 'off');
  setBlinking(blinking);
  $('scheme').onclick = () => {
    scheme = scheme === 'colour' ? 'monochrome' : 'colour';
    localStore.setItem(SCHEME_KEY, scheme);
    showScheme();
    redraw();
  };
  $('sound').onclick = () => {
    const on = !speaker.enabled();
    localStore.setItem(SOUND_KEY, on ? 'on' : 'off');
    setSound(on);
    speaker.start();
  };
  $('blinking').onclick = () => {
    localStore.setItem(BLINK_KEY, blinking ? 'off' : 'on');
    setBlinking(!blinking);
  };
  reducedMotion.addEventListener('change', () => {
    if (localStore.getItem(BLINK_KEY) === null) setBlinking(!reducedMotion.matches);
  });
  $('log-toggle').onclick = () => {
    const open = $('log').hidden;
    $('log').hidden = !open;
    $('log-toggle').setAttribute('aria-expanded', String(open));
    if (open) $('log').scrollIntoView({ block: 'nearest' });
  };
  $('interrupt').onclick = askInterrupt;
  $('interrupt-end').onclick = () => answerInterrupt(true);
  $('interrupt-keep').onclick = () => answerInterrupt(false);
  $('interrupt-dialog').addEventListener('close', () => { if (!finalWord && !$('session').hidden) $('typing').focus(); });
  $('login-form').onsubmit = (ev) => {
    ev.preventDefault();
    speaker.start();
    const name = $('login-name').value.trim();
    if (name) login(name);
  };

  const typing = $('typing');
  typing.addEventListener('keydown', onTypingKey);
  typing.addEventListener('input', onTypingInput);
  typing.addEventListener('compositionend', takeText);
  window.addEventListener('keydown', onPageKey);
  window.addEventListener('paste', onPaste);
  // A click or a tap on the screen types there (a touch screen opens its keyboard); a drag
  // selects its text instead.
  $('screen').addEventListener('click', () => {
    speaker.start();
    if (window.getSelection().isCollapsed && !finalWord) typing.focus();
  });
  for (const button of $('touch-keys').querySelectorAll('button')) {
    // The field keeps the focus, so that an on-screen keyboard stays open.
    button.addEventListener('pointerdown', (ev) => ev.preventDefault());
    button.addEventListener('click', () => { speaker.start(); send('key ' + button.dataset.key); });
  }
  new ResizeObserver(() => { if (!$('session').hidden) fit(), redraw(); }).observe($('screen-area'));

  // A launch from the course's platform leads here with a one-use ticket in the fragment: the
  // student is signed in already. The ticket leaves the address at once; a reload resumes.
  const launched = /^#ticket=([A-Za-z0-9_-]{43})$/.exec(location.hash);
  if (launched) history.replaceState(null, '', location.pathname);
  const token = sessionStore.getItem(TOKEN_KEY);
  if (launched) {
    sessionStore.removeItem(TOKEN_KEY);
    setStatus('reconnecting', 'Signing in\u2026');
    showSession();
    connect('ticket ' + launched[1]);
  } else if (token) {
    setStatus('reconnecting', 'Reconnecting\u2026');
    showSession();
    connect('resume ' + token);
  } else {
    showLanding('');
  }
}

init();
