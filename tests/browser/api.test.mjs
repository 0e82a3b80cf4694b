// The automation API: what it answers, and the 4xx every bad request gets.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { request as httpRequest } from 'node:http';
import { connect } from 'node:net';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';
import { eventually, getJson, hostilePlugin, plugin, receiverEmu, roguePlugin, startServer } from './harness.mjs';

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
    // The same frame and box as raw pixels, four bytes each, opaque; the whole frame
    // without change=1.
    const raw = await call(`${server.url}api/screen.rgba?after=${frame}&change=1`);
    assert.equal(raw.headers.get('content-type'), 'application/octet-stream');
    assert.deepEqual([Number(raw.headers.get('x-frame')), raw.headers.get('x-box')], [frame + 1, `${x},${y},${w},${h}`]);
    assert.equal(raw.body.byteLength, w * h * 4);
    assert.ok(new Uint8Array(raw.body).every((b, i) => i % 4 !== 3 || b === 255), 'every pixel opaque');
    const whole = await call(`${server.url}api/screen.rgba`);
    assert.deepEqual([whole.headers.get('x-box'), whole.body.byteLength], ['0,0,720,576', 720 * 576 * 4]);
    const row = (y0) => new Uint8Array(whole.body, (y0 * 720 + x) * 4, w * 4);
    assert.deepEqual(row(y), new Uint8Array(raw.body, 0, w * 4), 'the box is the frame\'s own pixels');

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
      ['POST', 'api/key/ok?hold=soon', 400],
      ['POST', 'api/key/ok?hold=60001', 400],
      ['POST', 'api/key/ok/down?hold=5', 400],
      ['POST', 'api/key/ok/sideways', 404],
      ['POST', 'api/clock/run?speed=3', 400],
      ['POST', 'api/clock/step?ticks=0', 400],
      ['POST', 'api/replay', 400, { body: 'key ok\nwait soon\n' }],
      ['POST', 'api/replay', 413, { body: 'x'.repeat(300 * 1024) }],
      ['GET', 'api/version?all=1', 400],
      ['POST', 'api/replay?fast=1', 400, { body: 'key ok\n' }],
    ];
    for (const [method, path, status, init] of cases) {
      const answer = await call(`${server.url}${path}`, method, init);
      assert.equal(answer.status, status, `${method} /${path}`);
      assert.equal(typeof answer.body.error, 'string', `${method} /${path} explains itself`);
    }
  });
});

test('advance is refused while the clock runs, and runs once it is paused', async () => {
  const server = await startServer();
  try {
    const answer = await call(`${server.url}api/advance?ticks=5`, 'POST');
    assert.equal(answer.status, 409);
    assert.match(answer.body.error, /pause it first/);
    assert.deepEqual((await call(`${server.url}api/clock/pause`, 'POST')).body, { paused: true, speed: 1 });
    const paused = (await call(`${server.url}api/clock`)).body.tick;
    const stepped = await call(`${server.url}api/clock/step`, 'POST');
    assert.deepEqual(stepped.body, { tick: paused + 1 });
    assert.deepEqual((await call(`${server.url}api/advance?ticks=5`, 'POST')).body, { tick: paused + 6 });
    // Run, and nothing else asked of the receiver: a wait for the next frame (which does
    // not reach the receiver's thread) sees the attract display move on.
    const frame = Number((await call(`${server.url}api/screen.png`)).headers.get('x-frame'));
    assert.deepEqual((await call(`${server.url}api/clock/run?speed=2`, 'POST')).body, { paused: false, speed: 2 });
    const next = await call(`${server.url}api/screen.png?after=${frame}`);
    assert.ok(Number(next.headers.get('x-frame')) > frame, 'the clock runs by itself once told to');
    await eventually(async () => (await call(`${server.url}api/clock`)).body.tick > paused + 50, 'the clock runs again');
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
      // The session counts from the fresh child's clock, not the crashed one's.
      await call(`${server.url}api/advance?ticks=7`, 'POST');
      await call(`${server.url}api/key/ok`, 'POST');
      await call(`${server.url}api/advance?ticks=5`, 'POST');
      const script = await (await fetch(`${server.url}api/session.script`)).text();
      assert.match(script, /\nwait 7\nkey ok\nwait 5\n$/, `key ${key}`);
    }
  } finally {
    assert.equal(await server.stop(), 0);
  }
});

test('a plug-in that signals the zygote or runs a program is refused, and the server starts it again', async () => {
  for (const [id, refusal] of [['40', /sandbox refused kill of process \d+/], ['1', /receiver refused system/]]) {
    const server = await startServer(['--virtual-clock', '--system-id', id], hostilePlugin);
    try {
      for (let start = 0; start < 2; ++start) {
        const state = (await call(`${server.url}api/state`)).body;
        assert.deepEqual([state.running, state.crash], [false, null], `start ${start}: it ended by itself`);
        const restarted = await call(`${server.url}api/plugin/start`, 'POST');
        assert.equal(restarted.status, 200, JSON.stringify(restarted.body));
      }
      const events = await fetch(`${server.url}api/events`);
      const reader = events.body.getReader();
      let text = '';
      while (!refusal.test(text)) text += new TextDecoder().decode((await reader.read()).value);
      await reader.cancel();
    } finally {
      assert.equal(await server.stop(), 0);
    }
  }
});

// A request with the headers given as they are (fetch sets Host itself), and its answer.
function raw(url, { method = 'GET', headers = {}, body, setHost = true } = {}) {
  return new Promise((resolve, reject) => {
    const request = httpRequest(url, { method, headers, setHost }, (response) => {
      let data = '';
      response.on('data', (chunk) => { data += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, body: data }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

describe('a server on a shared machine', () => {
  let server;
  before(async () => { server = await startServer(['--virtual-clock', '--allow-host', 'Receiver.Local']); });
  after(async () => { await server?.stop(); });

  test('answers only for its own host names: other names get 403 (DNS rebinding)', async () => {
    const port = server.port;
    const cases = [
      [`127.0.0.1:${port}`, 200], [`localhost:${port}`, 200], ['localhost', 200], [`LOCALHOST:${port}`, 200],
      [`receiver.local:${port}`, 200], [`[::1]:${port}`, 200],
      [`evil.example:${port}`, 403], ['evil.example', 403], [`127.0.0.1.evil.example:${port}`, 403],
      [`localhost.evil.example:${port}`, 403], [`10.0.0.7:${port}`, 403],
    ];
    for (const [host, status] of cases) {
      for (const [method, path] of [['GET', '/'], ['GET', '/api/state'], ['GET', '/api/screen.png'], ['POST', '/api/key/ok'],
        ['POST', '/api/plugin/stop'], ['GET', '/api/session.script']]) {
        if (status === 200 && method === 'POST') continue;  // not to stop the plug-in here
        const answer = await raw(`${server.url.slice(0, -1)}${path}`, { method, headers: { Host: host, 'Content-Length': 0 } });
        assert.equal(answer.status, status, `${method} ${path} for Host ${host}`);
        if (status === 403) assert.match(JSON.parse(answer.body).error, /does not answer for host/);
      }
    }
    assert.equal((await raw(`${server.url}api/state`, { setHost: false })).status, 403, 'no host name');
  });

  test('a request that never ends is cut off, however often it sends a byte', async () => {
    const socket = connect(server.port, '127.0.0.1');
    socket.on('error', () => {});
    let answer = '';
    socket.on('data', (chunk) => { answer += chunk; });
    socket.write('GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ');
    const trickle = setInterval(() => socket.write('x'), 300);
    try {
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error('still open after 60 s')), 60000);
        socket.on('close', () => { clearTimeout(timer); resolve(); });
      });
    } finally {
      clearInterval(trickle);
    }
    assert.match(answer, /^(|HTTP\/1\.1 400 [^]*)$/, 'closed, with at most a 400');
  });

  test('a second server on the port in use fails with a clear error', async () => {
    const second = await promisify(execFile)(receiverEmu, ['serve', plugin, '--port', String(server.port)], { timeout: 15000 })
      .then(() => ({ code: 0 }), (error) => error);
    assert.equal(second.code, 2);
    assert.match(second.stderr, new RegExp(`cannot listen on 127\\.0\\.0\\.1:${server.port}: the port is in use`));
    assert.equal((await getJson(`${server.url}api/state`)).running, true, 'the first goes on');
  });

  test('a chunked body is refused before it is read, whatever its size', async () => {
    const rss = async () => Number((await readFile(`/proc/${server.pid}/status`, 'utf8')).match(/VmRSS:\s+(\d+)/)[1]) * 1024;
    const before = await rss();
    const chunk = Buffer.alloc(1 << 16, 'x');
    const answer = await new Promise((resolve, reject) => {
      let sent = 0;
      const request = httpRequest(`${server.url}api/key/ok`, { method: 'POST', headers: { 'Transfer-Encoding': 'chunked' } }, (response) => {
        let data = '';
        const done = () => { resolve({ status: response.statusCode, body: data, sent }); request.destroy(); };
        response.on('data', (c) => { data += c; });
        response.on('end', done);
        response.on('error', done);
      });
      request.on('error', () => {});
      request.on('close', () => reject(new Error(`closed without an answer after ${sent} bytes`)));
      const pump = () => {
        while (sent < 300 * 1024 * 1024 && !request.destroyed) {
          sent += chunk.length;
          if (!request.write(chunk)) return request.once('drain', pump);
        }
        if (!request.destroyed) request.end();
        return undefined;
      };
      pump();
    });
    assert.equal(answer.status, 411);
    assert.match(JSON.parse(answer.body).error, /Content-Length/);
    assert.ok(answer.sent < 300 * 1024 * 1024, `the answer came before all was sent (${answer.sent} bytes)`);
    assert.ok(await rss() - before < 32 << 20, 'the server did not keep the body');
  });

  test('a long advance does not hold up other requests, and stops when its client goes', async () => {
    const start = (await getJson(`${server.url}api/clock`)).tick;
    const controller = new AbortController();
    const long = fetch(`${server.url}api/advance?ticks=1000000`, { method: 'POST', signal: controller.signal }).catch(() => null);
    // The others are answered while it runs.
    await eventually(async () => (await getJson(`${server.url}api/clock`)).tick > start + 100, 'the advance is under way');
    assert.equal((await call(`${server.url}api/key/up`, 'POST')).status, 204);
    assert.equal((await getJson(`${server.url}api/state`)).running, true);
    controller.abort();
    await long;
    // It stops: two readings a while apart agree, far short of the million.
    let last = -1;
    const stopped = await eventually(async () => {
      const tick = (await getJson(`${server.url}api/clock`)).tick;
      const same = tick === last;
      last = tick;
      if (!same) await new Promise((r) => setTimeout(r, 300));
      return same && tick;
    }, 'the advance stops');
    assert.ok(stopped < start + 1000000, `stopped at ${stopped - start} ticks`);
  });

  test('a key held through the API repeats until its release', async () => {
    await call(`${server.url}api/plugin/stop`, 'POST');
    await call(`${server.url}api/plugin/start`, 'POST');
    const keys = async () => (await (await fetch(`${server.url}api/session.script`)).text()).match(/^key /gm)?.length ?? 0;
    // Held 800 ms: repeats 50, 60 and 70 ticks after the press, released at 80.
    assert.equal((await call(`${server.url}api/key/up?hold=800`, 'POST')).status, 204);
    await call(`${server.url}api/advance?ticks=300`, 'POST');
    assert.equal(await keys(), 4);
    assert.equal((await call(`${server.url}api/key/down/down`, 'POST')).status, 204);
    await call(`${server.url}api/advance?ticks=55`, 'POST');
    assert.equal(await keys(), 6);
    assert.equal((await call(`${server.url}api/key/down/up`, 'POST')).status, 204);
    await call(`${server.url}api/advance?ticks=300`, 'POST');
    assert.equal(await keys(), 6);
    const script = await (await fetch(`${server.url}api/session.script`)).text();
    assert.match(script, /^key up\nwait 50\nkey up\nwait 10\nkey up\nwait 10\nkey up\nwait 230\nkey down\nwait 50\nkey down\n/m);
  });

  test('GET /api/version names the program, the interface, its routes and the keys', async () => {
    const version = await getJson(`${server.url}api/version`);
    assert.equal(version.program, 'receiver-emu');
    assert.match(version.version, /^\d+\.\d+\.\d+$/);
    assert.equal(version.api, 2);
    const routes = version.routes.map((r) => `${r.method} ${r.path}`);
    for (const route of ['GET /api/state', 'POST /api/key/NAME', 'POST /api/clock/pause', 'POST /api/replay', 'GET /api/version']) {
      assert.ok(routes.includes(route), route);
    }
    assert.ok(version.routes.every((r) => r.about.length > 0));
    assert.equal(version.remote.keys.find((k) => k.name === 'ok').code, '0x1001e');
  });

  test('a script replays from a fresh start with the clock paused', async () => {
    const script = await readFile(new URL('../../assets/demo/win-level0/script', import.meta.url), 'utf8');
    // As curl --data-binary sends it: a form, by its type.
    const answer = await call(`${server.url}api/replay`, 'POST',
      { body: script, headers: { 'Content-Type': 'application/x-www-form-urlencoded' } });
    assert.equal(answer.status, 200);
    const state = await getJson(`${server.url}api/state`);
    assert.equal(state.pace.paused, true);
    assert.equal(state.tick, answer.body.tick);
    assert.ok(state.sounds.some((s) => s.file === 'win.wav'), 'the game was won');
    const bad = await call(`${server.url}api/replay`, 'POST', { body: 'key ok\nkey purple\n' });
    assert.equal(bad.status, 400);
    assert.match(bad.body.error, /^line 2: /);
  });
});
