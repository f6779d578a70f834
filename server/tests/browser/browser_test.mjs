// The page in a real browser (the system's chromium, headless) against the server with the
// real suite: a student logs in, MENU1 starts conlab, the title and one concept are played.
// Every screen the page holds is the screen the headless mode shows for the same answers; the
// cells are in the display's colours, also as drawn on the canvas; a reload shows the same
// screen; the page's speaker starts a note. The result screen is kept as a picture.
//
// Run by ctest with the paths of the built server and programs in the environment; it exits
// with 77 (skipped) when node's browser driver has no chromium to drive.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { env, installSuite, launchChromium, startServer, stopServer } from './suite.mjs';

// The answers: MENU1's choice of conlab; conlab's title, the instruction screens, the review
// menu opened and left, the name and one concept, whose result screen is the last.
const ANSWERS = ['2', '', '', '', '', '', '', '', '', 'R', '-1', 'n', 'PAT QUINLANDER', '2', '2', '500'];
// The display's colours by number, as the page's colour palette gives them.
const MAGENTA = [0xaa, 0x00, 0xaa], LIGHT_CYAN = [0x55, 0xff, 0xff];
// The name is typed with slips and mended with the editing keys, so that the screen after it
// shows each of their updates applied: Backspace at the end (a character typed after it) and in
// the middle, Left, Delete, Right and End.
const NAME = ANSWERS.indexOf('PAT QUINLANDER');
const NAME_KEYS = [
  'PAT QZUIXNLANDERS', 'Backspace', 'Backspace', 'R', ...Array(7).fill('ArrowLeft'), 'Backspace',
  ...Array(3).fill('ArrowLeft'), 'Delete', 'ArrowRight', 'End',
];

let work, server, browser;


// The screens the headless mode shows at each wait for an answer, for the same answers.
function headlessScreens(bin) {
  const dir = path.join(work, 'headless');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'NP-DATA'), '1\r\n');
  const childEnv = { ...process.env };
  delete childEnv.TERM;
  delete childEnv.NPSUITE_FRONTEND;
  const run = spawnSync(path.join(bin, 'MENU1'), [], {
    cwd: dir, input: ANSWERS.map((a) => a + '\n').join(''), env: childEnv, timeout: 60000, encoding: 'utf8',
  });
  const screens = [];
  let current = null;
  for (const line of run.stdout.split('\n')) {
    const m = /^----- (screen \d+|final screen) \((\d+) columns\) -----$/.exec(line);
    if (m) {
      current = { width: Number(m[2]), rows: [], final: m[1] === 'final screen' };
      screens.push(current);
    } else if (current) {
      current.rows.push(line);
    }
  }
  for (const s of screens) s.rows = s.rows.slice(0, 25);
  return screens.filter((s) => !s.final);
}


before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-browser-'));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const trimmed = (rows) => rows.map((r) => r.replace(/ +$/, ''));

// Waits until the page shows the screen at a wait for a key; on time-out, fails showing both.
async function expectScreen(page, want, what) {
  try {
    await page.waitForFunction(([rows, width]) => {
      const p = window.npsuitePage;
      if (!p || p.width() !== width || !p.cursor().shown) return false;
      const got = p.rows().map((r) => r.replace(/ +$/, ''));
      return got.every((r, i) => r === rows[i]);
    }, [want.rows, want.width], { timeout: 15000 });
  } catch {
    const got = await page.evaluate(() => window.npsuitePage.rows());
    assert.deepEqual(trimmed(got), want.rows, what);
  }
}

// The colour of one pixel of the canvas, at a fraction of a cell's box.
async function canvasPixel(page, row, col, fx, fy) {
  return page.evaluate(([row, col, fx, fy]) => {
    const canvas = document.getElementById('screen-canvas');
    const w = canvas.width / window.npsuitePage.width(), h = canvas.height / 25;
    const x = Math.floor((col - 1 + fx) * w), y = Math.floor((row - 1 + fy) * h);
    return Array.from(canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3));
  }, [row, col, fx, fy]);
}

// Whether any pixel of the cell's box has this colour.
async function cellHasColour(page, row, col, rgb) {
  return page.evaluate(([row, col, rgb]) => {
    const canvas = document.getElementById('screen-canvas');
    const w = canvas.width / window.npsuitePage.width(), h = canvas.height / 25;
    const data = canvas.getContext('2d').getImageData(Math.floor((col - 1) * w), Math.floor((row - 1) * h),
                                                      Math.floor(w), Math.floor(h)).data;
    for (let i = 0; i < data.length; i += 4)
      if (data[i] === rgb[0] && data[i + 1] === rgb[1] && data[i + 2] === rgb[2]) return true;
    return false;
  }, [row, col, rgb]);
}

test('the page plays conlab through the server as the headless mode shows it', async () => {
  const bin = installSuite(work);
  const want = headlessScreens(bin);
  assert.equal(want.length, ANSWERS.length + 1, 'a screen for every answer and the result screen');
  server = await startServer(work, bin);

  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  // Every note the page's speaker starts, with its pitch.
  await context.addInitScript(() => {
    window.startedNotes = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      window.startedNotes.push({ hz: this.frequency.value, type: this.type });
      return start.apply(this, args);
    };
  });
  const page = await context.newPage();
  // The program's lines that are not JSON objects: the short forms of a line's edits.
  const shortForms = [];
  // Those that came while the name was being typed and mended: the editing keys' updates.
  const editForms = [];
  let editing = false;
  page.on('websocket', (ws) => ws.on('framereceived', (f) => {
    if (typeof f.payload !== 'string' || f.payload.startsWith('{')) return;
    shortForms.push(f.payload);
    if (editing) editForms.push(f.payload);
  }));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url);
  await page.fill('#login-name', 'Pat');
  await page.click('#login-form button[type=submit]');

  for (let i = 0; i < want.length; i++) {
    await expectScreen(page, want[i], `screen ${i + 1}`);
    if (want[i].rows.some((r) => r.includes('K Y B E R N A T A'))) {
      // The title in 40 columns: the normal colour on the run's background, the subtitle
      // blinking in the same colour.
      const title = await page.evaluate(() => [window.npsuitePage.cell(3, 13), window.npsuitePage.cell(7, 10)]);
      assert.deepEqual(title[0], { ch: 'K', fg: 11, bg: 5, blink: false });
      assert.deepEqual(title[1], { ch: 'N', fg: 11, bg: 5, blink: true });
      assert.deepEqual(await canvasPixel(page, 1, 1, 0.5, 0.5), MAGENTA, 'a blank cell shows the background');
      assert.ok(await cellHasColour(page, 3, 13, LIGHT_CYAN), 'the K is drawn in light cyan');
    }
    if (i === NAME) {
      editing = true;
      for (const k of NAME_KEYS) {
        if (k.length > 1 && !k.includes(' ')) await page.keyboard.press(k);  // a key's name
        else await page.keyboard.type(k);
      }
      // Every key's update has come once the mended name stands with the cursor after it.
      await page.waitForFunction(([name]) => {
        const p = window.npsuitePage, c = p.cursor();
        const line = p.rows()[c.row - 1];
        return line.includes(name) && line.indexOf(name) + name.length + 1 === c.col;
      }, [ANSWERS[NAME]], { timeout: 15000 });
      editing = false;
      await page.keyboard.press('Enter');
    } else if (i < ANSWERS.length) {
      await page.keyboard.type(ANSWERS[i]);
      await page.keyboard.press('Enter');
    }
  }
  // Each kind of short form came (an echo, a row edit, a cursor move), none over 30 bytes.
  for (const kind of ['string', 'array', 'number']) {
    assert.ok(shortForms.some((m) => (Array.isArray(JSON.parse(m)) ? 'array' : typeof JSON.parse(m)) === kind),
              kind + ' among ' + JSON.stringify(shortForms));
  }
  // Each editing key's update is at most 30 bytes (another screen's change may take a longer
  // row edit, when that is still the shortest form of it).
  assert.ok(editForms.length >= NAME_KEYS.length - 1, 'the editing keys sent ' + JSON.stringify(editForms));
  assert.deepEqual(editForms.filter((m) => Buffer.byteLength(m) > 30), []);

  // The result screen in 80 columns: still the normal colour on the run's background.
  const result = want[want.length - 1];
  const row = result.rows.findIndex((r) => r.trim() !== '') + 1;
  const col = result.rows[row - 1].search(/\S/) + 1;
  assert.deepEqual(await page.evaluate(([r, c]) => window.npsuitePage.cell(r, c), [row, col]),
                   { ch: result.rows[row - 1][col - 1], fg: 11, bg: 5, blink: false });
  assert.deepEqual(await canvasPixel(page, 25, 80, 0.5, 0.5), MAGENTA);

  const notes = await page.evaluate(() => window.startedNotes);
  assert.ok(notes.some((n) => n.hz === 1760 && n.type === 'square'), 'a note A: ' + JSON.stringify(notes));

  const artefacts = env('NPSERVER_ARTEFACTS');
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, 'browser-result.png') });

  // A reload resumes the session and shows the same screen, the status line says so.
  await page.reload();
  await expectScreen(page, result, 'the result screen after a reload');
  assert.match(await page.textContent('#status-text'), /^Connected as Pat$/);
  assert.deepEqual(errors, []);
  await context.close();
});
