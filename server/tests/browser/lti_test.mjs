// Launches from a learning platform in a real browser (the system's chromium, headless): the test
// platform (lti_platform.mjs, jose) on localhost frames the server on 127.0.0.1, another site,
// so the launch runs under the browser's cross-site cookie and framing rules.
// - A Learner's launch lands on the suite's menu signed in as the student, with no name typed;
//   an Instructor's lands on that course's class page, with no secret.
// - The refused launches: each a 4xx page saying what is wrong, no folder and no session made.
// - Scores: a finished conlab run's score reaches the platform's line item with a bearer the
//   platform issued for an assertion that verified against the server's /lti/jwks; a platform
//   that answers 503 twice gets it the third time.
// - A student's browser opens no instructor's page; two courses see nothing of each other.
//
// Run by ctest with the paths of the built server and programs in the environment; it exits
// with 77 (skipped) when there is no chromium to drive.
import { test, after, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { installSuite, launchChromium, startServer, stopServer } from './suite.mjs';
import { SCOPE, startPlatform, writeRegistrations } from './lti_platform.mjs';

const COURSE_A = { id: 'mkt-301-a', title: 'Marketing Management 301 (A)' };
const COURSE_B = { id: 'mkt-301-b', title: 'Marketing Management 301 (B)' };
const ANN = { sub: 'u-7f3a-ann', given_name: 'Ann', family_name: 'Archer' };     // course A
const BO = { sub: 'u-91c2-bo', given_name: 'Bo', family_name: 'Bell' };          // course A
const CY = { sub: 'u-0d44-cy', given_name: 'Cy', family_name: 'Chen' };          // course B
const IDA = { sub: 'u-staff-ida', given_name: 'Ida', family_name: 'Instructor' }; // teaches A
const UMA = { sub: 'u-staff-uma', given_name: 'Uma', family_name: 'Usher' };      // teaches B
const TIA = { sub: 'u-staff-tia', given_name: 'Tia', family_name: 'Assistant' };   // assists in A
const ADA = { sub: 'u-staff-ada', given_name: 'Ada', family_name: 'Admin' };       // administers A
const fullName = (u) => `${u.given_name} ${u.family_name}`;
// conlab from its title: the instruction screens, the map and the offer to review them passed
// with Enter, the player's name, one concept (ease of use, power, price), the report, the quit.
const conlabAnswers = (player, concept) => [...Array(9).fill(''), player, ...concept, '', 'Q'];
const MENU_TEXT = 'NEW-PRODUCT POSITIONING (CONLAB)';
const CONLAB_TITLE = 'K Y B E R N A T A';

let work, data, server, tool, platform, browser;
const launched = {};   // accepted launches by name: {context, page, frame, id, ...}

before(async () => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'npsuite-lti-'));
  data = path.join(work, 'data');
  browser = await launchChromium();
  const bin = installSuite(work);
  platform = await startPlatform();
  const platforms = path.join(work, 'platforms.json');
  writeRegistrations(platforms, [platform]);
  server = await startServer(work, bin, {
    extraArgs: ['--lti-platforms', platforms, '--instructor-hash', path.join(work, 'instructor.hash')],
  });
  tool = server.url.replace(/\/$/, '');
  platform.setTool(tool);
});

after(async () => {
  for (const l of Object.values(launched)) await l.context.close().catch(() => {});
  if (browser) await browser.close();
  await stopServer(server);
  if (platform) await platform.close();
  if (work) fs.rmSync(work, { recursive: true, force: true });
});

// Every folder under the data folder, relative to it.
function folders(dir = data, rel = '') {
  const out = [];
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (!e.isDirectory()) continue;
    out.push(path.join(rel, e.name));
    out.push(...folders(path.join(dir, e.name), path.join(rel, e.name)));
  }
  return out.sort();
}

// The student's folder in a course: the one whose .npsuite-subject records the sub.
function studentFolder(sub) {
  const courses = path.join(data, 'courses');
  for (const c of fs.existsSync(courses) ? fs.readdirSync(courses) : []) {
    const students = path.join(courses, c, 'students');
    for (const s of fs.existsSync(students) ? fs.readdirSync(students) : []) {
      const subject = path.join(students, s, '.npsuite-subject');
      if (fs.existsSync(subject) && fs.readFileSync(subject, 'utf8') === sub + '\n')
        return { course: path.join(courses, c), folder: path.join(students, s) };
    }
  }
  throw new Error(`no student folder records the sub ${sub}: ${JSON.stringify(folders())}`);
}

// Opens the platform's course page for a launch in a new page of the context (a new context
// when none is given); resolves once the tool has answered the launch's last step: the post to
// /lti/launch, or a refusal of /lti/login. What the tool's frame was sent over its sockets is
// kept in `sent`.
async function openLaunch(launchSetup, context) {
  context = context || await browser.newContext({ viewport: { width: 1280, height: 1000 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  const sent = [], sockets = [], navigations = [];
  page.on('response', (r) => {
    if (new URL(r.url()).origin === tool && r.request().isNavigationRequest()) navigations.push(r);
  });
  page.on('websocket', (ws) => {
    sockets.push(ws.url());
    ws.on('framesent', (f) => sent.push(String(f.payload)));
  });
  const { id, url, launch } = platform.coursePage(launchSetup);
  const answered = page.waitForResponse((r) => {
    const u = new URL(r.url());
    if (u.origin !== tool || !r.request().isNavigationRequest()) return false;
    return (u.pathname === '/lti/launch' && r.request().method() === 'POST') ||
           (u.pathname === '/lti/login' && r.status() >= 400);
  }, { timeout: 20000 });
  await page.goto(url);
  const response = await answered;
  const frame = page.frame({ name: 'tool' });
  assert.ok(frame, 'the course page frames the tool');
  return { context, page, frame, id, launch, response, sent, sockets, navigations, errors };
}

// The visible text of the frame's document, once a page of the tool has loaded in it.
async function frameText(frame) {
  await frame.waitForURL((u) => u.origin === tool, { timeout: 20000 });
  return frame.locator('body').innerText();
}

// A GET from inside a frame (with the cookies the frame holds): status and text.
const fetchIn = (frame, url) => frame.evaluate(async (u) => {
  const r = await fetch(u, { credentials: 'include', redirect: 'follow' });
  return { status: r.status, text: await r.text(), url: r.url };
}, url);

// What an instructor gets by following a link of their class page in its frame, as a click
// does (the pages hold no script and may fetch nothing): the frame goes to the link and back,
// and an attachment (the CSV) is read as the download it is.
async function followIn(frame, url) {
  const back = frame.url();
  const download = frame.page().waitForEvent('download', { timeout: 10000 }).catch(() => null);
  let response = null;
  try {
    response = await frame.goto(url);
  } catch (e) {
    if (!/Download is starting|net::ERR_ABORTED/.test(String(e))) throw e;
  }
  let got;
  if (response) {
    got = { status: response.status(), text: await frame.locator('body').innerText().catch(() => '') };
  } else {
    const d = await download;
    assert.ok(d, `${url}: neither a page nor a download`);
    got = { status: 200, text: fs.readFileSync(await d.path(), 'utf8') };
  }
  await frame.goto(back);
  return got;
}

// Waits in a launched student's frame until the screen has a row holding the text and waits for a key.
const waitForScreenText = (frame, text, timeout = 30000) => frame.waitForFunction((t) => {
  const p = window.npsuitePage;
  return p && p.cursor().shown && p.rows().some((r) => r.includes(t));
}, text, { timeout });

// The frame that shows the course's class page after an Instructor's launch: the launch's own
// frame, or a window the launch opened, once it names the course.
async function classPageOf(l, title) {
  const shows = (frame) => frame.waitForFunction((t) => document.body && document.body.innerText.includes(t),
                                                 title, { timeout: 20000 }).then(() => frame);
  const opened = l.context.waitForEvent('page', { timeout: 20000 }).then((p) => shows(p.mainFrame()));
  const view = await Promise.any([shows(l.frame), opened]).catch((e) => {
    throw new Error(`no class page names ${title}: ${e.errors.map(String).join('; ')}`);
  });
  await frameText(view);
  return view;
}

// The policy of the tool's page in the launch's frame: framed by the platform's origin (and the
// tool's own) alone.
async function checkFramedBy(l) {
  const doc = l.navigations.filter((r) => r.status() === 200).pop();
  assert.ok(doc, 'a page of the tool in the frame');
  const csp = (await doc.allHeaders())['content-security-policy'] || '';
  const ancestors = (/frame-ancestors ([^;]*)/.exec(csp) || [, ''])[1].trim().split(/\s+/)
    .filter((a) => a !== "'self'");
  assert.deepEqual(ancestors, [platform.origin], csp);
}

// A Learner's launch, checked: the suite as the student, attached with a ticket.
async function learnerLaunch(name, launchSetup, firstScreen) {
  const l = await openLaunch({ role: 'Learner', ...launchSetup });
  launched[name] = l;
  const shown = fullName(launchSetup.user);
  await l.frame.waitForFunction((n) => {
    const s = document.getElementById('status-text');
    return s && s.textContent.includes(n);
  }, shown, { timeout: 20000 });
  await waitForScreenText(l.frame, firstScreen);
  assert.match(await l.frame.textContent('#status-text'), new RegExp(`^Connected as ${shown}$`));
  // Attached by the launch's ticket: the socket's first message, and no name ever sent.
  assert.match(l.sent[0] || '', /^ticket [A-Za-z0-9_-]{43}$/, JSON.stringify(l.sent));
  assert.deepEqual(l.sent.filter((m) => /^(login|code) /.test(m)), []);
  assert.deepEqual(l.errors, []);
  await checkFramedBy(l);
  return l;
}

// Plays conlab from its title in a student's frame, each answer once the program waits for it.
async function playConlab(l, player, concept) {
  await l.frame.click('#screen');
  for (const answer of conlabAnswers(player, concept)) {
    await l.frame.waitForFunction(() => window.npsuitePage && window.npsuitePage.cursor().shown, null,
                                  { timeout: 30000 });
    const before = await l.frame.evaluate(() => window.npsuitePage.rows().join('\n'));
    await l.page.keyboard.type(answer);
    await l.page.keyboard.press('Enter');
    await l.frame.waitForFunction((b) => window.npsuitePage.rows().join('\n') !== b, before, { timeout: 30000 });
  }
}

// Resolves once the student's history holds a completed run (an entry is renamed into place
// whole), watching the folder rather than looking again after a pause.
async function waitForRun(folder, timeout = 30000) {
  const history = path.join(folder, 'history');
  const done = () => fs.existsSync(history) && fs.readdirSync(history).some((e) => !e.startsWith('.'));
  const deadline = Date.now() + timeout;
  while (!done()) {
    const dir = fs.existsSync(history) ? history : folder;
    await new Promise((resolve, reject) => {
      const w = fs.watch(dir);
      const finish = (f) => { clearTimeout(t); w.close(); f(); };
      const t = setTimeout(() => finish(() => reject(new Error('no completed run in ' + history))),
                           Math.max(0, deadline - Date.now()));
      w.on('change', () => finish(resolve));
      if (done() || (dir === folder && fs.existsSync(history))) finish(resolve);
    });
  }
}

// The best profit of the student's runs, from their reports ("PROFIT FOR BO IS $133.25 MM").
async function bestProfit(sub) {
  const { folder } = studentFolder(sub);
  await waitForRun(folder);
  const history = path.join(folder, 'history');
  const entries = fs.readdirSync(history).filter((e) => !e.startsWith('.'));
  return Math.max(...entries.map((e) => {
    const report = fs.readFileSync(path.join(history, e, 'NP-SUM'), 'utf8');
    const m = /PROFIT FOR .* IS *(-?)\$ *(\d+\.\d\d) MM\r\n/.exec(report);
    assert.ok(m, 'the report states its profit:\n' + report);
    return Number(m[1] + m[2]);
  }));
}

// The score the platform took for the student, checked as the gradebook needs it; its bearer
// issued by the platform for an assertion that verified against the server's key set.
async function checkScore(user, launch, timeout) {
  const taken = await platform.waitFor('scores', (s) => s.status === 200 && s.score.userId === user.sub, timeout);
  assert.equal(taken.lineItem, launch.lineItem, 'the line item of the link the student came by');
  const s = taken.score;
  assert.equal(s.scoreMaximum, 150);
  assert.equal(s.activityProgress, 'Completed');
  assert.equal(s.gradingProgress, 'FullyGraded');
  assert.ok(Math.abs(Date.parse(s.timestamp) - Date.now()) < 10 * 60 * 1000, s.timestamp);
  assert.equal(typeof s.comment, 'string');
  assert.notEqual(s.comment.trim(), '', 'a comment naming the tier');
  const best = await bestProfit(user.sub);
  assert.ok(Math.abs(s.scoreGiven - Math.min(150, Math.max(0, best))) < 0.005,
            `${s.scoreGiven} for a best profit of ${best}`);

  const grant = platform.bearers.get(taken.bearer);
  assert.ok(grant, 'a bearer the platform issued');
  assert.equal(grant.jwks, tool + '/lti/jwks');
  assert.ok(grant.scopes.includes(SCOPE.score));
  assert.equal(grant.assertion.iss, platform.clientId);
  assert.equal(grant.assertion.sub, platform.clientId);
  assert.equal(grant.header.alg, 'RS256');
  const toolKeys = (await (await fetch(tool + '/lti/jwks')).json()).keys;
  assert.ok(toolKeys.some((k) => k.kid === grant.kid), `the assertion's kid ${grant.kid} is in /lti/jwks`);
  return taken;
}

test('a Learner\'s launch lands on the menu signed in as the student, no name typed', async () => {
  const before = folders();
  const ann = await learnerLaunch('ann', { user: ANN, course: COURSE_A }, MENU_TEXT);
  // The tool's own pages in the frame: the launch's answer is allowed to be framed by the platform.
  assert.equal(new URL(ann.frame.url()).origin, tool);
  assert.equal(await ann.frame.locator('#login-form').isVisible(), false, 'no name to type');

  // The course's folder and the student's in it, keyed by the sub; the name only recorded.
  const { course, folder } = studentFolder(ANN.sub);
  assert.deepEqual(fs.readFileSync(path.join(course, '.npsuite-course'), 'utf8').split('\n').slice(0, 4),
                   [platform.issuer, platform.deploymentId, COURSE_A.id, COURSE_A.title]);
  assert.equal(fs.readFileSync(path.join(folder, '.npsuite-student'), 'utf8'), 'Ann Archer\n');
  assert.match(path.basename(folder), /-[0-9a-f]{16}$/);
  assert.ok(!before.some((f) => f.startsWith('courses' + path.sep)), 'no course folder before the launch');

  // Every other page of the tool stays unframed.
  for (const p of ['/', '/instructor']) {
    const csp = (await fetch(tool + p)).headers.get('content-security-policy') || '';
    assert.match(csp, /frame-ancestors 'none'/, p);
  }

  // The tool's key set: RS256 public keys with kid, nothing private.
  const set = await (await fetch(tool + '/lti/jwks')).json();
  assert.ok(set.keys.length >= 1);
  for (const k of set.keys) {
    assert.equal(k.kty, 'RSA');
    assert.ok(k.kid, 'a kid');
    assert.ok(k.alg === undefined || k.alg === 'RS256', k.alg);
    assert.ok(!('d' in k) && !('p' in k), 'no private part');
  }

  // The ticket is one use: sent again from another browser, it is refused.
  const other = await browser.newContext();
  const page = await other.newPage();
  await page.goto(server.url);
  const answer = await page.evaluate((ticket) => new Promise((resolve) => {
    const ws = new WebSocket(location.origin.replace(/^http/, 'ws') + '/socket');
    ws.onopen = () => ws.send(ticket);
    ws.onmessage = (ev) => resolve(ev.data);
    ws.onclose = () => resolve('closed');
  }), ann.sent[0]);
  assert.ok(answer !== 'closed' && JSON.parse(answer).t === 'refused', answer);
  await other.close();
  // And the student's own tab is left as it was.
  await waitForScreenText(ann.frame, MENU_TEXT);
  assert.match(await ann.frame.textContent('#status-text'), /^Connected as Ann Archer$/);
});

// An Instructor's launch in the context (a new one when none is given): the class page it shows,
// its text, and the tool's pages it is and links to (the launch's own URL aside: it takes a post).
async function instructorLaunch(user, course, context, initiation = 'get', role = 'Instructor') {
  const l = await openLaunch({ user, course, role, initiation }, context);
  l.view = await classPageOf(l, course.title);
  l.text = await frameText(l.view);
  const links = await l.view.$$eval('a[href]', (as) => as.map((a) => a.href));
  l.pages = [...new Set([l.view.url(), ...links])]
    .filter((h) => new URL(h).origin === tool && new URL(h).pathname !== '/lti/launch');
  return l;
}

test('an Instructor\'s launch (or a teaching assistant\'s, an administrator\'s) lands on the class page', async () => {
  const ida = await instructorLaunch(IDA, COURSE_A, undefined, 'post');
  launched.ida = ida;
  assert.equal(new URL(ida.view.url()).origin, tool);
  assert.equal(await ida.view.locator('input[name=secret]').count(), 0, 'no secret asked:\n' + ida.text);
  assert.ok(ida.text.includes('Ann Archer'), 'the course\'s student is listed:\n' + ida.text);
  assert.ok(!ida.text.includes(COURSE_B.title));
  assert.equal(ida.sockets.length, 0, 'no suite session for the instructor');
  assert.deepEqual(ida.errors, []);
  // The course's other staff roles land there too.
  for (const [user, role] of [[TIA, 'TeachingAssistant'], [ADA, 'Administrator']]) {
    const l = await instructorLaunch(user, COURSE_A, undefined, 'get', role);
    assert.equal(await l.view.locator('input[name=secret]').count(), 0, `${role}: no secret asked`);
    assert.ok(l.text.includes('Ann Archer'), `${role} sees the course's student:\n${l.text}`);
    assert.equal(l.sockets.length, 0, `${role}: no suite session`);
    await l.context.close();
  }
});

// The refused launches: each fault, its message, and nothing made.
const REFUSED = [
  ['unknown-key', /\bkey\b/i],
  ['alg-none', /\balg(orithm)?\b/i],
  ['hs256-public-key', /\balg(orithm)?\b|HS256/i],
  ['wrong-aud', /\baud(ience)?\b|client/i],
  ['wrong-iss', /\biss(uer)?\b|platform/i],
  ['expired', /expired|\bexp\b/i],
  ['replayed-nonce', /nonce/i],
  ['replayed-launch', /\bstate\b|nonce|used/i],
  ['no-state', /\bstate\b/i],
  ['other-state', /\bstate\b|login|browser/i],
  ['unregistered-deployment', /deployment/i],
  ['wrong-message-type', /message.type|LtiResourceLinkRequest/i],
  ['wrong-version', /version|1\.3\.0/i],
  ['no-sub', /\bsub\b|subject/i],
];

test('the refused launches: a 4xx page that says what is wrong, no folder and no session', async () => {
  const held = await browser.newContext();
  for (const [fault, message] of REFUSED) {
    const before = folders();
    let from;
    let context;
    if (fault === 'replayed-nonce' || fault === 'replayed-launch') {
      assert.ok(launched.ann, 'the Learner\'s launch came before');
      from = launched.ann.id;   // a nonce the tool took before; her launch's post, again in her browser
      if (fault === 'replayed-launch') context = launched.ann.context;
    }
    if (fault === 'other-state') {
      // Another browser's login, left pending at the platform: its state is posted here.
      const other = await held.newPage();
      const h = platform.coursePage({ user: BO, course: COURSE_A, fault: 'hold' });
      await other.goto(h.url);
      await platform.waitFor('auth', (a) => a.launch === h.id && a.wrong.length === 0);
      from = h.id;
    }
    const user = { sub: `u-refused-${fault}`, given_name: 'Rex', family_name: `Refused ${fault}` };
    const l = await openLaunch({ user, course: COURSE_A, fault, from }, context);
    const status = l.response.status();
    const text = await frameText(l.frame);
    assert.ok(status >= 400 && status < 500, `${fault}: ${status} ${text}`);
    assert.match(text, message, fault);
    assert.deepEqual(folders(), before, `${fault}: no folder made`);
    assert.deepEqual(l.sockets, [], `${fault}: no session`);
    // The platform made the launch's faulty token (the refusal is the fault's, not another's).
    if (fault !== 'unregistered-deployment')
      assert.ok(platform.records.idTokens.some((t) => t.launch === l.id && t.fault === fault), fault);
    await (context ? l.page.close() : l.context.close());
  }
  await held.close();
  // Every request the tool sent the platform was a right one.
  assert.deepEqual(platform.records.refusals, []);
});

test('scores: a run\'s score reaches the line item; a platform busy twice gets it the third time', async () => {
  // Bo, course A, by a link that starts conlab.
  const bo = await learnerLaunch('bo', { user: BO, course: COURSE_A, program: 'conlab', link: 'conlab-a' },
                                CONLAB_TITLE);
  await playConlab(bo, 'BO', ['3', '3', '1000']);
  await checkScore(BO, bo.launch, 60000);
  assert.ok(platform.records.tokens.every((t) => !t.error), JSON.stringify(platform.records.tokens));

  // Cy, course B, with a token of several audiences; the gradebook is busy twice.
  platform.scoreFailures = 2;
  const cy = await learnerLaunch('cy', { user: CY, course: COURSE_B, program: 'conlab', link: 'conlab-b',
                                         fault: 'several-audiences' }, CONLAB_TITLE);
  await playConlab(cy, 'CY', ['2', '2', '500']);
  const taken = await checkScore(CY, cy.launch, 150000);
  const tries = platform.records.scores.filter((s) => s.score && s.score.userId === CY.sub);
  assert.deepEqual(tries.map((s) => s.status), [503, 503, 200]);
  assert.ok(tries.every((s) => s.score.scoreGiven === taken.score.scoreGiven));
  assert.ok(platform.records.scores.every((s) => s.status === 200 || s.status === 503),
            JSON.stringify(platform.records.scores.map(({ body, ...s }) => s)));
  assert.equal(platform.records.scores.filter((s) => s.status === 200 && s.score.userId === BO.sub).length, 1,
               'one score for one run');
});

test('a student\'s browser opens none of the instructor\'s pages', async () => {
  const ann = launched.ann;
  // The class page and every page it links to, as the instructor has them now.
  const ida = await instructorLaunch(IDA, COURSE_A, launched.ida.context);
  assert.ok(ida.text.includes('Bo Bell') && ida.text.includes('Ann Archer'), ida.text);
  const tab = await ann.context.newPage();
  await tab.goto(tool + '/');
  for (const url of [...new Set([...ida.pages, tool + '/instructor', tool + '/instructor/results.csv'])]) {
    // From the student's frame (the cookies of her launch) and from her browser's own tab.
    for (const [where, frame] of [['frame', ann.frame], ['tab', tab.mainFrame()]]) {
      const got = await fetchIn(frame, url);
      const what = `${where} ${url}: ${got.status}\n${got.text}`;
      assert.ok(!got.text.includes('Bo Bell'), what);
      assert.ok(got.status >= 400 || /secret/i.test(got.text), what);
    }
  }
  await tab.close();
  await ida.page.close();
  // The student's own session is still hers.
  await waitForScreenText(ann.frame, MENU_TEXT);
});

test('two courses on one server see nothing of each other', async () => {
  const ida = await instructorLaunch(IDA, COURSE_A, launched.ida.context);
  const uma = await instructorLaunch(UMA, COURSE_B);
  launched.uma = uma;
  const csvOf = {};
  for (const [who, l] of [['ida', ida], ['uma', uma]]) {
    const csv = l.pages.filter((h) => /csv/i.test(h));
    assert.ok(csv.length, `${who}'s class page links its CSV:\n${l.pages.join('\n')}`);
    csvOf[who] = (await followIn(l.view, csv[0])).text;
  }
  const view = { ida, uma };
  const mine = { ida: ['Ann Archer', 'Bo Bell'], uma: ['Cy Chen'] };
  // The CSV holds the finished runs: Bo's alone.
  const withRuns = { ida: ['Bo Bell'], uma: [] };
  const theirs = { ida: ['Cy Chen', COURSE_B.title], uma: ['Ann Archer', 'Bo Bell', COURSE_A.title] };
  for (const who of ['ida', 'uma']) {
    const text = view[who].text;
    for (const n of mine[who]) assert.ok(text.includes(n), `${who} sees ${n}:\n${text}`);
    for (const n of withRuns[who]) assert.ok(csvOf[who].includes(n), `${who}'s CSV has ${n}:\n${csvOf[who]}`);
    for (const n of theirs[who]) {
      assert.ok(!text.includes(n), `${who} does not see ${n}:\n${text}`);
      assert.ok(!csvOf[who].includes(n), `${who}'s CSV has no ${n}:\n${csvOf[who]}`);
    }
    // No refused launch left a student behind.
    assert.ok(!text.includes('Rex'), text);
  }
  // Each instructor's pages, fetched by the other from their own class page, show nothing of them.
  for (const [l, urls, hidden] of [[ida, uma.pages, 'Cy Chen'], [uma, ida.pages, 'Bo Bell']]) {
    for (const url of urls) {
      const got = await followIn(l.view, url);
      assert.ok(!got.text.includes(hidden), `${url}: ${got.status}\n${got.text}`);
    }
  }
  // Two course folders, each holding its own students.
  const a = studentFolder(ANN.sub).course, b = studentFolder(CY.sub).course;
  assert.notEqual(a, b);
  assert.equal(studentFolder(BO.sub).course, a);
  assert.deepEqual(fs.readFileSync(path.join(b, '.npsuite-course'), 'utf8').split('\n').slice(0, 4),
                   [platform.issuer, platform.deploymentId, COURSE_B.id, COURSE_B.title]);
  assert.equal(fs.readdirSync(path.join(data, 'courses'), { withFileTypes: true })
    .filter((e) => e.isDirectory() && !e.name.startsWith('.')).length, 2);
});
