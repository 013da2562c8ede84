// The browser build in Debian's headless chromium, served on 127.0.0.1 by
// tools/web/serve.py (tools/web/test.sh starts both):
//
//   node tests/web/web_test.mjs URL-OF-game.html
//
// 1. ?fixed&autoplay&trace: the trace on the console shows the main menu and
//    the win of career level 1 (no touch controls in it, as nothing touched
//    the page), the level's navigation mesh is built and plans a path round
//    a cover, and the unlock reaches the browser's storage.
// 2. A reload without autoplay, played by synthetic touches alone: the level
//    select shows level 2 open (its padlock gone, level 3's still there), a
//    tap on it plays it; in the level the on-screen stick walks the hero, a
//    second finger on FIRE shoots while the first keeps walking, a drag on
//    the right turns the camera, and a tap on the pause button pauses.
// 3. A phone's screen (390x844 CSS pixels at three device pixels each), held
//    upright and then turned: the canvas follows at the capped pixel ratio,
//    every button of the main menu, the mode screen and the level select's
//    first page lies on the screen, taps on them land, and in level 1 the
//    stick walks the hero.
// WEB_TEST_SHOTS=DIR keeps screenshots of the phone's screens there.
// WEB_TEST_NAV=none: a build without Recast/Detour, expected to say why its
// levels have no navigation mesh instead of building one.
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
  // Where the lines to come start, for wait(..., from).
  mark() { return this.lines.length; }
  // The first line from `from` on (seen or to come) that matches, or null after `ms`.
  wait(re, ms, from = 0) {
    const seen = this.lines.slice(from).find((l) => re.test(l));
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

const sleep = (ms) => new Promise((res) => setTimeout(res, ms));
// What `fn` gives once it is truthy, or null after `ms`.
async function until(fn, ms) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) return null;
    await sleep(250);
  }
}
const poll = (page, fn, arg, ms) => until(() => page.evaluate(fn, arg), ms);

// Touches go through the browser's own touch events (DevTools input), finger ids kept apart.
async function touch(client, type, points) {
  await client.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y, id]) => ({ x, y, id, radiusX: 4, radiusY: 4, force: 1 })),
  });
}
const centre = (r) => [r.x + r.width / 2, r.y + r.height / 2];
async function tapUi(page, client, name, ms = minutes(1)) {
  const r = await poll(page, (n) => window.Module.uiRect(n), name, ms);
  if (!r) return false;
  await touch(client, 'touchStart', [[...centre(r), 1]]);
  await sleep(120);
  await touch(client, 'touchEnd', []);
  return true;
}
const position = (page, path) => page.evaluate((p) => window.Module.objectPosition(p), path);
// The distance on the ground between two positions.
const across = (a, b) => Math.hypot(a.x - b.x, a.z - b.z);
// Once the hero is more than `metres` from `from` on the ground: that distance (else null).
const heroPast = (page, from, metres, ms) => until(async () => {
  const p = await position(page, 'Hero');
  return p && across(p, from) > metres ? across(p, from) : null;
}, ms);
// The camera's heading round the hero, in degrees.
async function cameraHeading(page) {
  const c = await position(page, 'CameraRig/Main Camera'), h = await position(page, 'Hero');
  return c && h ? Math.atan2(c.x - h.x, c.z - h.z) * 180 / Math.PI : null;
}

// The level's navigation mesh, built in the browser from its colliders: a
// path from the hero to a point behind a cover (from the hero's side) bends
// round the cover, where the straight line would run through its middle.
// The point itself may lie too near the wall behind it: the path then ends
// at the nearest place the mesh reaches, still behind the cover.
async function checkNavigation(page, log) {
  const from = log.mark();
  if (process.env.WEB_TEST_NAV === 'none') {
    // A build without Recast/Detour: no mesh, and the reason said once.
    const nav = await page.evaluate(() => window.Module.navPath({ x: 0, y: 0, z: 0 }, { x: 1, y: 0, z: 1 }));
    const said = await log.wait(/navigation: no mesh for scene "GamePlay": .*without Recast\/Detour/, minutes(1), from);
    check(nav && nav.failure && said, `navigation: a build without Recast/Detour says why it has no mesh (${said})`);
    return;
  }
  const hero = await position(page, 'Hero'), cover = await position(page, 'Levels/Level01/Arena/Cover3');
  if (!check(hero && cover, 'navigation: the hero and a cover of level 1 found')) return;
  const d = across(hero, cover), u = { x: (cover.x - hero.x) / d, z: (cover.z - hero.z) / d };
  const goal = { x: cover.x + 1.5 * u.x, y: hero.y, z: cover.z + 1.5 * u.z };
  const nav = await page.evaluate((a, b) => window.Module.navPath(a, b), hero, goal);
  const built = await log.wait(/ log navigation: mesh of [1-9]\d* polygons/, minutes(1), from);
  check(nav && nav.polygons > 0 && built, `navigation: the mesh built in the browser (${nav && nav.failure || built})`);
  const c = (nav && nav.corners) || [];
  if (c.length < 2) return check(false, 'navigation: a path from the hero to behind the cover');
  const end = c[c.length - 1];
  const length = c.slice(1).reduce((sum, p, i) => sum + across(p, c[i]), 0);
  // The ground distance from the cover's middle to the segment a-b.
  const clearance = (a, b) => {
    const ab = { x: b.x - a.x, z: b.z - a.z }, l2 = ab.x * ab.x + ab.z * ab.z;
    const t = l2 ? Math.max(0, Math.min(1, ((cover.x - a.x) * ab.x + (cover.z - a.z) * ab.z) / l2)) : 0;
    return Math.hypot(a.x + t * ab.x - cover.x, a.z + t * ab.z - cover.z);
  };
  const behind = (end.x - cover.x) * u.x + (end.z - cover.z) * u.z; // the cover is 0.6 m deep
  const clear = c.slice(1).every((p, i) => clearance(c[i], p) > 0.4);
  check(c.length > 2 && clear && behind > 0.3 && length > across(hero, end) + 0.1,
        `navigation: a path round the cover to behind it (${c.length} corners, ${length.toFixed(2)} m ` +
        `against ${across(hero, end).toFixed(2)} m straight, ending ${behind.toFixed(2)} m behind its middle)`);
}

// In a level, by the on-screen controls alone: the stick walks the hero; a
// second finger on FIRE shoots while the first keeps walking; a drag on the
// right turns the camera.
async function playByTouch(page, client, log) {
  const pad = await poll(page, () => window.Module.touchControls(), null, minutes(1));
  if (!check(pad && pad.stick && pad.look && pad.buttons.FIRE,
             'touch: the on-screen controls show in the level (the menus were tapped)')) return;
  const stick = [pad.stick.x, pad.stick.y, 1];
  const pushed = [pad.stick.x, pad.stick.y - 0.9 * pad.stick.radius, 1]; // up the screen: ahead
  const start = await position(page, 'Hero');
  await touch(client, 'touchStart', [stick]);
  await sleep(100);
  await touch(client, 'touchMove', [pushed]);
  check(start && await heroPast(page, start, 1.5, minutes(1)), 'touch: the stick walks the hero');

  const fire = [...centre(pad.buttons.FIRE), 2];
  const from = log.mark(), before = await position(page, 'Hero');
  await touch(client, 'touchStart', [pushed, fire]);
  const shot = await log.wait(/ audio play hero_shot /, minutes(1), from);
  const walking = before && await heroPast(page, before, 1, minutes(1));
  await touch(client, 'touchEnd', [pushed]);
  check(shot && walking, 'touch: a second finger on FIRE shoots while the stick keeps the hero walking');
  await touch(client, 'touchEnd', []);

  const heading = await cameraHeading(page);
  const [x, y] = [pad.look.x + 0.2 * pad.look.width, pad.look.y + 0.3 * pad.look.height];
  await touch(client, 'touchStart', [[x, y, 3]]);
  for (let i = 1; i <= 12; i++) {
    await sleep(30);
    await touch(client, 'touchMove', [[x + 15 * i, y, 3]]);
  }
  await touch(client, 'touchEnd', []);
  const turned = heading !== null && await until(async () => {
    const h = await cameraHeading(page);
    return h !== null && Math.abs(((h - heading + 540) % 360) - 180) > 15;
  }, minutes(1));
  check(turned, 'touch: a drag on the right half turns the camera round the hero');
}

try {
  const page = await browser.newPage();
  await page.setViewport({ width, height, hasTouch: true });
  const client = await page.createCDPSession();
  // ---- 1. autoplay wins career level 1, and the unlock is stored
  {
    const log = await open(page, 'fixed&autoplay&trace&quality=low');
    check(await log.wait(/ scene-load MainMenu$/, minutes(3)), 'autoplay: "scene-load MainMenu" on the console');
    // Half a second into the level, with no finger on the page yet.
    const level1 = await log.wait(/ show Levels\/Level01$/, minutes(3));
    const shownAt = level1 ? Number(/ f=(\d+) /.exec(level1)[1]) : 0;
    check(level1 && await poll(page, (f) => window.Module.frameCount() > f + 30, shownAt, minutes(1)) &&
          await page.evaluate(() => window.Module.touchControls() === null),
          'autoplay: no touch controls in the level before any touch');
    await checkNavigation(page, log);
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
    await playByTouch(page, client, log);

    check(await tapUi(page, client, 'HUD/PauseButton') && await log.wait(/ button HUD\/PauseButton$/, minutes(1)),
          'touch: the pause button tapped');
    check(await poll(page, () => !!window.Module.uiRect('HUD/PausePanel') && window.Module.touchControls() === null,
                     null, minutes(1)),
          'touch: the pause panel shows, the touch controls hidden behind it');
    check(!log.has(/pageerror|Aborted/), 'no error on the page');
  }

  // ---- 3. a phone held upright, then turned: the canvas follows at the capped
  // pixel ratio, the menu's buttons lie on the screen and taps land on them
  {
    const phone = (w, h) => ({ width: w, height: h, deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const canvasIs = (w, h) => poll(page, ([cw, ch]) => {
      const c = document.getElementById('canvas');
      return c.width === cw && c.height === ch;
    }, [w, h], minutes(1));
    // WEB_TEST_SHOTS=DIR: a screenshot there once the screen's fade is over.
    const shot = async (name) => {
      if (!process.env.WEB_TEST_SHOTS) return;
      const now = await page.evaluate(() => window.Module.frameCount());
      await poll(page, (f) => window.Module.frameCount() > f + 90, now, minutes(1));
      await page.screenshot({ path: path.join(process.env.WEB_TEST_SHOTS, `${name}.png`) });
    };
    await page.setViewport(phone(390, 844));
    const log = await open(page, 'fixed&trace&quality=medium');
    check(await log.wait(/ scene-load MainMenu$/, minutes(3)) && await canvasIs(780, 1688),
          'upright: the main menu on a canvas of two device pixels per CSS pixel');
    await shot('upright-menu');
    // Each of the screen's buttons wholly on the screen.
    const allOnScreen = (names, w, h) => poll(page, ([ns, sw, sh]) => ns.every((n) => {
      const r = window.Module.uiRect(n);
      return r && r.x >= 0 && r.y >= 0 && r.x + r.width <= sw && r.y + r.height <= sh;
    }), [names, w, h], minutes(1));
    check(await allOnScreen(['Play', 'Options', 'Info', 'MoreGames', 'Rate', 'Privacy', 'Exit']
                              .map((b) => `Canvas/${b}Button`), 390, 844),
          'upright: every button of the main menu on the screen');
    check(await tapUi(page, client, 'Canvas/PlayButton') && await log.wait(/ scene-load modes$/, minutes(1)),
          'upright: PLAY tapped, the mode screen');
    await page.setViewport(phone(844, 390));
    check(await canvasIs(1688, 780), 'turned: the canvas follows');
    check(await allOnScreen(['Canvas/CareerButton', 'Canvas/StoryButton', 'Canvas/BackButton'], 844, 390),
          'turned: every button of the mode screen on the screen');
    const mark = log.mark();
    check(await tapUi(page, client, 'Canvas/CareerButton') && await log.wait(/ scene-load career$/, minutes(1), mark),
          'turned: CAREER tapped, the level select');
    const page1 = [1, 2, 3, 4, 5, 6, 7, 8].map((n) => `Canvas/Pages/Page1/Level0${n}`);
    check(await allOnScreen([...page1, 'Canvas/Pages/Page1/NextButton', 'Canvas/BackButton'], 844, 390),
          'turned: every button of the level select\'s first page on the screen');
    await shot('turned-career');
    // The level on the turned phone: the stick, placed under the capped pixel ratio, walks the hero.
    check(await tapUi(page, client, 'Canvas/Pages/Page1/Level01') &&
          await log.wait(/ show Levels\/Level01$/, minutes(1), mark), 'turned: level 1 tapped, level 1 plays');
    const pad = await poll(page, () => window.Module.touchControls(), null, minutes(1));
    const start = await position(page, 'Hero');
    if (pad && start) {
      await touch(client, 'touchStart', [[pad.stick.x, pad.stick.y, 1]]);
      await sleep(100);
      await touch(client, 'touchMove', [[pad.stick.x, pad.stick.y - 0.9 * pad.stick.radius, 1]]);
    }
    check(pad && start && await heroPast(page, start, 1.5, minutes(1)), 'turned: the stick walks the hero');
    await shot('turned-level');
    await touch(client, 'touchEnd', []);
    check(!log.has(/pageerror|Aborted/), 'no error on the page');
  }
} catch (e) {
  check(false, `the test ran to its end (${e.message})`);
} finally {
  await browser.close();
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
