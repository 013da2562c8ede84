// Frames per second of the browser build in Debian's headless chromium:
//   node bench/web/fps.mjs URL PREFS-FILE QUALITY SECONDS
// opens URL?scene=GamePlay&autoplay&quality=QUALITY at 1280x720 with
// PREFS-FILE as the stored progress (it names the level to play), lets the
// level settle for a few seconds, then prints "web fps F" over SECONDS of
// animation frames.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', '..', 'build', 'web-node', 'x.js'));
const puppeteer = require('puppeteer-core');
const [url, prefsFile, quality, seconds] = process.argv.slice(2);
const prefs = [...fs.readFileSync(prefsFile)];

const browser = await puppeteer.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true,
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
         '--autoplay-policy=no-user-gesture-required', '--disable-background-timer-throttling'],
});
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 720 });
  page.on('pageerror', (e) => console.error(`page: ${e.message}`));
  await page.goto(`${url}?scene=GamePlay&autoplay&quality=${quality}`);
  await page.waitForSelector('#tap:not([hidden])', { timeout: 180000 });
  // The store as the native run has it, in place before the game reads it.
  await page.evaluate((bytes) => window.Module.FS.writeFile('/data/prefs.sqlite3', new Uint8Array(bytes)), prefs);
  await page.click('#tap');
  const frames = () => page.evaluate(() => window.Module.frameCount());
  const wait = (ms) => new Promise((r) => setTimeout(r, ms));
  while ((await frames()) < 120) await wait(200);
  const f0 = await frames(), t0 = Date.now();
  await wait(Number(seconds) * 1000);
  const f1 = await frames(), t1 = Date.now();
  console.log(`web fps ${((f1 - f0) / ((t1 - t0) / 1000)).toFixed(2)}`);
} finally {
  await browser.close();
}
