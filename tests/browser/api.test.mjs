// The automation API: what it answers, and the 4xx every bad request gets.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { roguePlugin, startServer } from './harness.mjs';

async function call(url, method = 'GET', init = {}) {
  const response = await fetch(url, { method, ...init });
  const type = response.headers.get('content-type') ?? '';
  const body = type.startsWith('application/json') ? await response.json() : await response.arrayBuffer();
  return { status: response.status, body, headers: response.headers };
}

describe('a recording on the virtual clock', () => {
  let server;
  before(async () => { server = await startServer(['--virtual-clock']); });
  after(async () => { await server?.stop(); });

  test('a recording holds the frames shown since it started, as an animated WebP', async () => {
    const none = await call(`${server.url}api/video/stop`, 'POST');
    assert.equal(none.status, 409, 'nothing recorded yet');
    assert.equal((await call(`${server.url}api/video/start`, 'POST')).status, 204);
    assert.equal((await call(`${server.url}api/key/ok`, 'POST')).status, 204);
    assert.equal((await call(`${server.url}api/advance?ticks=120`, 'POST')).status, 200);
    const video = await call(`${server.url}api/video/stop`, 'POST');
    assert.equal(video.status, 200);
    assert.equal(video.headers.get('content-type'), 'image/webp');
    const bytes = Buffer.from(video.body);
    assert.deepEqual([bytes.subarray(0, 4).toString(), bytes.subarray(8, 12).toString()], ['RIFF', 'WEBP']);
    assert.ok(bytes.includes(Buffer.from('ANIM')) && bytes.includes(Buffer.from('ANMF')), 'an animation of frames');
    assert.equal((await call(`${server.url}api/video/stop`, 'POST')).status, 409, 'the recording ended');
  });
});

describe('on the virtual clock', () => {
  let server;
  before(async () => { server = await startServer(['--virtual-clock', '--remote', '2']); });
  after(async () => { await server?.stop(); });

  test('state, keys, advance, screen and stop answer as documented', async () => {
    const state = (await call(`${server.url}api/state`)).body;
    assert.equal(state.running, true);
    assert.equal(state.clock, 'virtual');
    assert.equal(state.identity.programName, 'Plimbo 1.3');
    assert.equal(state.remote.type, 2);
    assert.equal(state.remote.keys.find((k) => k.name === 'red').code, '0x10047');
    assert.equal(state.tick, 0);

    assert.equal((await call(`${server.url}api/key/OK`, 'POST')).status, 204);
    assert.equal((await call(`${server.url}api/key/0x10047`, 'POST')).status, 204);
    const advanced = await call(`${server.url}api/advance?ticks=250`, 'POST');
    assert.deepEqual([advanced.status, advanced.body], [200, { tick: 250 }]);

    const later = (await call(`${server.url}api/state`)).body;
    assert.equal(later.tick, 250);
    assert.ok(later.sounds.length > 0, 'a game started: its sounds are listed');
    assert.deepEqual(Object.keys(later.sounds[0]).sort(), ['file', 'path', 'tick']);

    const screen = await call(`${server.url}api/screen.png`);
    assert.equal(screen.status, 200);
    assert.equal(screen.headers.get('content-type'), 'image/png');
    assert.equal(Buffer.from(screen.body).subarray(1, 4).toString(), 'PNG');
    const frame = Number(screen.headers.get('x-frame'));
    // A frame newer than the newest comes once the plug-in draws again; with change=1,
    // only the box it changed.
    const waiting = call(`${server.url}api/screen.png?after=${frame}&change=1`);
    await call(`${server.url}api/key/exit`, 'POST');
    const next = await waiting;
    assert.equal(Number(next.headers.get('x-frame')), frame + 1);
    const [x, y, w, h] = next.headers.get('x-box').split(',').map(Number);
    assert.ok(w > 0 && h > 0 && x + w <= 720 && y + h <= 576 && w * h < 720 * 576, `box ${x},${y},${w},${h}`);

    assert.equal((await call(`${server.url}api/plugin/stop`, 'POST')).status, 204);
    assert.equal((await call(`${server.url}api/plugin/stop`, 'POST')).status, 409);
    const stopped = (await call(`${server.url}api/state`)).body;
    assert.equal(stopped.running, false);
    assert.equal((await call(`${server.url}api/plugin/start`, 'POST')).body.mainResult, 1);
    assert.equal((await call(`${server.url}api/state`)).body.tick, 0, 'a fresh start counts from 0');
  });

  test('the event stream carries the runner\'s JSON lines', async () => {
    const controller = new AbortController();
    const response = await fetch(`${server.url}api/events`, { signal: controller.signal });
    assert.equal(response.headers.get('content-type'), 'text/event-stream');
    await call(`${server.url}api/key/ok`, 'POST');
    await call(`${server.url}api/advance?ticks=2`, 'POST');
    const reader = response.body.getReader();
    let text = '';
    while (!/"event":"sound"/.test(text)) text += new TextDecoder().decode((await reader.read()).value);
    controller.abort();
    const lines = text.split('\n').filter((l) => l.startsWith('data: {"tick"')).map((l) => JSON.parse(l.slice(6)));
    assert.deepEqual(lines.find((l) => l.event === 'started'), { tick: 0, event: 'started', result: 1 });
    assert.deepEqual(lines.find((l) => l.event === 'key'), { tick: 0, event: 'key', code: '0x1001e', result: '0x0' });
    assert.match(lines.find((l) => l.event === 'sound').path, /^\/ProgramFiles\/Settings\/Plimbo\/\w+\.wav$/);
  });

  test('bad requests get a 4xx with a JSON error', async () => {
    const big = 'x'.repeat(5000);
    const cases = [
      ['GET', 'api/nothing', 404],
      ['POST', 'api/state', 404],
      ['GET', 'api/key/ok', 404],
      ['POST', 'api/key/purple', 400],
      ['POST', 'api/key/0x123456789', 400],
      ['POST', 'api/key/0xZZ', 400],
      ['POST', `api/key/${'a'.repeat(40)}`, 404],
      ['POST', 'api/advance', 400],
      ['POST', 'api/advance?ticks=0', 400],
      ['POST', 'api/advance?ticks=1000001', 400],
      ['POST', 'api/advance?ticks=-5', 400],
      ['POST', 'api/advance?ticks=10&ticks=20', 400],
      ['POST', 'api/advance?ticks=1&speed=2', 400],
      ['GET', 'api/state?verbose=1', 400],
      ['GET', 'api/screen.png?after=soon', 400],
      ['GET', 'api/screen.png?after=1&change=yes', 400],
      ['POST', 'api/plugin/start', 409],
      ['GET', 'api/sound', 400],
      ['GET', 'api/sound?path=/etc/passwd', 404],
      ['GET', 'api/sound?path=/ProgramFiles/Settings/Plimbo/../../../../etc/passwd', 404],
      ['GET', '..%2f..%2fCMakeLists.txt', 404],
      ['GET', 'page_files.cpp', 404],
      ['POST', 'api/key/ok', 413, { body: big }],
      ['POST', 'api/key/ok', 403, { headers: { Origin: 'http://evil.example' } }],
    ];
    for (const [method, path, status, init] of cases) {
      const answer = await call(`${server.url}${path}`, method, init);
      assert.equal(answer.status, status, `${method} /${path}`);
      assert.equal(typeof answer.body.error, 'string', `${method} /${path} explains itself`);
    }
  });
});

test('advance is refused on the live clock', async () => {
  const server = await startServer();
  try {
    const answer = await call(`${server.url}api/advance?ticks=5`, 'POST');
    assert.equal(answer.status, 409);
    assert.match(answer.body.error, /virtual-clock/);
  } finally {
    await server.stop();
  }
});

test('the server outlives a plug-in that crashes or hangs, and starts it again', async () => {
  const server = await startServer(['--virtual-clock', '--hang-limit', '0.5'], roguePlugin);
  try {
    for (const [key, cause, where] of [['1', 'signal', 'key 0x10001'], ['2', 'hang', 'key 0x10002']]) {
      assert.equal((await call(`${server.url}api/key/${key}`, 'POST')).status, 204);
      const state = (await call(`${server.url}api/state`)).body;
      assert.equal(state.running, false, `key ${key}`);
      assert.equal(state.crash.cause, cause);
      assert.match(state.crash.where, new RegExp(where));
      if (cause === 'signal') {
        assert.deepEqual([state.crash.signal, state.crash.address], ['SIGSEGV', '0x0']);
        assert.equal(state.crash.backtrace[0].function, 'crash');
        assert.match(state.crash.backtrace[0].file, /tests\/plugins\/rogue\.cpp$/);
      }
      assert.equal((await call(`${server.url}api/key/ok`, 'POST')).status, 409);
      const started = await call(`${server.url}api/plugin/start`, 'POST');
      assert.deepEqual([started.status, started.body], [200, { mainResult: 1 }]);
      const again = (await call(`${server.url}api/state`)).body;
      assert.deepEqual([again.running, again.crash, again.tick], [true, null, 0]);
    }
  } finally {
    assert.equal(await server.stop(), 0);
  }
});
