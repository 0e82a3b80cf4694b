// The browser tests as CTest runs them. First what the page's tests need: puppeteer-core
// installed from the lock file, and Debian's Chromium or Firefox ESR
// (BROWSER=chromium|firefox); what is missing is named with the command that gets it,
// instead of a module-not-found trace from the middle of a test. Then the files, one at
// a time: each page test starts a browser and a server of its own.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { browserName, browserOnPath } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const tests = process.argv.slice(2);
const needsBrowser = tests.some((file) => file !== 'api.test.mjs');
const missing = [];
try {
  if (needsBrowser) createRequire(import.meta.url).resolve('puppeteer-core');
} catch {
  const what = existsSync(`${here}node_modules`) ? 'node_modules has no puppeteer-core' : 'no node_modules';
  missing.push(`${what} in ${here}: run \`make browser-deps\` (or \`cd tests/browser && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund\`)`);
}
if (needsBrowser && !browserOnPath()) {
  const packageName = { chromium: 'chromium', firefox: 'firefox-esr' }[browserName] ?? browserName;
  missing.push(`no ${browserName} on PATH: install Debian's package ${packageName} (\`make deps\` does)`);
}
if (missing.length > 0) {
  console.error(`The browser tests cannot run:\n${missing.map((line) => `- ${line}`).join('\n')}`);
  process.exit(1);
}

const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', ...tests], { cwd: here, stdio: 'inherit' });
process.exit(run.status ?? 1);
