// Draws docs/web/page.png: the page as a player sees it as a game starts, on the virtual
// clock so that the picture is the same at every run.
//   node page-picture.mjs OUT.png
import { launchBrowser, openPage, startServer, until } from './harness.mjs';

const out = process.argv[2];
const server = await startServer(['--virtual-clock']);
const browser = await launchBrowser();
try {
  const page = await openPage(browser, server.url);
  const post = (path) => page.evaluate((p) => fetch(p, { method: 'POST' }).then((r) => r.status), path);
  const settle = async () => {
    const { frame } = await page.evaluate(() => fetch('/api/state').then((r) => r.json()));
    await until(page, (n) => window.receiverPage.frame >= n, frame);
  };
  await post('/api/key/up');
  await post('/api/key/ok');
  await post('/api/advance?ticks=3');  // the first button of the sequence lights
  await settle();
  await until(page, () => document.querySelectorAll('#log li.k-started').length >= 1);
  await until(page, () => document.getElementById('tick').textContent === '3');
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await browser.close();
  await server.stop();
}
