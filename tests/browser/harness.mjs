// Starts `receiver-emu serve` on a free port and Debian's Chromium (found on PATH, never
// downloaded) for the browser tests and the latency benchmark.
import { spawn } from 'node:child_process';
import { accessSync, constants } from 'node:fs';
import { delimiter, join } from 'node:path';

export const receiverEmu = process.env.RECEIVER_EMU ?? '../../build/bin/receiver-emu';
export const plugin = process.env.PLIMBO_TAP ?? '../../build/bin/Plimbo.tap';

// A plug-in that crashes or hangs on request: key 1 writes through a null pointer, key 2
// spins for ever.
export const roguePlugin = process.env.ROGUE_TAP;

// `receiver-emu serve PLUGIN --port 0 ...args`; resolves once it prints its address.
export function startServer(args = [], tap = plugin) {
  // The tests check the server, not the watchdog (whose tests set their own limit): a loaded
  // machine may slow one event of the sanitized build past the default limit.
  const watchdog = args.includes('--hang-limit') ? [] : ['--hang-limit', '60'];
  const child = spawn(receiverEmu, ['serve', tap, '--port', '0', ...watchdog, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no address printed:\n${output}`)), 15000);
    const read = (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/[^\s]+\//);
      if (found) {
        clearTimeout(timer);
        resolve({
          url: found[0],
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

// Debian's Chromium on PATH, or null.
export function chromiumOnPath() {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      try {
        accessSync(join(folder, name), constants.X_OK);
        return join(folder, name);
      } catch { /* next */ }
    }
  }
  return null;
}

export async function launchBrowser() {
  const executablePath = chromiumOnPath();
  if (!executablePath) throw new Error('no chromium on PATH (Debian package chromium)');
  // Loaded here, so that what needs no browser runs without node_modules.
  const { chromium } = await import('playwright-core');
  // Chromium refuses to run as root with its sandbox; CI runs as root.
  const args = process.getuid?.() === 0 ? ['--no-sandbox'] : [];
  return chromium.launch({ executablePath, headless: true, args: [...args, '--autoplay-policy=no-user-gesture-required'] });
}

// Opens the page and waits until it shows a frame.
export async function openPage(browser, url) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(url);
  await page.waitForFunction(() => window.receiverPage?.frame > 0);
  page.problems = problems;
  return page;
}

// The pixel at x, y of what the page's screen shows, as 0xRRGGBB.
export function screenPixel(page, x, y) {
  return page.evaluate(([px, py]) => {
    const d = document.getElementById('screen').getContext('2d').getImageData(px, py, 1, 1).data;
    return (d[0] << 16) | (d[1] << 8) | d[2];
  }, [x, y]);
}
