// How long a key posted to the API takes to show in the page: from the POST to the frame
// it caused being drawn into the page's screen, over 200 keys on the live clock. Beside
// it, in the same run, the anchors: the POST alone (the key delivered, its frame
// published), a GET of /api/state (through the receiver's thread) and a bare fetch round
// trip of the page's smallest file, favicon.svg (the HTTP alone).
//   node latency.mjs [KEYS]          (BROWSER=firefox for Firefox ESR)
import { browserName, launchBrowser, openPage, startServer } from './harness.mjs';

const keys = Number(process.argv[2] ?? 200);
const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, server.url);
  const result = await page.evaluate(async (count) => {
    const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
    const shown = [], posted = [], trip = [], bare = [];
    let missed = 0;
    for (let i = 0; i < count; ++i) {
      await sleep(30 + Math.random() * 20);  // keys at a player's pace, off the tick's beat
      const before = window.receiverPage.frame;
      const start = performance.now();
      // Up and down in turn move the level switch between its first two places: each
      // key redraws it.
      const response = await fetch(`/api/key/${i % 2 ? 'down' : 'up'}`, { method: 'POST' });
      const answered = performance.now();
      const frame = Number(response.headers.get('X-Frame'));
      if (!(frame > before)) { ++missed; continue; }
      const drawn = window.receiverPage.frame >= frame
        ? { at: answered } : await window.receiverPage.nextFrame(frame - 1);
      shown.push(drawn.at - start);
      posted.push(answered - start);
      const t = performance.now();
      await fetch('/api/state');
      trip.push(performance.now() - t);
      const b = performance.now();
      await (await fetch('/favicon.svg', { cache: 'no-store' })).arrayBuffer();
      bare.push(performance.now() - b);
    }
    return { shown, posted, trip, bare, missed };
  }, keys);
  const stats = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return `median ${at(0.5).toFixed(1)} ms, p95 ${at(0.95).toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms`;
  };
  console.log(`${browserName}, keys: ${result.shown.length} measured, ${result.missed} without a new frame`);
  console.log(`key posted -> its frame drawn in the page: ${stats(result.shown)}`);
  console.log(`anchor, key POST answered (delivered, frame published): ${stats(result.posted)}`);
  console.log(`anchor, GET /api/state round trip: ${stats(result.trip)}`);
  console.log(`anchor, bare fetch round trip (GET /favicon.svg): ${stats(result.bare)}`);
} finally {
  await browser.close();
  await server.stop();
}
