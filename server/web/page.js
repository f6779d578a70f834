// The page's driver: login, the WebSocket to the server, the screen, keys and sound, and the
// status line. The server's and the program's messages are JSON; the page's are plain lines.
import { keyLine, pasteLines } from './keys.js';
import { PALETTES, ROWS, applyShort, applyUpdate, cellColours, createGrid, createRenderer, gridRows } from './screen.js';
import { createSpeaker } from './sound.js';

const $ = (id) => document.getElementById(id);
const TOKEN_KEY = 'npsuite.token', NAME_KEY = 'npsuite.name', SCHEME_KEY = 'npsuite.scheme';
const BLINK_MS = 270;        // half a blink period
const PASTE_GAP_MS = 35;     // typed paste stays under the server's keys per second
const HELD_KEYS_MAX = 64;    // keys typed while reconnecting, sent once the session is back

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
const renderer = createRenderer($('screen'));
const speaker = createSpeaker();
let scheme = localStore.getItem(SCHEME_KEY) === 'monochrome' ? 'monochrome' : 'colour';
let blinkOn = true;
let socket = null;
let attached = false;      // the socket shows a session
let finalWord = false;     // the server has said its last word on this socket
let retryDelay = 1000;
let lastEnd = null;        // the program's last end line
const heldKeys = [];
const pasteQueue = [];
let pasteTimer = null;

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

function showLanding(message) {
  $('session').hidden = true;
  $('landing').hidden = false;
  $('login-message').textContent = message || '';
  $('login-name').value = sessionStore.getItem(NAME_KEY) || '';
  $('login-name').focus();
}

function showSession() {
  $('landing').hidden = true;
  $('session').hidden = false;
  renderer.fit($('screen-area'));
  redraw();
  $('screen').focus();
}

// ---- drawing ---------------------------------------------------------------------------

let drawPending = false;
function redraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    renderer.draw(grid, PALETTES[scheme], blinkOn);
  });
}

function showScheme() {
  $('scheme').textContent = scheme === 'colour' ? 'Monochrome' : 'Colour';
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

function send(line) {
  if (socket && attached && socket.readyState === WebSocket.OPEN) socket.send(line);
  else if (heldKeys.length < HELD_KEYS_MAX) heldKeys.push(line);
}

function receive(data) {
  let msg;
  try {
    msg = JSON.parse(data);
  } catch {
    return;
  }
  if (typeof msg === 'string' || typeof msg === 'number' || Array.isArray(msg)) {
    if (applyShort(grid, msg)) redraw();
    return;
  }
  if (!msg || typeof msg.t !== 'string') return;
  switch (msg.t) {
    case 'session':
      sessionStore.setItem(TOKEN_KEY, String(msg.token));
      attached = true;
      retryDelay = 1000;
      grid.needFull = true;
      setStatus('connected', 'Connected as ' + String(msg.name));
      showSession();
      while (heldKeys.length) socket.send(heldKeys.shift());
      break;
    case 'screen':
      if (applyUpdate(grid, msg)) redraw();
      break;
    case 'tone':
      speaker.tone(Number(msg.hz), Number(msg.ms));
      break;
    case 'end':
      lastEnd = msg;
      break;
    case 'refused':
      finalWord = true;
      sessionStore.removeItem(TOKEN_KEY);
      showLanding(String(msg.reason));
      break;
    case 'taken':
      finalWord = true;
      attached = false;
      setStatus('ended', 'This session is now open in another tab.', {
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
        setStatus('ended', 'Session ended: ' + endText(String(msg.reason)) +
                  '. To play again, open the exercise again from your course.');
        break;
      }
      setStatus('ended', 'Session ended: ' + endText(String(msg.reason)), {
        label: 'Start again',
        run: () => login(sessionStore.getItem(NAME_KEY) || ''),
      });
      break;
  }
}

// The server's reason, with the program's own message when it left one.
function endText(reason) {
  const message = lastEnd && typeof lastEnd.message === 'string' ? lastEnd.message : '';
  lastEnd = null;
  return message && !reason.includes(message) ? reason + ' (' + message + ')' : reason;
}

// ---- keys ------------------------------------------------------------------------------

function onKey(ev) {
  if ($('session').hidden || ev.target.tagName === 'BUTTON' && (ev.key === 'Enter' || ev.key === ' ')) return;
  speaker.start();
  const line = keyLine(ev);
  if (!line) return;
  ev.preventDefault();
  if (!finalWord) send(line);
}

function onPaste(ev) {
  if ($('session').hidden) return;
  ev.preventDefault();
  pasteQueue.push(...pasteLines(ev.clipboardData ? ev.clipboardData.getData('text') : ''));
  if (!pasteTimer) pasteTimer = setInterval(() => {
    if (!pasteQueue.length) return clearInterval(pasteTimer), (pasteTimer = null);
    send(pasteQueue.shift());
  }, PASTE_GAP_MS);
}

// ---- a view for tests ------------------------------------------------------------------

// The canvas holds only pixels: tests in a browser read the screen here, as text and colour
// numbers, and can change nothing through it.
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
  showScheme();
  $('scheme').onclick = () => {
    scheme = scheme === 'colour' ? 'monochrome' : 'colour';
    localStore.setItem(SCHEME_KEY, scheme);
    showScheme();
    redraw();
    $('screen').focus();
  };
  $('login-form').onsubmit = (ev) => {
    ev.preventDefault();
    speaker.start();
    const name = $('login-name').value.trim();
    if (name) login(name);
  };
  window.addEventListener('keydown', onKey);
  window.addEventListener('paste', onPaste);
  // The screen keeps the focus: a click anywhere in the session gives it back.
  $('session').addEventListener('mousedown', (ev) => {
    speaker.start();
    if (ev.target.tagName !== 'BUTTON') ev.preventDefault(), $('screen').focus();
  });
  window.addEventListener('resize', () => { if (!$('session').hidden) renderer.fit($('screen-area')), redraw(); });
  setInterval(() => { blinkOn = !blinkOn; if (!$('session').hidden) redraw(); }, BLINK_MS);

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
