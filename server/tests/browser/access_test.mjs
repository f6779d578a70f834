// The page as every student must be able to use it, in a real browser (the system's chromium,
// headless) against the server with the real suite:
// - axe-core finds no WCAG 2.0, 2.1 or 2.2 A/AA fault on the sign-in page, MENU1, conlab's
//   40-column title, an 80-column screen, a forecast chart and the page after a session ended;
// - the screen's rows are in the accessibility tree, as the headless mode shows them, and the
//   live region tells what a new screen adds;
// - text typed as input events (an on-screen keyboard, dictation), composed by an input method
//   or pasted reaches the program, each character once;
// - on a phone (touch, 412 x 915) a tap opens the typing field and the page's keys type;
// - Shift+Tab leaves the screen and Tab reaches "Start again" once the session has ended;
// - Ctrl-C with nothing selected asks before it ends anything; a refused key sounds the
//   warning; with the sound off no note is made; with reduced motion a blinking screen stands
//   still.
// Screenshots at 412 x 915 and at 200 % zoom are kept with the artefacts.
//
// Run by ctest with the paths of the built server and programs in the environment; it exits
// with 77 (skipped) when node's browser driver has no chromium to drive.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { env, expectNoViolations, installSuite, launchChromium, startServer, stopServer } from './suite.mjs';

let work, server, browser, bin;

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-access-'));
  browser = await launchChromium();
  bin = installSuite(work);
  server = await startServer(work, bin);
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

const artefact = (name) => {
  const dir = env('NPSERVER_ARTEFACTS');
  fs.mkdirSync(dir, { recursive: true });
  return path.join(dir, name);
};

// A new student's page, signed in by the given name (each test has its own student); watch is
// given the page before it opens.
async function signIn(context, name, watch = () => {}) {
  const page = await context.newPage();
  watch(page);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.errors = errors;
  await page.goto(server.url);
  await page.fill('#login-name', name);
  await page.click('#login-form button[type=submit]');
  await waitForText(page, 'LEAVE THE SUITE');
  return page;
}

// Waits until the screen has a row holding the text and the program waits for a key.
async function waitForText(page, text, timeout = 30000) {
  try {
    await page.waitForFunction((t) => {
      const p = window.npsuitePage;
      return p && p.cursor().shown && p.rows().some((r) => r.includes(t));
    }, text, { timeout });
  } catch (e) {
    const rows = await page.evaluate(() => window.npsuitePage.rows().join('\n'));
    throw new Error(`no "${text}" on the screen:\n${rows}\n${e.message}`);
  }
}

// Types an answer as an on-screen keyboard does (input events, no key presses), then Enter,
// and waits for the screen to change.
async function answer(page, text) {
  const before = await page.evaluate(() => window.npsuitePage.rows().join('\n'));
  if (text) await page.keyboard.insertText(text);
  await page.keyboard.press('Enter');
  await page.waitForFunction((b) => window.npsuitePage.rows().join('\n') !== b, before, { timeout: 30000 });
}

async function cursorRow(page) {
  return page.evaluate(() => {
    const p = window.npsuitePage;
    return p.rows()[p.cursor().row - 1].replace(/ +$/, '');
  });
}

// conlab from MENU1 up to its first 80-column screen, the title (40 columns) on the way.
async function toConlab(page, { onTitle = async () => {} } = {}) {
  await answer(page, '2');
  await waitForText(page, 'K Y B E R N A T A');
  await onTitle();
  await answer(page, '');
  await page.waitForFunction(() => window.npsuitePage.width() === 80 && window.npsuitePage.cursor().shown);
}

// conlab's screens up to the name prompt: the instruction screens and the review offer.
async function toConlabName(page) {
  for (let i = 0; i < 8; i++) await answer(page, '');
  await waitForText(page, 'NAME');
}

// The screens the headless mode shows at each wait, for the same answers (MENU1 only here).
function headlessMenu() {
  const dir = path.join(work, 'headless');
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'NP-DATA'), '1\r\n');
  const childEnv = { ...process.env };
  delete childEnv.TERM;
  delete childEnv.NPSUITE_FRONTEND;
  const run = spawnSync(path.join(bin, 'MENU1'), [], { cwd: dir, input: '4\n', env: childEnv, timeout: 30000, encoding: 'utf8' });
  const lines = run.stdout.split('\n');
  const start = lines.findIndex((l) => /^----- screen 1 \(\d+ columns\) -----$/.test(l));
  assert.ok(start >= 0, 'the headless menu screen: ' + run.stdout);
  return lines.slice(start + 1, start + 26);
}

test('axe-core finds no fault on any page a student sees, and the screen is text for a screen reader', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await context.newPage();
  await page.goto(server.url);
  await expectNoViolations(page, 'the sign-in page');
  assert.equal(await page.getAttribute('html', 'lang'), 'en');

  await page.fill('#login-name', 'Ada Reader');
  await page.click('#login-form button[type=submit]');
  await waitForText(page, 'LEAVE THE SUITE');
  await expectNoViolations(page, 'the menu');
  assert.match(await page.title(), /menu/i, 'the title names the program');

  // The accessibility tree holds the menu's rows in their order, as the headless mode has them.
  const want = headlessMenu().map((r) => r.replace(/\s+/g, ' ').trim()).filter(Boolean);
  const tree = await page.locator('#screen').ariaSnapshot();
  let at = 0;
  for (const row of want) {
    const found = tree.indexOf(row, at);
    assert.ok(found >= 0, `the row "${row}" in order in the accessibility tree:\n${tree}`);
    at = found + row.length;
  }
  assert.match(await page.getAttribute('#screen-news', 'aria-live'), /^polite$/);
  await page.waitForFunction(() => document.getElementById('screen-news').textContent.includes('LEAVE THE SUITE'),
                             null, { timeout: 5000 }).catch(() => {});
  const menuNews = await page.textContent('#screen-news');
  assert.match(menuNews, /LEAVE THE SUITE/, 'the live region read the menu out');

  await toConlab(page, { onTitle: () => expectNoViolations(page, "conlab's 40-column title") });
  assert.match(await page.title(), /positioning/i);
  await page.waitForFunction((old) => document.getElementById('screen-news').textContent !== old, menuNews);
  assert.doesNotMatch(await page.textContent('#screen-news'), /LEAVE THE SUITE/, 'only the new screen is read out');
  await expectNoViolations(page, 'an 80-column screen');

  // The log keeps what the screens said.
  await page.click('#log-toggle');
  assert.match(await page.textContent('#log-entries'), /LEAVE THE SUITE/);
  await page.click('#log-toggle');
  await context.close();
});

test('a forecast chart and the page after a session ended have no fault either', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await signIn(context, 'Fay Charts');
  await answer(page, '1');
  for (const a of ['', 'Fay', '', '4', '6', '8', '10', '12', '14', 'N', '', '']) await answer(page, a);
  await waitForText(page, 'SALES(MM units)');
  await expectNoViolations(page, 'a forecast chart');

  // Ctrl-C asks first; "End the program" ends it; then Tab reaches "Start again".
  await page.keyboard.press('Control+c');
  await page.waitForSelector('#interrupt-dialog[open]');
  await expectNoViolations(page, 'the question before the interrupt');
  await page.click('#interrupt-end');
  await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('Session ended'));
  await expectNoViolations(page, 'the page after the session ended');
  assert.equal(await page.evaluate(() => document.activeElement.textContent), 'Start again',
               'the focus went to "Start again"');
  await page.evaluate(() => document.activeElement.blur());
  let reached = false;
  for (let i = 0; i < 12 && !reached; i++) {
    await page.keyboard.press('Tab');
    reached = await page.evaluate(() => document.activeElement && document.activeElement.textContent === 'Start again');
  }
  assert.ok(reached, 'Tab reaches "Start again"');
  await page.keyboard.press('Enter');
  await waitForText(page, 'LEAVE THE SUITE');
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('typing through input events, an input method and a paste reaches the program, each character once', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await signIn(context, 'Zoë Ångström');
  await toConlab(page);
  await toConlabName(page);
  // The prompt: the cursor's row before the cursor.
  const prompt = await page.evaluate(() => {
    const p = window.npsuitePage, c = p.cursor();
    return p.rows()[c.row - 1].slice(0, c.col - 1);
  });

  // Text as an on-screen keyboard or dictation sends it, then a composition as an input method
  // makes it (the ö composed from two keys), then the rest.
  await page.keyboard.insertText('Zoë Ångstr');
  const cdp = await context.newCDPSession(page);
  await cdp.send('Input.imeSetComposition', { text: 'o', selectionStart: 1, selectionEnd: 1 });
  await cdp.send('Input.imeSetComposition', { text: 'ö', selectionStart: 1, selectionEnd: 1 });
  await cdp.send('Input.insertText', { text: 'ö' });
  await page.keyboard.insertText('m');
  await page.waitForFunction((want) => {
    const p = window.npsuitePage;
    return p.rows()[p.cursor().row - 1].replace(/ +$/, '') === want;
  }, prompt + 'Zoë Ångström', { timeout: 15000 }).catch(async () => {
    assert.equal(await cursorRow(page), prompt + 'Zoë Ångström');
  });
  // The field forwards and keeps nothing; the answer is read from the screen's text.
  assert.equal(await page.inputValue('#typing'), '');
  assert.equal(await page.textContent('#typing-row'), prompt + 'Zoë Ångström');

  // A long paste, over the server's one-second burst of keys, arrives whole.
  for (let i = 0; i < 12; i++) await page.keyboard.press('Backspace');
  const long = 'Q'.repeat(25) + ' ' + 'R'.repeat(24);
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.getElementById('typing').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, long);
  await page.waitForFunction((want) => {
    const p = window.npsuitePage;
    return p.rows()[p.cursor().row - 1].replace(/ +$/, '') === want;
  }, prompt + long, { timeout: 15000 }).catch(async () => {
    assert.equal(await cursorRow(page), prompt + long);
  });
  assert.deepEqual(page.errors, []);
  await context.close();
});

test('on a phone a tap opens the typing field and the page\'s own keys type', async () => {
  const context = await browser.newContext({ viewport: { width: 412, height: 915 }, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  const page = await context.newPage();
  await page.goto(server.url);
  await page.tap('#login-name');
  await page.keyboard.insertText('Tess Touch');
  await page.tap('#login-form button[type=submit]');
  await waitForText(page, 'LEAVE THE SUITE');
  await page.locator('#login-name').waitFor({ state: 'hidden' });
  await page.evaluate(() => document.activeElement.blur());
  await page.tap('#screen');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', 'the tap focused the typing field');
  assert.ok(await page.isVisible('#touch-keys'), 'the page shows its keys');
  assert.ok(await page.isVisible('#turn-hint'), 'the page suggests turning the device');
  await page.keyboard.insertText('2');
  const before = await page.evaluate(() => window.npsuitePage.rows().join('\n'));
  await page.tap('#touch-keys [data-key=enter]');
  await page.waitForFunction((b) => window.npsuitePage.rows().join('\n') !== b, before, { timeout: 30000 });
  await waitForText(page, 'K Y B E R N A T A');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', 'the page\'s keys leave the focus in the field');
  // The screen fills the width.
  const box = await page.locator('#screen').boundingBox();
  assert.ok(box.width >= 380, `the screen is ${box.width} pixels wide`);
  await expectNoViolations(page, 'the title on a phone');
  await page.screenshot({ path: artefact('access-phone-412x915.png') });
  await context.close();
});

test('at 200 % zoom the screen and every control stay usable', async () => {
  // 200 % of a 1280 x 860 window: half as many CSS pixels, each drawn twice as large.
  const context = await browser.newContext({ viewport: { width: 640, height: 430 }, deviceScaleFactor: 2 });
  const page = await signIn(context, 'Zed Zoom');
  await toConlab(page);
  for (const id of ['sound', 'blinking', 'scheme', 'log-toggle', 'interrupt', 'status-text']) {
    const box = await page.locator('#' + id).boundingBox();
    assert.ok(box && box.x >= 0 && box.x + box.width <= 640, `#${id} is within the window: ${JSON.stringify(box)}`);
  }
  const screen = await page.locator('#screen').boundingBox();
  assert.ok(screen.width >= 200, `the screen is ${screen.width} pixels wide`);
  await page.screenshot({ path: artefact('access-zoom-200.png') });

  // WCAG's text spacing (line height 1.5, paragraphs 2, letters 0.12 and words 0.16 of the
  // font size), set on every element as a reader's style sheet would: no control's text is cut
  // off, and the screen still shows.
  await page.evaluate(() => {
    for (const el of document.querySelectorAll('body *')) {
      el.style.setProperty('line-height', '1.5', 'important');
      el.style.setProperty('letter-spacing', '0.12em', 'important');
      el.style.setProperty('word-spacing', '0.16em', 'important');
      if (el.tagName === 'P') el.style.setProperty('margin-bottom', '2em', 'important');
    }
  });
  const cut = await page.evaluate(() => [...document.querySelectorAll('button, #status-text, #keys-note, h1')]
    .filter((el) => el.offsetParent !== null && (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 1))
    .map((el) => el.id || el.textContent));
  assert.deepEqual(cut, [], 'text cut off with the wider spacing');
  const spaced = await page.locator('#screen').boundingBox();
  assert.ok(spaced.width >= 150 && spaced.height >= 90, `the screen is ${spaced.width} x ${spaced.height}`);
  await page.screenshot({ path: artefact('access-zoom-200-text-spacing.png') });
  await context.close();
});

test('the keyboard: Shift+Tab leaves the screen, Tab stays the program\'s, Ctrl-C asks first', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  const page = await signIn(context, 'Kay Keys');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
  await page.keyboard.press('Tab');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing', 'Tab is the program\'s key');
  await page.keyboard.press('Shift+Tab');
  const left = await page.evaluate(() => document.activeElement.id);
  assert.notEqual(left, 'typing', 'Shift+Tab left the screen');
  assert.ok(['interrupt', 'log-toggle', 'scheme', 'blinking', 'sound'].includes(left), `to a control before it: ${left}`);

  // Ctrl-C with nothing selected: a question, and "Keep playing" ends nothing.
  await page.focus('#typing');
  await page.keyboard.press('Control+c');
  await page.waitForSelector('#interrupt-dialog[open]');
  await page.keyboard.press('Enter');  // "Keep playing" has the focus
  await page.waitForFunction(() => !document.getElementById('interrupt-dialog').open);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
  await answer(page, '2');
  await waitForText(page, 'K Y B E R N A T A');
  assert.match(await page.textContent('#status-text'), /^Connected as Kay Keys$/);

  // Ctrl-C with a selection (dragged across the title's row) copies it and asks nothing.
  const row = await page.locator('#screen-text .row').nth(2).boundingBox();
  const screen = await page.locator('#screen').boundingBox();
  await page.mouse.move(screen.x + 2, row.y + row.height / 2);
  await page.mouse.down();
  await page.mouse.move(screen.x + screen.width - 2, row.y + row.height / 2, { steps: 5 });
  await page.mouse.up();
  await page.keyboard.press('Control+c');
  await page.waitForTimeout(300);
  assert.equal(await page.isVisible('#interrupt-dialog'), false, 'no question for a copy');
  assert.match(await page.evaluate(() => window.getSelection().toString()), /K Y B E R N A T A/);
  await context.close();
});

test('sound: a refused key sounds the warning; with the sound off no note is made and the status line shows it', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  await context.addInitScript(() => {
    window.startedNotes = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      window.startedNotes.push(this.frequency.value);
      return start.apply(this, args);
    };
  });
  const tones = [];
  const page = await signIn(context, 'Sam Sound', (p) => p.on('websocket', (ws) => ws.on('framereceived', (f) => {
    if (typeof f.payload === 'string' && f.payload.includes('"t":"tone"')) tones.push(f.payload);
  })));
  await page.keyboard.press('ArrowUp');
  await page.waitForFunction(() => window.startedNotes.length > 0, null, { timeout: 10000 });
  assert.ok(await page.isVisible('#tone-sign'), 'the status line shows the tone');

  await page.click('#sound');
  assert.equal(await page.getAttribute('#sound', 'aria-pressed'), 'false');
  await page.focus('#typing');
  await page.waitForFunction(() => document.getElementById('tone-sign').hidden, null, { timeout: 10000 });
  await page.evaluate(() => { window.startedNotes = []; });
  const heard = tones.length;
  await page.keyboard.press('Home');
  await page.waitForFunction(() => !document.getElementById('tone-sign').hidden, null, { timeout: 10000 });
  // The tone sign shows once the page has the tone, so the driver has seen its frame too.
  assert.ok(tones.length > heard, 'the program sounded the warning');
  assert.deepEqual(await page.evaluate(() => window.startedNotes), [], 'no note with the sound off');
  // The choice is remembered.
  await page.reload();
  await waitForText(page, 'LEAVE THE SUITE');
  assert.equal(await page.getAttribute('#sound', 'aria-pressed'), 'false');
  await context.close();
});

test('with reduced motion a blinking screen stands still', async () => {
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 }, reducedMotion: 'reduce' });
  const page = await signIn(context, 'Rae Still');
  await answer(page, '2');
  await waitForText(page, 'K Y B E R N A T A');
  const blinking = await page.evaluate(() => window.npsuitePage.cell(7, 10).blink);
  assert.equal(blinking, true, 'the subtitle blinks');
  assert.equal(await page.getAttribute('#blinking', 'aria-pressed'), 'false');
  const first = await page.locator('#screen-canvas').screenshot();
  await page.waitForTimeout(700);
  const second = await page.locator('#screen-canvas').screenshot();
  assert.ok(first.equals(second), 'the two pictures are the same');
  // Turned on again, the subtitle blinks: the pictures differ within a period.
  await page.click('#blinking');
  let differs = false;
  for (let i = 0; i < 6 && !differs; i++) {
    await page.waitForTimeout(150);
    differs = !first.equals(await page.locator('#screen-canvas').screenshot());
  }
  assert.ok(differs, 'with blinking on the picture changes');
  await context.close();
});

test('before the idle limit ends a session the page warns, and a key keeps the session', async () => {
  // A server of its own with an idle limit of 4 seconds: the warning comes 2 seconds before.
  const idleWork = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-idle-'));
  const idleServer = await startServer(idleWork, bin, { extraArgs: ['--idle', '4'] });
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  try {
    const page = await context.newPage();
    await page.goto(idleServer.url);
    await page.fill('#login-name', 'Ida Idle');
    await page.click('#login-form button[type=submit]');
    await waitForText(page, 'LEAVE THE SUITE');
    await page.waitForFunction(() => /ends in 2 seconds/.test(document.getElementById('notice').textContent),
                               null, { timeout: 10000 });
    assert.match(await page.textContent('#screen-news'), /Press any key to keep it/);
    assert.equal(await page.getAttribute('#notice', 'role'), 'alert');
    // A refused key is a key: the notice goes and the session stays.
    await page.keyboard.press('ArrowDown');
    assert.equal(await page.textContent('#notice'), '');
    await page.waitForFunction(() => document.getElementById('notice').textContent !== '', null, { timeout: 10000 });
    assert.match(await page.textContent('#status-text'), /^Connected as Ida Idle$/);
    // Left alone after that, the session ends by the limit.
    await page.waitForFunction(() => document.getElementById('status-text').textContent.startsWith('Session ended'),
                               null, { timeout: 10000 });
    assert.match(await page.textContent('#status-text'), /no key for 4 seconds/);
  } finally {
    await context.close();
    await stopServer(idleServer);
    fs.rmSync(idleWork, { recursive: true, force: true });
  }
});

test('a restart of the server: the page says so, reconnects by itself and shows the same screen', async () => {
  const restartWork = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-restart-'));
  let first = await startServer(restartWork, bin);
  const port = new URL(first.url).port;
  const context = await browser.newContext({ viewport: { width: 1280, height: 860 } });
  let second = null;
  try {
    const page = await context.newPage();
    await page.goto(first.url);
    await page.fill('#login-name', 'Ray Restart');
    await page.click('#login-form button[type=submit]');
    await waitForText(page, 'LEAVE THE SUITE');
    await answer(page, '2');
    await waitForText(page, 'K Y B E R N A T A');
    await page.keyboard.insertText('ab');
    await page.waitForFunction(() => {
      const p = window.npsuitePage;
      return p.rows()[p.cursor().row - 1].includes('ab');
    });
    const before = await page.evaluate(() => ({ rows: window.npsuitePage.rows(), cursor: window.npsuitePage.cursor() }));

    // Stopped as the service manager stops it for a restart: the page is told, not ended.
    const stopped = stopServer(first);
    await page.waitForFunction(() => /restarting/.test(document.getElementById('status-text').textContent) ||
                                     /Reconnecting/.test(document.getElementById('status-text').textContent));
    await stopped;
    first = null;
    assert.doesNotMatch(await page.textContent('#status-text'), /Session ended/);
    second = await startServer(restartWork, bin, { extraArgs: ['--port', port] });
    await page.waitForFunction(() => /^Connected as Ray Restart$/.test(document.getElementById('status-text').textContent),
                               null, { timeout: 20000 });
    await page.waitForFunction((want) => {
      const p = window.npsuitePage;
      return p.cursor().shown && p.rows().join('\n') === want;
    }, before.rows.join('\n'), { timeout: 10000 });
    assert.deepEqual(await page.evaluate(() => window.npsuitePage.cursor()), before.cursor);
    // The answer typed before the restart is still the program's: Backspace takes its "b".
    await page.keyboard.press('Backspace');
    await page.waitForFunction(() => {
      const p = window.npsuitePage;
      const row = p.rows()[p.cursor().row - 1];
      return row.includes('a') && !row.includes('ab');
    });
  } finally {
    await context.close();
    if (first) await stopServer(first);
    if (second) await stopServer(second);
    fs.rmSync(restartWork, { recursive: true, force: true });
  }
});
