// The browser build in Debian's headless chromium, served on 127.0.0.1 by
// tools/web/serve.py (tools/web/test.sh starts both):
//
//   node tests/web/web_test.mjs URL-OF-game.html
//
// 1. ?fixed&autoplay&trace: the trace on the console shows the main menu and
//    the win of career level 1, and the unlock reaches the browser's storage.
// 2. A reload without autoplay, played by synthetic touches alone: the level
//    select shows level 2 open (its padlock gone, level 3's still there), a
//    tap on it plays it, and a tap on the pause button pauses.
// Ends with the line "N passed, N failed"; exit status 1 when a check failed.
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(process.env.WEB_TEST_NODE_MODULES
  ? path.join(process.env.WEB_TEST_NODE_MODULES, 'x.js')
  : path.join(here, '..', '..', 'build', 'web-node', 'x.js'));
const puppeteer = require('puppeteer-core');

const base = process.argv[2];
if (!base) {
  console.error('usage: web_test.mjs URL-OF-game.html');
  process.exit(2);
}
// Software-drawn frames on a busy machine are slow: the limits are generous,
// and the small, low-quality canvas keeps each frame cheap.
const minutes = (m) => m * 60 * 1000;
const width = 640, height = 360;

let passed = 0, failed = 0;
function check(ok, what) {
  if (ok) {
    passed++;
    console.log(`ok: ${what}`);
  } else {
    failed++;
    console.log(`FAILED: ${what}`);
  }
  return ok;
}

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
         '--ignore-gpu-blocklist', '--autoplay-policy=no-user-gesture-required',
         '--disable-background-timer-throttling', '--disable-renderer-backgrounding'],
});

// The console's lines, kept with a way to wait for one.
class Console {
  constructor(page) {
    this.lines = [];
    this.waiters = [];
    page.on('console', (m) => this.add(m.text()));
    page.on('pageerror', (e) => this.add(`pageerror: ${e.message}`));
  }
  add(text) {
    for (const line of text.split('\n')) {
      this.lines.push(line);
      if (process.env.WEB_TEST_VERBOSE) console.log(`  | ${line}`);
      this.waiters = this.waiters.filter((w) => !(w.match(line) && (w.resolve(line), true)));
    }
  }
  has(re) { return this.lines.some((l) => re.test(l)); }
  // The first line (seen or to come) that matches, or null after `ms`.
  wait(re, ms) {
    const seen = this.lines.find((l) => re.test(l));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve) => {
      const w = { match: (l) => re.test(l), resolve };
      this.waiters.push(w);
      setTimeout(() => { this.waiters = this.waiters.filter((x) => x !== w); resolve(null); }, ms);
    });
  }
}

async function open(page, query) {
  page.removeAllListeners('console');
  page.removeAllListeners('pageerror');
  const log = new Console(page);
  await page.goto(`${base}?${query}`);
  await page.waitForSelector('#tap:not([hidden])', { timeout: minutes(3) });
  await page.click('#tap');
  return log;
}

async function poll(page, fn, arg, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) return null;
    await new Promise((r) => setTimeout(r, 250));
  }
}

// Touches go through the browser's own touch events (DevTools input), finger ids kept apart.
async function touch(client, type, points) {
  await client.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y, id]) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 })),
  });
}
async function tapUi(page, client, name, ms = minutes(1)) {
  const r = await poll(page, (n) => window.Module.uiRect(n), name, ms);
  if (!r) return false;
  const x = r.x + r.width / 2, y = r.y + r.height / 2;
  await touch(client, 'touchStart', [[x, y, 1]]);
  await new Promise((res) => setTimeout(res, 120));
  await touch(client, 'touchEnd', []);
  return true;
}

try {
  const page = await browser.newPage();
  await page.setViewport({ width, height, hasTouch: true });
  const client = await page.createCDPSession();
  // ---- 1. autoplay wins career level 1, and the unlock is stored
  {
    const log = await open(page, 'fixed&autoplay&trace&quality=low');
    check(await log.wait(/ scene-load MainMenu$/, minutes(3)), 'autoplay: "scene-load MainMenu" on the console');
    check(await log.wait(/ level-complete career 0$/, minutes(12)), 'autoplay: "level-complete career 0" on the console');
    const unlocked = await log.wait(/ prefs-set level2 /, minutes(1));
    check(unlocked, 'autoplay: the level 2 unlock written to the store');
    const before = await page.evaluate(() => window.Module.storageWrites);
    check(await poll(page, (n) => window.Module.storageWrites > n, before, minutes(1)),
          'autoplay: the store copied to the browser\'s storage after the unlock');
  }

  // ---- 2. the page reloaded, played by touch
  {
    const log = await open(page, 'fixed&trace&quality=low');
    check(await log.wait(/ scene-load MainMenu$/, minutes(3)), 'reload: the main menu');
    check(await tapUi(page, client, 'Canvas/PlayButton') && await log.wait(/ scene-load modes$/, minutes(1)),
          'touch: PLAY tapped, the mode screen');
    check(await tapUi(page, client, 'Canvas/CareerButton') && await log.wait(/ scene-load career$/, minutes(1)),
          'touch: CAREER tapped, the level select');
    const open2 = await poll(page, () => window.Module.uiRect('Canvas/Pages/Page1/Level02') &&
                                         !window.Module.uiRect('Canvas/Pages/Page1/Level02/Lock'), null, minutes(1));
    const locked3 = await page.evaluate(() => !!window.Module.uiRect('Canvas/Pages/Page1/Level03/Lock'));
    check(open2 && locked3, 'reload: the level select shows level 2 open and level 3 locked');
    check(await tapUi(page, client, 'Canvas/Pages/Page1/Level02') &&
          await log.wait(/ show Levels\/Level02$/, minutes(1)), 'touch: level 2 tapped, level 2 plays');

    check(await tapUi(page, client, 'HUD/PauseButton') && await log.wait(/ button HUD\/PauseButton$/, minutes(1)),
          'touch: the pause button tapped');
    check(await poll(page, () => !!window.Module.uiRect('HUD/PausePanel'), null, minutes(1)),
          'touch: the pause panel shows');
    check(!log.has(/pageerror|Aborted/), 'no error on the page');
  }
} catch (e) {
  check(false, `the test ran to its end (${e.message})`);
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
