// The page of `receiver-emu serve`: the receiver's screen, its remote control, sound,
// the plug-in's identity and log. Everything goes through the automation API.

const $ = (id) => document.getElementById(id);

const KEYBOARD = {
  ArrowUp: 'up', ArrowDown: 'down', Enter: 'ok', NumpadEnter: 'ok', Escape: 'exit', Backspace: 'exit',
  r: 'red', g: 'green', y: 'yellow', b: 'blue',
};
for (let d = 0; d <= 9; ++d) KEYBOARD[String(d)] = String(d);

// What tests and the latency benchmark read: the number of the frame on screen and a
// promise for the next one drawn.
const page = {
  frame: 0,
  framesDrawn: 0,
  soundsHeard: [],  // the sound events of the stream, as they came
  state: null,
  waiters: [],
  nextFrame(after = page.frame) {
    return new Promise((resolve) => page.waiters.push({ after, resolve }));
  },
};
window.receiverPage = page;

// ---- Screen: each request waits for a frame newer than the one shown ----

const screen = $('screen');
const context = screen.getContext('2d', { alpha: false });

async function showFrames() {
  for (;;) {
    try {
      const response = await fetch(`/api/screen.png?after=${page.frame}&change=1`, { cache: 'no-store' });
      if (!response.ok) throw new Error(`screen: ${response.status}`);
      const number = Number(response.headers.get('X-Frame'));
      if (response.status === 200) {
        // Only the box that changed since the frame shown, or the whole frame.
        const [x, y] = response.headers.get('X-Box').split(',').map(Number);
        const bitmap = await createImageBitmap(await response.blob());
        context.drawImage(bitmap, x, y);
        bitmap.close();
      }
      if (number !== page.frame) {
        page.frame = number;
        page.framesDrawn += 1;
        const now = performance.now();
        page.waiters = page.waiters.filter((w) => (number > w.after ? (w.resolve({ number, at: now }), false) : true));
      }
    } catch {
      setStatus('lost');
      await new Promise((r) => setTimeout(r, 1000));
    }
  }
}

// ---- Remote and keyboard ----

// Keys go one after the other: a request for each, sent once the one before is answered,
// so that the plug-in gets them in the order they were pressed.
let keysSent = Promise.resolve();

function press(name) {
  const button = document.querySelector(`.key[data-key="${name}"]`);
  if (button) {
    button.classList.add('pressed');
    setTimeout(() => button.classList.remove('pressed'), 120);
  }
  enableSound();
  keysSent = keysSent.then(async () => {
    const response = await fetch(`/api/key/${name}`, { method: 'POST' });
    if (response.status === 409) logLine(state().tick, 'key', `${name}: the plug-in is not running`);
  }).catch(() => {});
}

document.querySelectorAll('.key').forEach((button) => {
  button.addEventListener('click', () => press(button.dataset.key));
});

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey) return;
  if (event.target instanceof HTMLInputElement) return;
  const name = KEYBOARD[event.key] ?? KEYBOARD[event.key.toLowerCase()];
  if (!name) return;
  event.preventDefault();
  if (!event.repeat) press(name);
});

screen.tabIndex = 0;
screen.addEventListener('click', () => { screen.focus(); enableSound(); });

// ---- Sound: the files the plug-in starts, fetched once each, played through Web Audio ----

let audio = null;
const sounds = new Map();  // place on the disk -> Promise<AudioBuffer>

function enableSound() {
  if (!audio) audio = new AudioContext();
  if (audio.state === 'suspended') audio.resume();
  const on = audio.state !== 'closed';
  $('sound').textContent = on ? 'Sound on' : 'Sound off';
  $('sound').setAttribute('aria-pressed', String(on));
}
$('sound').addEventListener('click', () => {
  if (audio && audio.state === 'running') {
    audio.suspend();
    $('sound').textContent = 'Sound off';
    $('sound').setAttribute('aria-pressed', 'false');
  } else {
    enableSound();
  }
});

function playSound(path) {
  if (!audio || audio.state !== 'running' || !path) return;
  if (!sounds.has(path)) {
    sounds.set(path, fetch(`/api/sound?path=${encodeURIComponent(path)}`)
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`sound ${r.status}`))))
      .then((bytes) => audio.decodeAudioData(bytes))
      .catch((error) => { sounds.delete(path); throw error; }));
  }
  sounds.get(path).then((buffer) => {
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(audio.destination);
    source.start();
  }).catch(() => {});
}

// ---- State: identity, tick, channel ----

const state = () => page.state ?? { tick: 0 };

async function refreshState() {
  try {
    const response = await fetch('/api/state', { cache: 'no-store' });
    if (!response.ok) throw new Error(`state: ${response.status}`);
    page.state = await response.json();
  } catch {
    setStatus('lost');
    return;
  }
  const s = page.state;
  const id = s.identity ?? {};
  $('id-program').textContent = id.programName || '–';
  $('id-author').textContent = id.author || '–';
  $('id-description').textContent = id.description || '–';
  $('id-date').textContent = id.buildDate || '–';
  $('id-file').textContent = s.plugin + (id.id ? ` · id ${id.id}` : '');
  $('id-receiver').textContent = `system id ${s.systemId} · remote type ${s.remote.type}`;
  $('id-channel').textContent = `${s.channel.svcType === 0 ? 'TV' : 'Radio'} ${s.channel.svcNum}`;
  $('tick').textContent = s.tick.toLocaleString('en');
  $('clock').textContent = s.clock === 'virtual' ? 'virtual' : 'live';
  $('virtual-controls').hidden = s.clock !== 'virtual';
  $('remote-type').textContent = `Type ${s.remote.type}`;
  $('remote').className = `remote remote-type-${s.remote.type}`;
  for (const key of s.remote.keys) {
    const button = document.querySelector(`.key[data-key="${key.name}"]`);
    if (button) button.title = `${button.getAttribute('aria-label') ?? key.name} · ${key.code}`;
  }
  document.title = `${id.programName || s.plugin} · receiver-emu`;
  $('ended-name').textContent = id.programName || s.plugin;
  showEnd(s.crash, s.plugin);
  setStatus(s.running ? 'running' : 'ended');
}

// How the plug-in ended; for a crash with a backtrace, the plug-in's frames one a line,
// innermost first: function, source line, place in the file.
function showEnd(crash, plugin) {
  const frames = $('ended-frames');
  const backtrace = crash?.backtrace ?? [];
  const text = crash ? (backtrace.length ? crash.text.split(', pc ')[0] : crash.text) : '';
  $('ended-how').textContent = crash ? `stopped: ${text}.` : 'has ended.';
  frames.replaceChildren(...backtrace.map((frame) => {
    const item = document.createElement('li');
    const name = document.createElement('span');
    name.className = 'fn';
    name.textContent = frame.function ?? '?';
    const where = frame.file ? ` ${frame.file.split('/').pop()}:${frame.line}` : '';
    item.append(name, `${where} · ${plugin}+${frame.offset}`);
    item.title = frame.file ?? '';
    return item;
  }));
  frames.hidden = backtrace.length === 0;
}

function setStatus(kind) {
  const status = $('status');
  status.className = `pill pill-${kind}`;
  status.textContent = { running: 'Running', ended: 'Ended', lost: 'No connection' }[kind];
  const running = kind === 'running';
  $('ended').hidden = kind !== 'ended';
  $('start').disabled = kind !== 'ended';
  $('stop').disabled = !running;
  $('led').classList.toggle('on', running);
}

async function post(path) {
  const response = await fetch(path, { method: 'POST' });
  if (!response.ok) {
    const body = await response.json().catch(() => ({}));
    logLine(state().tick, 'log', body.error ?? `${path}: ${response.status}`);
  }
  await refreshState();
}
$('start').addEventListener('click', () => post('/api/plugin/start'));
$('start-again').addEventListener('click', () => post('/api/plugin/start'));
$('stop').addEventListener('click', () => post('/api/plugin/stop'));
// Record: the server keeps the frames from the first click; the second downloads them as
// an animated WebP that plays at the receiver's speed.
$('record').addEventListener('click', async () => {
  const button = $('record');
  const recording = button.getAttribute('aria-pressed') === 'true';
  const response = await fetch(recording ? '/api/video/stop' : '/api/video/start', { method: 'POST' });
  button.setAttribute('aria-pressed', String(!recording));
  button.textContent = recording ? 'Record' : 'Stop recording';
  if (!recording) return;
  if (!response.ok) {
    const body = await response.json().catch(() => ({}));
    logLine(state().tick, 'log', body.error ?? `recording: ${response.status}`);
    return;
  }
  const link = document.createElement('a');
  link.href = URL.createObjectURL(await response.blob());
  link.download = 'session.webp';
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
});
document.querySelectorAll('[data-advance]').forEach((button) => {
  button.addEventListener('click', () => post(`/api/advance?ticks=${button.dataset.advance}`));
});

// ---- Log: the receiver's event lines ----

const log = $('log');
const MOST_LOG_LINES = 500;

function clock(tick) {
  const seconds = tick / 100;
  const m = Math.floor(seconds / 60);
  return `${m}:${(seconds - m * 60).toFixed(2).padStart(5, '0')}`;
}

function logLine(tick, kind, text) {
  log.querySelector('.empty')?.remove();
  const item = document.createElement('li');
  item.className = `k-${kind}`;
  for (const [cls, value] of [['t', clock(tick)], ['k', kind], ['x', text]]) {
    const span = document.createElement('span');
    span.className = cls;
    span.textContent = value;
    item.append(span);
  }
  const atEnd = log.scrollTop + log.clientHeight >= log.scrollHeight - 4;
  log.append(item);
  while (log.children.length > MOST_LOG_LINES) log.firstElementChild.remove();
  if (atEnd) log.scrollTop = log.scrollHeight;
}
$('clear-log').addEventListener('click', () => { log.replaceChildren(); });

let mainResult = null;
let live = false;  // false while the stream replays the lines kept from before the page opened

function onEvent(e) {
  switch (e.event) {
    case 'started':
      mainResult = e.result;
      logLine(e.tick, 'started', `TAP_Main returned ${e.result}`);
      refreshState();
      break;
    case 'print': logLine(e.tick, 'print', e.text.replace(/\n$/, '')); break;
    case 'terminal': logLine(e.tick, 'terminal', `/dev/pts/${e.pts}: ${e.text.replace(/\n$/, '')}`); break;
    case 'key':
      if (e.result !== '0x0') logLine(e.tick, 'key', `${e.code} not consumed (handler returned ${e.result})`);
      break;
    case 'exited': {
      // Memory held to the end is told as information: a plug-in may keep a block by design.
      const held = e.heldBlocks > 0 ? `; it held ${e.heldBlocks} block${e.heldBlocks === 1 ? '' : 's'} (${e.heldBytes} bytes) to its end, released with it` : '';
      logLine(e.tick, 'ended', `the plug-in ended${mainResult === null ? '' : ` (TAP_Main had returned ${mainResult})`}${held}`);
      refreshState();
      break;
    }
    case 'log': logLine(e.tick, 'log', e.text); break;
    case 'fault': logLine(e.tick, 'log', `simulated: ${e.text}`); break;
    case 'call': logLine(e.tick, 'call', e.text); break;
    case 'crashed':
      logLine(e.tick, 'log', e.text);
      refreshState();
      break;
    case 'sound':
      if (live) {
        page.soundsHeard.push(e);
        playSound(e.path);
      }
      break;
    default: break;
  }
  if (page.state) {
    page.state.tick = e.tick;
    $('tick').textContent = e.tick.toLocaleString('en');
  }
}

function listen() {
  const events = new EventSource('/api/events');
  events.onmessage = (message) => onEvent(JSON.parse(message.data));
  events.addEventListener('live', () => { live = true; });
  events.onerror = () => {
    live = false;
    setStatus('lost');
    setTimeout(refreshState, 1000);
    // A refusal (too many streams) closes it for good; a lost connection retries by itself.
    if (events.readyState === EventSource.CLOSED) setTimeout(listen, 2000);
  };
  events.onopen = () => { log.replaceChildren(); mainResult = null; };
}

const empty = document.createElement('li');
empty.className = 'empty';
empty.textContent = 'Nothing yet: prints, terminal lines and keys the plug-in does not take appear here.';
log.append(empty);

refreshState();
listen();
showFrames();
setInterval(refreshState, 2000);
