// A session played in the page on the virtual clock after the plug-in was stopped and
// started again, and after it ended and was started again: saved, it replays headless to
// the screen the page shows, and loaded back into the page it replays there to the same.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { promisify } from 'node:util';
import {
  differingPixels, getJson, launchBrowser, openPage, plugin, receiverEmu, startServer, until, untilText,
} from './harness.mjs';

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
  await action();
  const state = await getJson(`${server.url}api/state`);
  await until(page, (n) => window.receiverPage.frame >= n, state.frame, `frame ${state.frame} is drawn`);
}
const advance = (ticks) => fetch(`${server.url}api/advance?ticks=${ticks}`, { method: 'POST' });


test('after restarts, a saved session replays headless and in the page to the same screen', async () => {
  // Some play, then Stop and Start; more play, then Exit and Start again: each start is a
  // fresh receiver whose clock starts at 0, and the session with it.
  await step(() => page.click('.key[data-key="ok"]'));
  await step(() => advance(120));
  await page.click('#stop');
  await untilText(page, '#status', 'Ended');
  await page.click('#start');
  await untilText(page, '#status', 'Running');
  await step(() => advance(77));
  await step(() => page.click('.key[data-key="exit"]'));
  await untilText(page, '#status', 'Ended');
  await page.click('#start-again');
  await untilText(page, '#status', 'Running');

  await step(() => advance(30));
  await step(() => page.click('.key[data-key="up"]'));
  await step(() => page.click('.key[data-key="ok"]'));
  await step(() => page.click('[id="step"]'));
  await step(() => advance(99));
  await page.click('#screen');
  for (const key of ['r', 'g', 'y', 'b']) {
    await step(() => page.keyboard.press(key));
    await step(() => advance(37));
  }
  await step(() => advance(1000));

  await page.click('#save');
  const saved = await until(page, () => window.receiverPage.saved?.name === 'session.script' && window.receiverPage.saved,
    undefined, 'the session is saved');
  const script = Buffer.from(saved.base64, 'base64').toString('utf8');
  assert.match(script, /^wait 30\nkey up\nkey ok\nwait 100\nkey red\nwait 37\nkey green\n/m);

  const scriptFile = join(folder, 'session.script');
  const shot = join(folder, 'replay.png');
  await writeFile(scriptFile, `${script}shot ${shot}\n`);
  await promisify(execFile)(receiverEmu, ['run', plugin, '--virtual-clock', '--script', scriptFile]);
  const replay = (await readFile(shot)).toString('base64');
  assert.equal(await differingPixels(page, replay), 0, 'pixels that differ between the page and the headless replay');

  // Loaded into the page, the script replays there from a fresh start: first something
  // else is on the screen, then the same end.
  await step(() => page.click('.key[data-key="exit"]'));
  await step(() => page.click('.key[data-key="exit"]'));
  await untilText(page, '#status', 'Ended');
  assert.notEqual(await differingPixels(page, replay), 0);
  const input = await page.$('#replay-file');
  await input.uploadFile(scriptFile);
  await until(page, () => /replayed session\.script/.test(document.getElementById('log').textContent), undefined,
    'the page reports the replay done');
  const state = await getJson(`${server.url}api/state`);
  assert.equal(state.pace.paused, true, 'the clock is paused after a replay');
  await until(page, (n) => window.receiverPage.frame >= n, state.frame);
  assert.equal(await differingPixels(page, replay), 0, 'pixels that differ between the page\'s replay and the headless one');
});
