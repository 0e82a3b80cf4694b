// The page of `receiver-emu serve` on the live clock: what a player sees and does, and
// that it keeps working while a neighbour holds connections open.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import {
  differingPixels, eventually, getJson, launchBrowser, openPage, roguePlugin, startServer, text, until, untilPixel,
  untilText,
} from './harness.mjs';

const isRed = (rgb) => (rgb >> 16) > 0x80 && ((rgb >> 8) & 0xff) < 0x60 && (rgb & 0xff) < 0x60;

// Bright pixels in the band under the board where the prompt is written.
const promptPixels = () => {
  const d = document.getElementById('screen').getContext('2d').getImageData(200, 520, 320, 36).data;
  let bright = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] > 180 && d[i + 2] > 180) ++bright;
  return bright;
};

const sessionScript = async (url) => (await fetch(`${url}api/session.script`)).text();
const keysOf = (script) => script.split('\n').filter((l) => l.startsWith('key ')).map((l) => l.slice(4));

describe('the page on the live clock', () => {
  let server, browser, page;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
    page = await openPage(browser, server.url);
  });
  after(async () => {
    await browser?.close();
    assert.equal(await server?.stop(), 0, 'serve ends cleanly on SIGINT');
  });

  // Keys the plug-in has had since `already`, once there are `count` of them.
  const keysSince = (already, count) => eventually(async () => {
    const sent = keysOf(await sessionScript(server.url)).slice(already);
    return sent.length >= count && sent;
  }, `${count} keys reach the plug-in`);

  test('shows the board, the prompt and the identity', async () => {
    await untilPixel(page, 440, 170, isRed, 'the red button is drawn');
    await until(page, `(${promptPixels})() > 200`, undefined, 'the prompt is written under the board');
    await untilText(page, '#id-program', 'Plimbo 1.3');
    assert.equal(await text(page, '#id-date'), 'Apr 24 2012');
    await untilText(page, '#status', 'Running');
  });

  test('a click on OK starts a game: the frame changes and a sound event arrives', async () => {
    const before = await page.evaluate(() => window.receiverPage.frame);
    const prompt = await page.evaluate(promptPixels);
    await page.click('.key[data-key="ok"]');
    await until(page, (n) => window.receiverPage.frame > n, before, 'a new frame is drawn');
    const event = await until(page, () => window.receiverPage.soundsHeard[0], undefined, 'a sound event arrives');
    assert.match(event.file, /^(red|green|yellow|blue)\.wav$/);
    assert.equal(event.path, `/ProgramFiles/Settings/Plimbo/${event.file}`);
    const wav = await fetch(`${server.url}api/sound?path=${encodeURIComponent(event.path)}`);
    assert.equal(wav.status, 200);
    assert.equal(Buffer.from(await wav.arrayBuffer()).subarray(0, 4).toString(), 'RIFF');
    await until(page, `(${promptPixels})() < ${prompt / 2}`, undefined, 'the prompt is gone');
    await untilText(page, '#screen-text', /^Sound: (red|green|yellow|blue)\.$/);
  });

  test('the keyboard sends the remote keys', async () => {
    await page.click('#screen');
    const keys = [['ArrowUp', 'up'], ['ArrowDown', 'down'], ['r', 'red'], ['g', 'green'], ['y', 'yellow'],
      ['b', 'blue'], ['7', '7'], ['Enter', 'ok']];
    const already = keysOf(await sessionScript(server.url)).length;
    for (const [key] of keys) await page.keyboard.press(key);
    assert.deepEqual(await keysSince(already, keys.length), keys.map(([, name]) => name));
  });

  test('Enter on a focused control is that control\'s, not OK', async () => {
    const already = keysOf(await sessionScript(server.url)).length;
    const pressed = await page.$eval('#sound', (e) => e.getAttribute('aria-pressed'));
    await page.focus('#sound');
    await page.keyboard.press('Enter');
    await until(page, (was) => document.getElementById('sound').getAttribute('aria-pressed') !== was, pressed,
      'Enter on the sound button toggles it');
    await page.focus('.key[data-key="green"]');
    await page.keyboard.press('Enter');
    assert.deepEqual(await keysSince(already, 1), ['green'], 'Enter on a remote button is that button');
    await page.focus('#stop');
    await page.keyboard.press('Enter');
    await untilText(page, '#status', 'Ended');
    assert.deepEqual(keysOf(await sessionScript(server.url)).slice(already), ['green'], 'no OK was sent');
    await page.click('#start');
    await untilText(page, '#status', 'Running');
  });

  test('a hundred connections trickling bytes do not starve the page', async () => {
    const sockets = [];
    let closed = 0;
    for (let i = 0; i < 100; ++i) {
      const socket = connect(server.port, '127.0.0.1');
      socket.on('error', () => {});
      socket.on('close', () => { closed += 1; });
      socket.write('GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n');
      sockets.push(socket);
    }
    const trickle = setInterval(() => { for (const s of sockets) if (!s.destroyed) s.write('X'); }, 500);
    try {
      // The attract display keeps drawing on the live clock: the page must keep up.
      const drawn = await page.evaluate(() => window.receiverPage.framesDrawn);
      await until(page, (n) => window.receiverPage.framesDrawn >= n + 10, drawn, 'the page draws ten more frames');
      const state = await eventually(() => getJson(`${server.url}api/state`), 'the state answers');
      assert.equal(state.running, true);
      await untilText(page, '#status', 'Running');
      assert.ok(closed > 0, 'the oldest waiting connections of the client were closed');
    } finally {
      clearInterval(trickle);
      for (const s of sockets) s.destroy();
    }
  });

  test('Exit while idle ends the plug-in, with no complaint logged; start brings it back', async () => {
    // Whatever the game is doing, Exit aborts it to idle, and a second Exit leaves.
    await page.click('#screen');
    await eventually(async () => {
      if ((await getJson(`${server.url}api/state`)).running) await page.keyboard.press('Escape');
      return page.$eval('#ended', (e) => !e.hidden);
    }, 'Exit ends the plug-in');
    await untilText(page, '#status', 'Ended');
    // The live picture: colour bars, the first of channel 1 yellow.
    await untilPixel(page, 45, 100, (rgb) => rgb === 0xc0c000, 'the live picture is back');
    await until(page, () => document.querySelectorAll('#log .k-ended').length > 0);
    // With the firmware description file it holds by design, told in the end's own line.
    const ended = await page.$$eval('#log .k-ended', (all) => all.at(-1).textContent);
    assert.match(ended, /^.*the plug-in ended \(TAP_Main had returned 1\); it held 1 block \(\d+ bytes\) to its end, released with it$/);
    assert.equal(await page.$$eval('#log .k-log', (l) => l.length), 0, 'no complaint');
    assert.match(await page.$eval('#screen', (e) => e.getAttribute('aria-label')), /Plimbo 1\.3 has ended/);

    await page.click('#start-again');
    await until(page, () => document.getElementById('ended').hidden, undefined, 'the overlay goes');
    await untilPixel(page, 440, 170, isRed, 'the board is back');
    await untilText(page, '#status', 'Running');
    assert.deepEqual(page.problems, []);
  });
});

describe('the page when the plug-in crashes', () => {
  let server, browser, page;
  before(async () => {
    server = await startServer(['--virtual-clock'], roguePlugin);
    browser = await launchBrowser();
    page = await openPage(browser, server.url);
  });
  after(async () => {
    await browser?.close();
    assert.equal(await server?.stop(), 0);
  });

  test('the overlay says where: the signal, then the plug-in\'s frames with their lines', async () => {
    await untilText(page, '#status', 'Running');
    await page.click('.key[data-key="1"]');
    await untilText(page, '#ended-how', /crashed at tick \d+ in TAP_EventHandler \(key 0x10001\): SIGSEGV .* at address 0x0\.$/);
    const frames = await page.$$eval('#ended-frames li', (items) => items.map((item) => item.textContent));
    assert.match(frames[0], /^crash rogue\.cpp:\d+ · rogue_plugin\.tap\+0x[0-9a-f]+$/);
    assert.match(frames[1], /^handler rogue\.cpp:\d+ /);
  });
});

// The receiver build's own file, which serve runs under qemu-user: the same board.
const receiverTap = process.env.RECEIVER_BUILD_TAP;
describe('the page with the receiver build\'s file', { skip: !receiverTap || !existsSync(receiverTap) }, () => {
  let server, browser, page;
  before(async () => {
    server = await startServer(['--virtual-clock'], receiverTap);
    browser = await launchBrowser();
    page = await openPage(browser, server.url);
  });
  after(async () => {
    await browser?.close();
    assert.equal(await server?.stop(), 0);
  });

  test('shows the board and the identity, and takes keys', async () => {
    await untilText(page, '#id-program', 'Plimbo 1.3');
    await untilPixel(page, 440, 170, isRed, 'the red button is drawn');
    assert.equal((await fetch(`${server.url}api/key/ok`, { method: 'POST' })).status, 204);
    assert.equal(await text(page, '#status'), 'Running');
    assert.deepEqual(page.problems, []);
  });

  test('plays the demo to the won screen of its baseline', async () => {
    const demo = new URL('../../assets/demo/win-level0/', import.meta.url);
    const replayed = await fetch(`${server.url}api/replay`, { method: 'POST', body: await readFile(new URL('script', demo)) });
    assert.equal(replayed.status, 200);
    const state = await getJson(`${server.url}api/state`);
    assert.ok(state.sounds.some((s) => s.file === 'win.wav'), 'the game was won');
    await until(page, (n) => window.receiverPage.frame >= n, state.frame, `frame ${state.frame} is drawn`);
    const won = (await readFile(new URL('won.png', demo))).toString('base64');
    assert.equal(await differingPixels(page, won), 0, 'pixels that differ from the baseline');
  });
});

test('a server that stops answering shows as lost, and as running once it answers again', async () => {
  const server = await startServer();
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, server.url);
    await untilText(page, '#status', 'Running');
    process.kill(server.pid, 'SIGSTOP');
    try {
      await untilText(page, '#status', 'No connection');
    } finally {
      process.kill(server.pid, 'SIGCONT');
    }
    await untilText(page, '#status', 'Running');
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('the page is accessible: status announced, screen described, log quiet', async () => {
  const server = await startServer(['--virtual-clock']);
  const browser = await launchBrowser();
  try {
    const page = await openPage(browser, server.url);
    const status = await page.$eval('#status', (e) => [e.getAttribute('role'), e.getAttribute('aria-live')]);
    assert.deepEqual(status, ['status', 'polite']);
    await until(page, () => /Plimbo 1\.3 is running/.test(document.getElementById('screen').getAttribute('aria-label')),
      undefined, 'the screen names what runs');
    assert.equal(await page.$eval('#screen', (e) => e.getAttribute('role')), 'img');
    const log = await page.$eval('#log', (e) => [e.getAttribute('aria-live'), e.getAttribute('role')]);
    assert.deepEqual(log, [null, null], 'the log is not a live region');
    // Every control has a name a screen reader can say.
    const unnamed = await page.$$eval('button, select, input:not([type=file])', (all) => all
      .filter((e) => !(e.getAttribute('aria-label') || e.textContent.trim() || e.labels?.[0]?.textContent.trim()))
      .map((e) => e.outerHTML.slice(0, 60)));
    assert.deepEqual(unnamed, []);
    await fetch(`${server.url}api/key/ok`, { method: 'POST' });
    await fetch(`${server.url}api/advance?ticks=3`, { method: 'POST' });
    await untilText(page, '#screen-text', /^Sound: (red|green|yellow|blue)\.$/);
  } finally {
    await browser.close();
    await server.stop();
  }
});
