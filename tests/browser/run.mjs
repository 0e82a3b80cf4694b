// The browser tests as CTest runs them. First what they need: playwright-core installed
// from the lock file, and Debian's Chromium; what is missing is named with the command
// that gets it, instead of a module-not-found trace from the middle of a test.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { createRequire } from 'node:module';
import { chromiumOnPath } from './harness.mjs';

const here = new URL('.', import.meta.url).pathname;
const missing = [];
try {
  createRequire(import.meta.url).resolve('playwright-core');
} catch {
  const what = existsSync(`${here}node_modules`) ? 'node_modules has no playwright-core' : 'no node_modules';
  missing.push(`${what} in ${here}: run \`make browser-deps\` (or \`cd tests/browser && npm ci --no-audit --no-fund\`)`);
}
if (!chromiumOnPath()) missing.push('no chromium on PATH: install Debian\'s package chromium (`make deps` does)');
if (missing.length > 0) {
  console.error(`The browser tests cannot run:\n${missing.map((line) => `- ${line}`).join('\n')}`);
  process.exit(1);
}

const tests = process.argv.slice(2);
const run = spawnSync(process.execPath, ['--test', ...tests], { cwd: here, stdio: 'inherit' });
process.exit(run.status ?? 1);
