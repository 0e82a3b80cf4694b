// A session played in the page on the virtual clock, saved, and replayed by the headless
// runner: the replay ends on the screen the page shows.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import { launchBrowser, openPage, plugin, receiverEmu, startServer } from './harness.mjs';

let server, browser, page, folder;
before(async () => {
  server = await startServer(['--virtual-clock']);
  browser = await launchBrowser();
  page = await openPage(browser, server.url);
  folder = await mkdtemp(join(tmpdir(), 'session-test-'));
});
after(async () => {
  await browser?.close();
  await server?.stop();
  if (folder) await rm(folder, { recursive: true, force: true });
});

// Each step, then until its frame is drawn.
async function step(action) {
  const shown = await page.evaluate(() => window.receiverPage.frame);
  await action();
  const state = await (await fetch(`${server.url}api/state`)).json();
  if (state.frame > shown) await page.waitForFunction((n) => window.receiverPage.frame >= n, state.frame);
}

test('a saved session replays headless to the same final screen', async () => {
  await step(() => page.click('.key[data-key="up"]'));
  await step(() => page.click('.key[data-key="ok"]'));
  await step(() => page.click('[data-advance="100"]'));
  await page.click('#screen');
  for (const key of ['r', 'g', 'y', 'b']) {
    await step(() => page.keyboard.press(key));
    await step(() => fetch(`${server.url}api/advance?ticks=37`, { method: 'POST' }));
  }
  await step(() => page.click('[data-advance="1000"]'));

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const script = await readFile(await download.path(), 'utf8');
  assert.match(script, /^key up\nkey ok\nwait 100\nkey red\nwait 37\nkey green\n/m);

  const scriptFile = join(folder, 'session.script');
  const shot = join(folder, 'replay.png');
  await writeFile(scriptFile, `${script}shot ${shot}\n`);
  await promisify(execFile)(receiverEmu, ['run', plugin, '--virtual-clock', '--script', scriptFile]);
  const replay = (await readFile(shot)).toString('base64');

  const differing = await page.evaluate(async (png) => {
    const bitmap = await createImageBitmap(await (await fetch(`data:image/png;base64,${png}`)).blob());
    const canvas = new OffscreenCanvas(720, 576);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const want = context.getImageData(0, 0, 720, 576).data;
    const have = document.getElementById('screen').getContext('2d').getImageData(0, 0, 720, 576).data;
    let count = 0;
    for (let i = 0; i < want.length; i += 4) {
      if (want[i] !== have[i] || want[i + 1] !== have[i + 1] || want[i + 2] !== have[i + 2]) ++count;
    }
    return count;
  }, replay);
  assert.equal(differing, 0, 'pixels that differ between the page and the replay');
});
