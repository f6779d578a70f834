// What the browser tests share: the system's chromium driven by playwright-core (or a skip,
// exit 77, where there is none), the built suite copied into one bin folder as an
// installation lays it out, and the server started on it.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const CHROMIUM = process.env.NPSERVER_CHROMIUM || '/usr/bin/chromium';
const here = path.dirname(new URL(import.meta.url).pathname);

// A path ctest gives in the environment.
export const env = (name) => {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set (ctest sets it)`);
  return v;
};

// The browser to drive; the process ends (skipped) when there is no chromium.
export async function launchChromium() {
  if (!fs.existsSync(CHROMIUM)) {
    console.log(`SKIP: no chromium at ${CHROMIUM} (scripts/deps.sh --tests installs it)`);
    process.exit(77);
  }
  let chromium;
  try {
    ({ chromium } = createRequire(path.join(here, 'package.json'))('playwright-core'));
  } catch {
    console.error(`playwright-core is not installed: run "npm ci" in ${here} (scripts/test.sh does)`);
    process.exit(1);
  }
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox'] });
}

// The four programs side by side in root/bin.
export function installSuite(root) {
  const bin = path.join(root, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  for (const [name, from] of [['MENU1', 'NPSERVER_MENU1'], ['forecast', 'NPSERVER_FORECAST'],
                              ['conlab', 'NPSERVER_CONLAB'], ['DESIGN', 'NPSERVER_DESIGN']]) {
    fs.copyFileSync(env(from), path.join(bin, name));
    fs.chmodSync(path.join(bin, name), 0o755);
  }
  return bin;
}

// Starts the server on work/data with MENU1 first; resolves once the standard output holds
// every pattern asked for, with the page's address and the first group of each match.
export function startServer(work, bin, { extraArgs = [], wait = {} } = {}) {
  return new Promise((resolve, reject) => {
    const p = spawn(env('NPSERVER_PATH'), [
      '--address', '127.0.0.1', '--port', '0', '--data', path.join(work, 'data'), '--web', env('NPSERVER_WEB_DIR'),
      '--first-program', path.join(bin, 'MENU1'), '--keys-per-second', '1000', '--stop-wait', '1', ...extraArgs,
    ], { stdio: ['ignore', 'pipe', 'pipe'] });
    const patterns = { url: /listening on (http:\/\/127\.0\.0\.1:\d+\/)/, ...wait };
    let out = '';
    const timer = setTimeout(() => reject(new Error('the server did not start: ' + out)), 10000);
    p.stdout.on('data', (d) => {
      out += d;
      const found = { process: p };
      for (const [key, re] of Object.entries(patterns)) {
        const m = re.exec(out);
        if (!m) return;
        found[key] = m[1];
      }
      clearTimeout(timer);
      resolve(found);
    });
    // The server's log goes with the test's artefacts, for a failure to be read.
    const log = process.env.NPSERVER_ARTEFACTS
      ? fs.createWriteStream(path.join(fs.mkdirSync(process.env.NPSERVER_ARTEFACTS, { recursive: true }) ||
                                       process.env.NPSERVER_ARTEFACTS, 'server.log'), { flags: 'a' })
      : null;
    p.stderr.on('data', (d) => { if (log) log.write(d); });
    p.on('exit', (code) => reject(new Error('the server ended: ' + code + '\n' + out)));
  });
}

// Ends the server as the service manager does, and waits for it.
export async function stopServer(server) {
  if (!server) return;
  const ended = new Promise((resolve) => server.process.once('exit', resolve));
  server.process.kill('SIGTERM');
  await ended;
}

// axe-core's rules for WCAG 2.0, 2.1 and 2.2 at levels A and AA, run on the page as it stands:
// the test fails naming each violation and where it is. axe goes in through the driver, which
// the page's content security policy rightly does not let a script element do.
const WCAG_TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa'];
let axeSource = null;
export async function expectNoViolations(page, what) {
  axeSource ??= fs.readFileSync(createRequire(path.join(here, 'package.json')).resolve('axe-core/axe.min.js'), 'utf8');
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  const result = await page.evaluate((tags) => window.axe.run(document, { runOnly: { type: 'tag', values: tags } }), WCAG_TAGS);
  const found = result.violations.map((v) => `${v.id}: ${v.help} at ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  if (found.length) throw new Error(`${what}: axe-core found ${found.length} violation(s):\n${found.join('\n')}`);
}
