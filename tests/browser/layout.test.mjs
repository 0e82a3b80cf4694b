// The page's look at the sizes it is used at: a desktop, a laptop's window and a phone.
// At each the whole screen and the main controls are in view without scrolling sideways;
// on the phone nothing a finger touches is under 44 px.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openPage, startServer, until } from './harness.mjs';

const SIZES = [
  { name: 'desktop', viewport: { width: 1920, height: 1080 }, wholeScreenInView: true },
  { name: 'laptop window', viewport: { width: 1280, height: 720 }, wholeScreenInView: true },
  { name: 'phone', viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 }, phone: true },
];

// What the page looks like, measured in it.
function measure() {
  const box = (e) => e.getBoundingClientRect();
  const shown = (e) => { const r = box(e); return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden'; };
  const inside = (r) => r.left >= -0.5 && r.right <= innerWidth + 0.5;
  const main = ['#screen', '#status', '#tick', '#pause', '#start', '#stop', '#save', '#replay', '#shot', '#fullscreen', '#sound',
    '.key[data-key="ok"]', '.key[data-key="red"]', '.key[data-key="blue"]'];
  const controls = [...document.querySelectorAll('button, select, input:not([type=file]), a[href]')].filter(shown);
  return {
    sideways: document.documentElement.scrollWidth - document.documentElement.clientWidth,
    outside: main.filter((s) => !inside(box(document.querySelector(s)))),
    // Below the first view of the window (the remote and the panels may be lower).
    below: ['#screen', '#start', '#stop', '#save', '#pause', '#status'].filter((s) => box(document.querySelector(s)).bottom > innerHeight + 0.5),
    small: controls.filter((e) => box(e).width < 44 || box(e).height < 44)
      .map((e) => `${e.id || e.dataset.key || e.textContent.trim() || e.tagName} ${Math.round(box(e).width)}x${Math.round(box(e).height)}`),
  };
}

describe('the page at three sizes', () => {
  let server, browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.stop();
  });

  for (const size of SIZES) {
    test(`${size.name}, ${size.viewport.width} x ${size.viewport.height}`, async () => {
      const page = await openPage(browser, server.url, size.viewport);
      try {
        // Polled: the layout settles once the state and the fonts are in.
        await until(page, () => document.getElementById('status').textContent === 'Running');
        const look = await until(page, `(() => { const m = (${measure})(); return m.sideways <= 0 && m.outside.length === 0 && m; })()`,
          undefined, 'no sideways scroll, the main controls across the window')
          .catch(async (error) => { throw new Error(`${error.message}\n${JSON.stringify(await page.evaluate(measure))}`); });
        if (size.wholeScreenInView) assert.deepEqual(look.below, [], 'the screen and the main controls in the first view');
        if (size.phone) {
          assert.deepEqual(look.small, [], 'touch targets under 44 px');
          assert.deepEqual(look.below.filter((s) => s === '#screen' || s === '#status'), [], 'the screen in the first view');
        }
        assert.deepEqual(page.problems, []);
      } finally {
        await page.close();
      }
    });
  }

  test('on a phone, the plug-in ended: its notice fits, its button is large enough', async () => {
    const page = await openPage(browser, server.url, SIZES[2].viewport);
    try {
      await fetch(`${server.url}api/plugin/stop`, { method: 'POST' });
      await until(page, () => !document.getElementById('ended').hidden, undefined, 'the notice shows');
      const look = await until(page, `(() => { const m = (${measure})(); return m.sideways <= 0 && m; })()`,
        undefined, 'no sideways scroll');
      assert.deepEqual(look.small, []);
      const notice = await page.$eval('#ended', (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right, innerWidth]; });
      assert.ok(notice[0] >= 0 && notice[1] <= notice[2], `the notice ${notice} within the window`);
      await page.tap('#start-again');
      await until(page, () => document.getElementById('status').textContent === 'Running', undefined, 'started again');
    } finally {
      await page.close();
    }
  });

  test('on a phone, a tapped key does not stay highlighted', async () => {
    const page = await openPage(browser, server.url, SIZES[2].viewport);
    try {
      const look = (selector) => page.$eval(selector, (e) => {
        const s = getComputedStyle(e);
        return `${s.filter} ${s.transform} ${e.classList.contains('pressed')}`;
      });
      const untouched = await look('.key[data-key="green"]');
      await page.tap('.key[data-key="red"]');
      await until(page, ([want]) => {
        const e = document.querySelector('.key[data-key="red"]');
        const s = getComputedStyle(e);
        return `${s.filter} ${s.transform} ${e.classList.contains('pressed')}` === want;
      }, [untouched], 'the red key looks as the untouched green one');
    } finally {
      await page.close();
    }
  });
});
