// How much memory `receiver-emu serve` holds with the page open: the resident set of the
// server and of its receiver process, read every few seconds while the page shows the
// game for SECONDS (default 60) and takes a key now and then.
//   node memory.mjs [SECONDS]
import { readFileSync } from 'node:fs';
import { launchBrowser, openPage, startServer } from './harness.mjs';

const seconds = Number(process.argv[2] ?? 60);

function residentKb(pid) {
  try {
    const found = readFileSync(`/proc/${pid}/status`, 'utf8').match(/^VmRSS:\s+(\d+) kB/m);
    return found ? Number(found[1]) : 0;
  } catch {
    return 0;
  }
}
function threads(pid) {
  try {
    return Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(/^Threads:\s+(\d+)/m)[1]);
  } catch {
    return 0;
  }
}
// Every process under `pid`, the server's zygote and the receiver it forked.
function descendants(pid) {
  const out = [];
  let children = [];
  try {
    for (const task of readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/)) {
      if (task) children.push(Number(task));
    }
  } catch { /* gone */ }
  for (const child of children) out.push(child, ...descendants(child));
  return out;
}

const server = await startServer();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, server.url);
  const mb = (kb) => (kb / 1024).toFixed(1);
  let peak = 0, peakChildren = 0;
  const started = Date.now();
  for (let i = 0; Date.now() - started < seconds * 1000; ++i) {
    await new Promise((r) => setTimeout(r, 1000));
    if (i % 5 === 4) await page.evaluate((up) => fetch(`/api/key/${up ? 'up' : 'down'}`, { method: 'POST' }), i % 10 === 4);
    peak = Math.max(peak, residentKb(server.pid));
    peakChildren = Math.max(peakChildren, descendants(server.pid).reduce((sum, pid) => sum + residentKb(pid), 0));
  }
  console.log(`serve with the page open ${seconds} s: resident ${mb(residentKb(server.pid))} MB at the end, ` +
              `peak ${mb(peak)} MB (target <= 60 MB), ${threads(server.pid)} threads`);
  console.log(`its receiver processes: peak ${mb(peakChildren)} MB together`);
} finally {
  await browser.close();
  await server.stop();
}
