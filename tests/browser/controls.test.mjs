// The page's own controls on the virtual clock: the clock, a key held down, screenshot,
// full screen, scaling, sound.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import {
  choose, eventually, getJson, launchBrowser, openPage, startServer, text, until, untilText,
} from './harness.mjs';

describe('the page\'s controls', () => {
  let server, browser, page;
  before(async () => {
    server = await startServer(['--virtual-clock']);
    browser = await launchBrowser();
    page = await openPage(browser, server.url);
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  const tickShown = async () => Number((await text(page, '#tick')).replace(/,/g, ''));
  const untilTick = (test, what) => until(page, test, undefined, what);
  const keyCount = async () => (await (await fetch(`${server.url}api/session.script`)).text())
    .split('\n').filter((l) => l.startsWith('key ')).length;

  test('the clock: paused from the start, one tick, speeds, as fast as it goes', async () => {
    await until(page, () => document.getElementById('pause').getAttribute('aria-label') === 'Run the clock');
    const start = (await getJson(`${server.url}api/clock`)).tick;
    await page.click('#step');
    await untilText(page, '#tick', (start + 1).toLocaleString('en'));
    await page.click('#step');
    await untilText(page, '#tick', (start + 2).toLocaleString('en'));

    await choose(page, '#speed', '4');
    await eventually(async () => (await getJson(`${server.url}api/clock`)).speed === 4, 'the speed is set, paused');
    await page.click('#pause');  // runs it
    await until(page, () => document.getElementById('pause').getAttribute('aria-label') === 'Pause the clock');
    assert.deepEqual(await getJson(`${server.url}api/clock`).then((c) => [c.paused, c.speed]), [false, 4]);
    const running = await tickShown();
    await untilTick(`Number(document.getElementById('tick').textContent.replace(/,/g, '')) > ${running + 100}`,
      'the tick shown moves while the clock runs');
    assert.equal(await page.$eval('#step', (e) => e.disabled), true, 'no single step while it runs');

    await choose(page, '#speed', 'max');
    await eventually(async () => (await getJson(`${server.url}api/clock`)).speed === 'max', 'max speed');
    const fast = (await getJson(`${server.url}api/clock`)).tick;
    await eventually(async () => (await getJson(`${server.url}api/clock`)).tick > fast + 2000, 'max runs ahead');

    await page.keyboard.press('p');  // pauses
    await until(page, () => document.getElementById('pause').getAttribute('aria-label') === 'Run the clock');
    const paused = await eventually(async () => {
      const clock = await getJson(`${server.url}api/clock`);
      return clock.paused && clock;
    });
    assert.deepEqual([paused.paused, paused.speed], [true, 'max']);
    await untilText(page, '#tick', paused.tick.toLocaleString('en'));
    await choose(page, '#speed', '1');
    await eventually(async () => (await getJson(`${server.url}api/clock`)).speed === 1, 'the speed is set, paused');
    await page.click('#pause');
    await eventually(async () => {
      const clock = await getJson(`${server.url}api/clock`);
      return !clock.paused && clock.speed === 1;
    }, 'the clock runs at 1x');
    await page.click('#pause');
    await eventually(async () => (await getJson(`${server.url}api/clock`)).paused, 'paused again');
  });

  test('a key held down repeats as on a remote, until it is let go', async () => {
    await fetch(`${server.url}api/clock/pause`, { method: 'POST' });
    await page.click('#screen');
    const before = await keyCount();
    await page.keyboard.down('ArrowUp');
    await eventually(async () => await keyCount() === before + 1, 'the key is pressed once');
    // Repeats at 50 ticks after the press, then every 10: at 50, 60 ... 100.
    await fetch(`${server.url}api/advance?ticks=100`, { method: 'POST' });
    assert.equal(await keyCount(), before + 7);
    await page.keyboard.up('ArrowUp');
    // Let go: no more repeats, however long the clock runs (the release is sent in turn).
    await eventually(async () => {
      const now = await keyCount();
      await fetch(`${server.url}api/advance?ticks=100`, { method: 'POST' });
      return await keyCount() === now;
    }, 'the repeats stop');
    const stopped = await keyCount();
    await fetch(`${server.url}api/advance?ticks=300`, { method: 'POST' });
    assert.equal(await keyCount(), stopped);
    assert.ok(stopped >= before + 7);
  });

  test('the screenshot button saves the screen as a 720 x 576 PNG', async () => {
    await page.click('#shot');
    const saved = await until(page, () => window.receiverPage.saved?.name.startsWith('screen-') && window.receiverPage.saved,
      undefined, 'a screenshot is saved');
    assert.match(saved.name, /^screen-\d+\.png$/);
    const png = Buffer.from(saved.base64, 'base64');
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [720, 576]);
  });

  test('full screen shows the television alone, larger, and leaves again', async () => {
    const small = await page.$eval('#screen', (e) => e.getBoundingClientRect().width);
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement?.id === 'tv', undefined, 'the television is full screen');
    await until(page, (w) => document.getElementById('screen').getBoundingClientRect().width >= w, small,
      'the screen is at least as large');
    await page.click('#fullscreen');
    await until(page, () => document.fullscreenElement === null, undefined, 'full screen is left');
  });

  test('scaling: crisp at a whole multiple of the device pixels, or smooth at 4:3', async () => {
    await page.setViewport({ width: 1600, height: 1000, deviceScaleFactor: 1.25 });
    const shape = () => {
      const r = document.getElementById('screen').getBoundingClientRect();
      return { w: r.width * devicePixelRatio, h: r.height * devicePixelRatio, smooth: document.getElementById('screen').classList.contains('smooth') };
    };
    await choose(page, '#scaling', 'crisp');
    const crisp = await until(page, `(() => { const s = (${shape})(); return Math.abs(s.w / 720 - Math.round(s.w / 720)) < 0.01 && Math.round(s.w / 720) >= 1 && s; })()`,
      undefined, 'a whole multiple of 720 device pixels wide');
    assert.ok(Math.abs(crisp.h - (crisp.w / 720) * 576) < 1, `${crisp.w} x ${crisp.h}: each pixel as many device pixels high as wide`);
    assert.equal(crisp.smooth, false);
    await choose(page, '#scaling', 'smooth');
    const smooth = await until(page, `(() => { const s = (${shape})(); return s.smooth && s; })()`);
    assert.ok(Math.abs(smooth.w / smooth.h - 4 / 3) < 0.01, `${smooth.w} x ${smooth.h} is 4:3`);
    assert.match(await text(page, '#scale-label'), /4:3/);
    await choose(page, '#scaling', 'crisp');
    await page.setViewport({ width: 1280, height: 1000 });
  });

  test('sound: on, volume and mute go to the output of every sound', async () => {
    // A click or a key on the page before may have turned it on already.
    if (await page.$eval('#sound', (e) => e.getAttribute('aria-pressed')) !== 'true') await page.click('#sound');
    await until(page, () => document.getElementById('sound').getAttribute('aria-pressed') === 'true', undefined, 'sound is on');
    await page.$eval('#volume', (e) => { e.value = '30'; e.dispatchEvent(new Event('input')); });
    await until(page, () => Math.abs(window.receiverPage.gain() - 0.3) < 0.01, undefined, 'the volume is 30 %');
    await page.keyboard.press('m');
    await until(page, () => window.receiverPage.gain() === 0, undefined, 'muted');
    assert.equal(await page.$eval('#sound', (e) => e.getAttribute('aria-pressed')), 'false');
    await page.click('#sound');
    await until(page, () => Math.abs(window.receiverPage.gain() - 0.3) < 0.01, undefined, 'on again at 30 %');
    assert.deepEqual(page.problems, []);
  });
});
