// The page of `receiver-emu serve` in Chromium: what a player sees and does.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, roguePlugin, screenPixel, startServer } from './harness.mjs';

const isRed = (rgb) => (rgb >> 16) > 0x80 && ((rgb >> 8) & 0xff) < 0x60 && (rgb & 0xff) < 0x60;

// Bright pixels in the band under the board where the prompt is written.
const promptPixels = (page) => page.evaluate(() => {
  const d = document.getElementById('screen').getContext('2d').getImageData(200, 520, 320, 36).data;
  let bright = 0;
  for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] > 180 && d[i + 2] > 180) ++bright;
  return bright;
});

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

  test('shows the board, the prompt and the identity', async () => {
    assert.ok(isRed(await screenPixel(page, 440, 170)), 'the red button is drawn');
    assert.ok(await promptPixels(page) > 200, 'the prompt is written under the board');
    await page.waitForFunction(() => document.getElementById('id-program').textContent !== '–');
    assert.equal(await page.textContent('#id-program'), 'Plimbo 1.3');
    assert.equal(await page.textContent('#id-date'), 'Apr 24 2012');
    assert.equal(await page.textContent('#status'), 'Running');
  });

  test('a click on OK starts a game: the frame changes and a sound event arrives', async () => {
    const before = await page.evaluate(() => window.receiverPage.frame);
    const prompt = await promptPixels(page);
    await page.click('.key[data-key="ok"]');
    await page.waitForFunction((n) => window.receiverPage.frame > n, before);
    const sound = await page.waitForFunction(() => window.receiverPage.soundsHeard[0], null, { timeout: 5000 });
    const event = await sound.jsonValue();
    assert.match(event.file, /^(red|green|yellow|blue)\.wav$/);
    assert.equal(event.path, `/ProgramFiles/Settings/Plimbo/${event.file}`);
    const wav = await fetch(`${server.url}api/sound?path=${encodeURIComponent(event.path)}`);
    assert.equal(wav.status, 200);
    assert.equal(Buffer.from(await wav.arrayBuffer()).subarray(0, 4).toString(), 'RIFF');
    await page.waitForFunction((p) => {
      const d = document.getElementById('screen').getContext('2d').getImageData(200, 520, 320, 36).data;
      let bright = 0;
      for (let i = 0; i < d.length; i += 4) if (d[i] > 180 && d[i + 1] > 180 && d[i + 2] > 180) ++bright;
      return bright < p / 2;
    }, prompt);
  });

  test('the keyboard sends the remote keys', async () => {
    await page.click('#screen');
    const keys = [['ArrowUp', 'up'], ['ArrowDown', 'down'], ['r', 'red'], ['g', 'green'], ['y', 'yellow'],
      ['b', 'blue'], ['7', '7'], ['Enter', 'ok']];
    const already = keysOf(await sessionScript(server.url)).length;
    for (const [key] of keys) await page.keyboard.press(key);
    let sent = [];
    for (let tries = 0; tries < 100 && sent.length < keys.length; ++tries) {
      await new Promise((r) => setTimeout(r, 50));
      sent = keysOf(await sessionScript(server.url)).slice(already);
    }
    assert.deepEqual(sent, keys.map(([, name]) => name));
  });

  test('Exit while idle ends the plug-in and brings back the live picture; start brings it back', async () => {
    // Whatever the game is doing, Exit aborts it to idle, and a second Exit leaves.
    await page.keyboard.press('Escape');
    await page.waitForTimeout(200);
    if ((await page.textContent('#status')) === 'Running') await page.keyboard.press('Escape');
    await page.waitForSelector('#ended', { state: 'visible' });
    assert.equal(await page.textContent('#status'), 'Ended');
    // The live picture: colour bars, the first of channel 1 yellow.
    await page.waitForFunction(() => {
      const d = document.getElementById('screen').getContext('2d').getImageData(45, 100, 1, 1).data;
      return d[0] === 0xc0 && d[1] === 0xc0 && d[2] === 0;
    });
    await page.waitForFunction(() => [...document.querySelectorAll('#log .k-ended')].length > 0);
    // With the firmware description file it holds by design, told in the end's own line.
    assert.match(await page.textContent('#log .k-ended'),
      /^.*the plug-in ended \(TAP_Main had returned 1\); it held 1 block \(\d+ bytes\) to its end, released with it$/);
    assert.equal(await page.locator('#log .k-log').count(), 0, 'no complaint');

    await page.click('#start-again');
    await page.waitForSelector('#ended', { state: 'hidden' });
    await page.waitForFunction(() => {
      const d = document.getElementById('screen').getContext('2d').getImageData(440, 170, 1, 1).data;
      return d[0] > 0x80 && d[1] < 0x60 && d[2] < 0x60;
    });
    assert.equal(await page.textContent('#status'), 'Running');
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
    await page.waitForSelector('#status:text("Running")');
    await page.click('.key[data-key="1"]');
    await page.waitForSelector('#ended', { state: 'visible' });
    assert.match(await page.textContent('#ended-how'), /crashed at tick \d+ in TAP_EventHandler \(key 0x10001\): SIGSEGV .* at address 0x0\.$/);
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
    await page.waitForFunction(() => document.getElementById('id-program').textContent !== '–');
    assert.equal(await page.textContent('#id-program'), 'Plimbo 1.3');
    assert.ok(isRed(await screenPixel(page, 440, 170)), 'the red button is drawn');
    assert.equal((await fetch(`${server.url}api/key/ok`, { method: 'POST' })).status, 204);
    assert.equal(await page.textContent('#status'), 'Running');
    assert.deepEqual(page.problems, []);
  });
});
