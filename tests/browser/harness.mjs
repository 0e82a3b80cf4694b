// Starts `receiver-emu serve` on a free port and a browser for the browser tests and the
// latency benchmark: Debian's Chromium or Firefox ESR (BROWSER=chromium|firefox), driven
// by puppeteer-core, found on this machine and never downloaded.
//
// Every check of the page's state polls for its condition with a generous deadline: a
// loaded machine may take long to draw a frame, and nothing is checked once or after a
// sleep.
import { spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';

export const receiverEmu = process.env.RECEIVER_EMU ?? '../../build/bin/receiver-emu';
export const plugin = process.env.PLIMBO_TAP ?? '../../build/bin/Plimbo.tap';
export const browserName = process.env.BROWSER ?? 'chromium';

// How long a condition on the page may take to come true.
export const DEADLINE = 15000;

// A plug-in that crashes or hangs on request: key 1 writes through a null pointer, key 2
// spins for ever.
export const roguePlugin = process.env.ROGUE_TAP;
// A plug-in that means harm: the receiver model's id picks what it tries in TAP_Main.
export const hostilePlugin = process.env.HOSTILE_TAP;

// `receiver-emu serve PLUGIN --port 0 ...args`; resolves once it prints its address.
export function startServer(args = [], tap = plugin) {
  // The tests check the server, not the watchdog (whose tests set their own limit): a loaded
  // machine may slow one event of the sanitized build past the default limit.
  const watchdog = args.includes('--hang-limit') ? [] : ['--hang-limit', '60'];
  const port = args.includes('--port') ? [] : ['--port', '0'];
  const child = spawn(receiverEmu, ['serve', tap, ...port, ...watchdog, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${output}`)), DEADLINE);
    const read = (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/[^\s]+\//);
      if (found) {
        clearTimeout(timer);
        resolve({
          url: found[0],
          port: Number(new URL(found[0]).port),
          pid: child.pid,
          output: () => output,
          stop: () => new Promise((done) => {
            if (child.exitCode !== null) return done(child.exitCode);
            child.once('exit', (code) => done(code));
            child.kill('SIGINT');
          }),
        });
      }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.once('exit', (code) => { clearTimeout(timer); reject(new Error(`receiver-emu exited ${code}:\n${output}`)); });
  });
}

const EXECUTABLES = { chromium: ['chromium', 'chromium-browser'], firefox: ['firefox-esr', 'firefox'] };

// The browser the tests use, from PATH, or null.
export function browserOnPath(name = browserName) {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const file of EXECUTABLES[name] ?? []) {
      try {
        accessSync(join(folder, file), constants.X_OK);
        return join(folder, file);
      } catch { /* next */ }
    }
  }
  return null;
}

// Where the browsers save what the page downloads (the tests read it from the page).
const downloads = mkdtempSync(join(tmpdir(), 'receiver-emu-downloads-'));
process.on('exit', () => rmSync(downloads, { recursive: true, force: true }));

export async function launchBrowser() {
  const executablePath = browserOnPath();
  if (!executablePath) throw new Error(`no ${browserName} on PATH (Debian packages chromium, firefox-esr)`);
  // Loaded here, so that what needs no browser runs without node_modules.
  const { default: puppeteer } = await import('puppeteer-core');
  if (browserName === 'firefox') {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath,
      protocol: 'webDriverBiDi',
      headless: true,
      // Files the page saves go to a scratch folder, without a dialog or a panel that
      // would take the focus from the page.
      extraPrefsFirefox: {
        'media.autoplay.default': 0,
        'browser.download.folderList': 2,
        'browser.download.dir': downloads,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.alwaysOpenPanel': false,
        'browser.helperApps.neverAsk.saveToDisk': 'image/png,text/plain,application/octet-stream',
      },
    });
  }
  // Chromium refuses to run as root with its sandbox; CI runs as root.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return puppeteer.launch({
    browser: 'chrome',
    executablePath,
    headless: true,
    args: [...args, '--autoplay-policy=no-user-gesture-required'],
    downloadBehavior: { policy: 'allow', downloadPath: downloads },
  });
}

// Polls `condition` (a function run in the page) until it gives a true value, which it
// returns; fails after DEADLINE with `what`.
export async function until(page, condition, arg, what = String(condition)) {
  try {
    const handle = await page.waitForFunction(condition, { timeout: DEADLINE, polling: 50 }, arg);
    const value = await handle.jsonValue();
    await handle.dispose();
    return value;
  } catch (error) {
    throw new Error(`not true within ${DEADLINE} ms: ${what}\n(${error.message})`);
  }
}

// The same for a condition checked in node (of the server, or read from the page).
export async function eventually(check, what = String(check)) {
  const end = Date.now() + DEADLINE;
  let last;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      last = error;
    }
    if (Date.now() > end) throw new Error(`not true within ${DEADLINE} ms: ${what}${last ? `\n(${last.message})` : ''}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// Picks an option of a <select> as a player does, without leaving its list open (a
// browser may keep the next click for closing it).
export const choose = (page, selector, value) => page.$eval(selector, (e, v) => {
  e.value = v;
  e.dispatchEvent(new Event('input', { bubbles: true }));
  e.dispatchEvent(new Event('change', { bubbles: true }));
}, value);

export const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

// Polls until the element's text is `want` (a string or a RegExp).
export function untilText(page, selector, want) {
  return until(page, ([s, w, isRegExp]) => {
    const t = document.querySelector(s)?.textContent ?? '';
    return isRegExp ? new RegExp(w).test(t) : t === w;
  }, [selector, want instanceof RegExp ? want.source : want, want instanceof RegExp], `${selector} reads ${want}`);
}

// Opens the page at a size and waits until it shows a frame.
export async function openPage(browser, url, viewport = { width: 1280, height: 1000 }) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(url);
  await until(page, () => window.receiverPage?.frame > 0, undefined, 'the page draws a frame').catch((error) => {
    throw new Error(`${error.message}${problems.length ? `\nerrors in the page: ${problems.join('; ')}` : ''}`);
  });
  page.problems = problems;
  return page;
}

// Until the pixel at x, y of what the page's screen shows passes `test` (on 0xRRGGBB),
// given as the source of a function.
export function untilPixel(page, x, y, test, what) {
  return until(page, ([px, py, source]) => {
    const d = document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data;
    // eslint-disable-next-line no-new-func
    return new Function('rgb', `return (${source})(rgb)`)((d[0] << 16) | (d[1] << 8) | d[2]);
  }, [x, y, test.toString()], what);
}

// POSTs from node (204s and JSON both).
export async function post(url) {
  const response = await fetch(url, { method: 'POST' });
  const type = response.headers.get('content-type') ?? '';
  return { status: response.status, body: type.startsWith('application/json') ? await response.json() : null };
}

export const getJson = async (url) => (await fetch(url)).json();

// The pixels in which the page's screen differs from a PNG (base64).
export const differingPixels = (page, png) => page.evaluate(async (data) => {
  const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${data}`)).blob());
  const canvas = document.createElement('canvas');
  canvas.width = 720;
  canvas.height = 576;
  const context = canvas.getContext('2d');
  context.drawImage(bitmap, 0, 0);
  const want = context.getImageData(0, 0, 720, 576).data;
  const have = document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, 576).data;
  let count = 0;
  for (let i = 0; i < want.length; i += 4) {
    if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) ++count;
  }
  return count;
}, png);
