// The instructor's page in a real browser (the system's chromium, headless) against the server
// with the real suite: three students play conlab to its quit in their own tabs, then the
// instructor signs in with the secret the server printed at its first start and finds the
// class's results: a row per student with the profit of the student's own report, both charts
// with one point per student, and the CSV download holding the same figures. The page is kept
// as a picture.
//
// Run by ctest with the paths of the built server and programs in the environment; it exits
// with 77 (skipped) when node's browser driver has no chromium to drive.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { env, expectNoViolations, installSuite, launchChromium, startServer, stopServer } from './suite.mjs';

// Each student: the name logged in with, the name typed in the game, and one concept (ease of
// use, power, price) before the quit. MENU1's choice 2 starts conlab; the title, the six
// instruction screens, the map and the offer to review them are passed with Enter.
const STUDENTS = [
  { login: 'Ann Archer', player: 'ANN', concept: ['2', '2', '500'] },
  { login: 'Bo Bell', player: 'BO', concept: ['3', '3', '1000'] },
  { login: 'José Müller', player: 'JOSE', concept: ['1', '4', '800'] },
];
const answersFor = (s) => ['2', ...Array(9).fill(''), s.player, ...s.concept, '', 'Q'];

let work, server, browser;



before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-instructor-'));
  browser = await launchChromium();
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Waits until the page's screen has a row holding the text and waits for a key.
async function waitForText(page, text, timeout = 30000) {
  await page.waitForFunction((t) => {
    const p = window.npsuitePage;
    return p && p.cursor().shown && p.rows().some((r) => r.includes(t));
  }, text, { timeout });
}

// One student's whole run in a tab of their own: log in, play, quit to DESIGN.
async function play(student) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(server.url);
  await page.fill('#login-name', student.login);
  await page.click('#login-form button[type=submit]');
  await waitForText(page, '1');  // MENU1's choices
  for (const answer of answersFor(student)) {
    // Each answer goes in once the program waits for it (the cursor shows).
    await page.waitForFunction(() => window.npsuitePage && window.npsuitePage.cursor().shown, null,
                               { timeout: 30000 });
    const before = await page.evaluate(() => window.npsuitePage.rows().join('\n'));
    await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
    await page.waitForFunction((b) => window.npsuitePage.rows().join('\n') !== b, before, { timeout: 30000 });
  }
  return { context, page };
}

// The student's folder under the data folder, found by the name it records.
function folderOf(login) {
  const data = path.join(work, 'data');
  for (const f of fs.readdirSync(data)) {
    const owner = path.join(data, f, '.npsuite-student');
    if (fs.existsSync(owner) && fs.readFileSync(owner, 'utf8') === login + '\n') return path.join(data, f);
  }
  throw new Error('no folder for ' + login);
}

// The best profit the student's own report states, in $MM ("PROFIT FOR ANN IS $133.25 MM").
async function reportedProfit(login) {
  const history = path.join(folderOf(login), 'history');
  for (let i = 0; i < 300 && !(fs.existsSync(history) && fs.readdirSync(history).some((e) => !e.startsWith('.'))); i++)
    await new Promise((r) => setTimeout(r, 100));
  const entries = fs.readdirSync(history).filter((e) => !e.startsWith('.'));
  assert.equal(entries.length, 1, `one completed run for ${login}`);
  const report = fs.readFileSync(path.join(history, entries[0], 'NP-SUM'), 'utf8');
  const m = /PROFIT FOR .* IS *(-?)\$ *(\d+\.\d\d) MM\r\n/.exec(report);
  assert.ok(m, 'the report states its profit:\n' + report);
  return Number(m[1] + m[2]);
}

test('the instructor finds the results of three students who played', async () => {
  const bin = installSuite(work);
  server = await startServer(work, bin, {
    extraArgs: ['--instructor-hash', path.join(work, 'instructor.hash')],
    // The first start makes the instructor's secret and shows it once.
    wait: { secret: /instructor secret[^:\n]*:\s*(\S+)/i },
  });
  const tabs = await Promise.all(STUDENTS.map(play));
  const profits = new Map();
  for (const s of STUDENTS) profits.set(s.login, await reportedProfit(s.login));

  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1280, height: 1400 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(server.url + 'instructor');
  await expectNoViolations(page, "the instructor's sign-in page");
  // A wrong secret is refused and shows no results.
  await page.fill('input[name=secret]', 'not-the-secret');
  await page.click('form button[type=submit]');
  assert.equal(await page.locator('#results').count(), 0, 'no results after a wrong secret');
  await expectNoViolations(page, 'the refusal of a wrong secret');
  await page.goto(server.url + 'instructor');
  await page.fill('input[name=secret]', server.secret);
  await page.click('form button[type=submit]');
  await page.waitForSelector('#results');
  await expectNoViolations(page, "the instructor's page");

  // The table: one row per student, with the profit of that student's own report.
  const rows = await page.$$eval('#results tr.student', (trs) => trs.map((tr) => tr.innerText));
  assert.equal(rows.length, STUDENTS.length, rows.join('\n'));
  for (const s of STUDENTS) {
    const row = rows.find((r) => r.includes(s.login));
    assert.ok(row, `a row for ${s.login}:\n${rows.join('\n')}`);
    const p = profits.get(s.login);
    const shown = `${p < 0 ? '-' : ''}$${Math.abs(p).toFixed(2)} MM`;
    assert.ok(row.includes(shown), `${s.login}'s profit ${shown} in ${row}`);
  }
  // Both charts, each with one point per student (and the map with the three competitors).
  for (const chart of ['#profit-chart', '#map']) {
    assert.equal(await page.locator(`${chart} .student-point`).count(), STUDENTS.length, chart);
  }
  assert.equal(await page.locator('#map .competitor-point').count(), 3);

  // The live sessions: each student is in DESIGN now.
  const sessions = await page.locator('#sessions').innerText();
  for (const s of STUDENTS) assert.ok(sessions.includes(s.login), sessions);
  assert.ok(sessions.includes('DESIGN'), sessions);

  // The CSV download: a header row and one row per student, with the same profits.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#csv')]);
  const csv = fs.readFileSync(await download.path(), 'utf8');
  const lines = csv.split(/\r?\n/).filter((l) => l !== '');
  assert.equal(lines.length, 1 + STUDENTS.length, csv);
  assert.match(lines[0].toLowerCase(), /student/);
  for (const s of STUDENTS) {
    const line = lines.find((l) => l.includes(s.login));
    assert.ok(line, `a CSV row for ${s.login}:\n${csv}`);
    assert.ok(line.split(',').some((f) => Number(f.replace(/"/g, '')) === profits.get(s.login)),
              `${s.login}'s profit ${profits.get(s.login)} in ${line}`);
  }

  const artefacts = env('NPSERVER_ARTEFACTS');
  fs.mkdirSync(artefacts, { recursive: true });
  await page.screenshot({ path: path.join(artefacts, 'instructor-page.png'), fullPage: true });
  assert.deepEqual(errors, []);
  for (const t of tabs) await t.context.close();
  await context.close();
});
