// The page of `receiver-emu serve`: the receiver's screen, its remote control, its clock,
// sound, the plug-in's identity and log. Everything goes through the automation API.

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
  saved: null,      // the last file the page saved: { name, type, base64 }
  waiters: [],
  nextFrame(after = page.frame) {
    return new Promise((resolve) => page.waiters.push({ after, resolve }));
  },
  gain: () => (output ? output.gain.value : null),
};
window.receiverPage = page;

// A request that gives up after a while: a server that does not answer shows as lost.
function request(path, init = {}, ms = 8000) {
  return fetch(path, { cache: 'no-store', signal: AbortSignal.timeout(ms), ...init });
}

// ---- Screen: each request waits for a frame newer than the one shown ----

const screen = $('screen');
const context = screen.getContext('2d', { alpha: false });

async function showFrames() {
  for (;;) {
    try {
      // The server waits up to 10 s for a newer frame.
      const response = await request(`/api/screen.png?after=${page.frame}&change=1`, {}, 20000);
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

// ---- Scaling: crisp at whole multiples of the device's pixels, or smooth at 4:3 ----

const tv = $('tv');
const bezel = $('bezel');
// Crisp unless chosen otherwise; on a phone whole multiples leave too much unused.
let scaling = localStorage.getItem('receiver-emu.scaling') ?? (window.innerWidth < 700 ? 'smooth' : 'crisp');
$('scaling').value = scaling;

function fitScreen() {
  const full = document.fullscreenElement === tv;
  const bezelStyle = getComputedStyle(bezel);
  const padX = parseFloat(bezelStyle.paddingLeft) + parseFloat(bezelStyle.paddingRight);
  const padY = parseFloat(bezelStyle.paddingTop) + parseFloat(bezelStyle.paddingBottom);
  const width = tv.clientWidth - padX;
  const foot = document.querySelector('.tv-foot').offsetHeight;
  let height = Infinity;  // on a phone the page scrolls down to the remote
  if (full) {
    height = window.innerHeight - padY - foot;
  } else if (window.innerWidth >= 700) {
    // The screen and the bar under it fit in the window, below the header.
    const header = document.querySelector('.topbar').offsetHeight;
    const margin = parseFloat(getComputedStyle(document.querySelector('.stage')).marginTop);
    height = Math.max(240, window.innerHeight - header - margin - padY - foot - 12);
  }
  const ratio = window.devicePixelRatio || 1;
  let cssWidth, cssHeight, label;
  const whole = Math.floor(Math.min((width * ratio) / 720, (height * ratio) / 576));
  if (scaling === 'crisp' && whole >= 1) {
    cssWidth = (720 * whole) / ratio;
    cssHeight = (576 * whole) / ratio;
    label = `720 × 576 · ${whole}×`;
  } else {
    cssWidth = Math.min(width, (height * 4) / 3);
    cssHeight = (cssWidth * 3) / 4;
    label = scaling === 'crisp' ? '720 × 576 · 4:3, no whole multiple fits' : '720 × 576 · 4:3';
  }
  screen.style.width = `${cssWidth}px`;
  screen.style.height = `${cssHeight}px`;
  screen.classList.toggle('smooth', !(scaling === 'crisp' && whole >= 1));
  $('scale-label').textContent = label;
}
new ResizeObserver(fitScreen).observe(tv);
window.addEventListener('resize', fitScreen);
document.addEventListener('fullscreenchange', fitScreen);
$('scaling').addEventListener('change', () => {
  scaling = $('scaling').value;
  localStorage.setItem('receiver-emu.scaling', scaling);
  fitScreen();
});

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else tv.requestFullscreen().catch((error) => logLine(state().tick, 'log', `full screen: ${error.message}`));
}
$('fullscreen').addEventListener('click', toggleFullscreen);

// ---- Saving: a screenshot at the screen's own 720 × 576, the session script ----

async function save(blob, name) {
  const bytes = new Uint8Array(await blob.arrayBuffer());
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  page.saved = { name, type: blob.type, base64: btoa(text) };
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

$('shot').addEventListener('click', () => {
  screen.toBlob((blob) => blob && save(blob, `screen-${state().tick}.png`), 'image/png');
});
$('save').addEventListener('click', async () => {
  try {
    const response = await request('/api/session.script');
    if (!response.ok) throw new Error(`${response.status}`);
    await save(new Blob([await response.text()], { type: 'text/plain' }), 'session.script');
  } catch (error) {
    logLine(state().tick, 'log', `save session: ${error.message}`);
  }
});

// Replay: the script runs on the server from a fresh start with the clock paused; the
// page shows the frames as they come.
$('replay').addEventListener('click', () => $('replay-file').click());
$('replay-file').addEventListener('change', async () => {
  const file = $('replay-file').files[0];
  $('replay-file').value = '';
  if (file) await replay(await file.text(), file.name);
});
async function replay(text, name = 'script') {
  logLine(state().tick, 'started', `replaying ${name}`);
  const response = await request('/api/replay', { method: 'POST', body: text, headers: { 'Content-Type': 'text/plain' } }, 600000)
    .catch((error) => ({ ok: false, json: async () => ({ error: error.message }) }));
  if (!response.ok) {
    const body = await response.json().catch(() => ({}));
    logLine(state().tick, 'log', `replay of ${name}: ${body.error ?? response.status}`);
  } else {
    logLine((await response.json()).tick, 'ended', `replayed ${name}; the clock is paused`);
  }
  await refreshState();
}
page.replay = replay;

// ---- Remote and keyboard ----

// Keys go one after the other: a request for each, sent once the one before is answered,
// so that the plug-in gets them in the order they were pressed. A key held down is held
// on the receiver, which repeats it as a remote does, until it is let go.
let keysSent = Promise.resolve();
let held = null;

function send(path, name) {
  keysSent = keysSent.then(async () => {
    const response = await request(path, { method: 'POST' });
    if (response.status === 409) logLine(state().tick, 'key', `${name}: the plug-in is not running`);
  }).catch(() => {});
}

function keyDown(name) {
  const button = document.querySelector(`.key[data-key="${name}"]`);
  button?.classList.add('pressed');
  enableSound();
  if (held) keyUp(held);
  held = name;
  send(`/api/key/${name}/down`, name);
}

function keyUp(name) {
  document.querySelector(`.key[data-key="${name}"]`)?.classList.remove('pressed');
  if (held !== name) return;
  held = null;
  send(`/api/key/${name}/up`, name);
}

document.querySelectorAll('.key').forEach((button) => {
  const name = button.dataset.key;
  button.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    event.preventDefault();  // no focus ring, no text selection, no emulated mouse events
    button.setPointerCapture?.(event.pointerId);
    keyDown(name);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    button.addEventListener(type, () => keyUp(name));
  }
  // Enter or space on a focused remote button: one press.
  button.addEventListener('click', (event) => {
    if (event.detail !== 0) return;  // a pointer's click: pointerdown has sent it
    keyDown(name);
    keyUp(name);
  });
  button.addEventListener('contextmenu', (event) => event.preventDefault());
});

// Keys on the page, but those a focused control takes itself (Enter or space on a
// button, anything in a field).
function ownKey(event) {
  const target = event.target;
  if (target instanceof HTMLInputElement || target instanceof HTMLSelectElement || target instanceof HTMLTextAreaElement) return true;
  const control = target instanceof Element && target.closest('button, a[href], summary');
  return Boolean(control) && (event.key === 'Enter' || event.key === ' ' || event.key === 'NumpadEnter');
}

const SHORTCUTS = { p: togglePause, '.': () => step(), f: toggleFullscreen, m: toggleSound };

document.addEventListener('keydown', (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey || ownKey(event)) return;
  const name = KEYBOARD[event.key] ?? KEYBOARD[event.key.toLowerCase()];
  const shortcut = SHORTCUTS[event.key.toLowerCase()];
  if (!name && !shortcut) return;
  if (event.key === 'Escape' && document.fullscreenElement) return;  // the browser leaves full screen
  event.preventDefault();
  if (event.repeat) return;  // the receiver repeats a held key itself
  if (name) keyDown(name);
  else shortcut();
});
document.addEventListener('keyup', (event) => {
  const name = KEYBOARD[event.key] ?? KEYBOARD[event.key.toLowerCase()];
  if (name) keyUp(name);
});
window.addEventListener('blur', () => { if (held) keyUp(held); });

screen.tabIndex = 0;
screen.addEventListener('click', () => { screen.focus(); enableSound(); });

// ---- Clock: pause, one tick, speed; the tick is shown as it moves ----

let pace = { paused: false, speed: 1 };
let paceChanges = 0;  // a clock reading asked for before a change is out of date

function showPace(p) {
  pace = p;
  const button = $('pause');
  button.querySelector('use').setAttribute('href', p.paused ? '#i-play' : '#i-pause');
  button.setAttribute('aria-label', p.paused ? 'Run the clock' : 'Pause the clock');
  button.title = p.paused ? 'Run the clock (P)' : 'Pause the clock (P)';
  button.classList.toggle('on', p.paused);
  $('step').disabled = !p.paused;
  $('speed').value = String(p.speed);
}

async function clockPost(path) {
  paceChanges += 1;
  const response = await request(path, { method: 'POST' });
  const body = await response.json().catch(() => ({}));
  if (!response.ok) logLine(state().tick, 'log', body.error ?? `${path}: ${response.status}`);
  else if ('paused' in body) showPace(body);
  else if ('tick' in body) showTick(body.tick);
  return body;
}
function togglePause() { return clockPost(pace.paused ? '/api/clock/run' : '/api/clock/pause'); }
function step(ticks = 1) { return clockPost(`/api/clock/step?ticks=${ticks}`); }
$('pause').addEventListener('click', togglePause);
$('step').addEventListener('click', () => step());
$('speed').addEventListener('change', () => {
  clockPost(`/api/clock/${pace.paused ? 'pause' : 'run'}?speed=${$('speed').value}`);
});

function showTick(tick) {
  if (page.state) page.state.tick = tick;
  $('tick').textContent = tick.toLocaleString('en');
}

async function followClock() {
  for (;;) {
    await new Promise((r) => setTimeout(r, document.hidden ? 2000 : 200));
    try {
      const asked = paceChanges;
      const response = await request('/api/clock', {}, 5000);
      if (!response.ok) continue;
      const clock = await response.json();
      showTick(clock.tick);
      if (asked === paceChanges && (clock.paused !== pace.paused || clock.speed !== pace.speed)) showPace(clock);
    } catch {
      setStatus('lost');
    }
  }
}

// ---- Sound: the files the plug-in starts, fetched once each, played through Web Audio ----

let audio = null;
let output = null;  // the gain every sound goes through: the volume, 0 when muted
let wanted = false; // sound turned on, by its button or by a click or key on the page
let muted = localStorage.getItem('receiver-emu.muted') === '1';  // turned off by the player
const sounds = new Map();  // place on the disk -> Promise<AudioBuffer>
$('volume').value = localStorage.getItem('receiver-emu.volume') ?? '80';

function applyVolume() {
  const on = wanted && !muted;
  if (output) output.gain.value = on ? Number($('volume').value) / 100 : 0;
  const button = $('sound');
  button.setAttribute('aria-pressed', String(on));
  button.querySelector('use').setAttribute('href', on ? '#i-sound' : '#i-muted');
  button.title = !on ? 'Sound off: turn it on (M)'
    : audio?.state === 'running' ? 'Sound on: mute (M)' : 'Sound on, once the browser lets it play (M)';
}

// From a click or a key: browsers start sound only then.
function enableSound() {
  if (!muted) {
    wanted = true;
    if (!audio) {
      audio = new AudioContext();
      output = audio.createGain();
      output.connect(audio.destination);
      audio.addEventListener('statechange', applyVolume);
    }
    if (audio.state === 'suspended') audio.resume().catch(() => {});
  }
  applyVolume();
}
function toggleSound() {
  muted = wanted && !muted;
  localStorage.setItem('receiver-emu.muted', muted ? '1' : '0');
  enableSound();
}
$('sound').addEventListener('click', toggleSound);
$('volume').addEventListener('input', () => {
  localStorage.setItem('receiver-emu.volume', $('volume').value);
  if (Number($('volume').value) > 0 && muted) {
    muted = false;
    localStorage.setItem('receiver-emu.muted', '0');
  }
  enableSound();
});
applyVolume();

function playSound(path) {
  if (!audio || audio.state !== 'running' || !path) return;
  if (!sounds.has(path)) {
    sounds.set(path, request(`/api/sound?path=${encodeURIComponent(path)}`)
      .then((r) => (r.ok ? r.arrayBuffer() : Promise.reject(new Error(`sound ${r.status}`))))
      .then((bytes) => audio.decodeAudioData(bytes))
      .catch((error) => { sounds.delete(path); throw error; }));
  }
  sounds.get(path).then((buffer) => {
    const source = audio.createBufferSource();
    source.buffer = buffer;
    source.connect(output);
    source.start();
  }).catch(() => {});
}

// ---- State: identity, tick, channel ----

const state = () => page.state ?? { tick: 0 };

async function refreshState() {
  try {
    const response = await request('/api/state', {}, 5000);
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
  showTick(s.tick);
  showPace(s.pace);
  $('remote-type').textContent = `Type ${s.remote.type}`;
  $('remote').className = `remote remote-type-${s.remote.type}`;
  for (const key of s.remote.keys) {
    const button = document.querySelector(`.key[data-key="${key.name}"]`);
    if (button) button.title = `${button.getAttribute('aria-label') ?? key.name} · ${key.code}`;
  }
  const name = id.programName || s.plugin;
  document.title = `${name} · receiver-emu`;
  $('ended-name').textContent = name;
  $('ended-how').textContent = s.crash ? `stopped: ${s.crash.text}.` : 'has ended.';
  screen.setAttribute('aria-label', s.running
    ? `Receiver screen: ${name} is running`
    : `Receiver screen: the live picture; ${name} ${s.crash ? 'crashed' : 'has ended'}`);
  setStatus(s.running ? 'running' : s.crash ? 'crashed' : 'ended');
}

function setStatus(kind) {
  const status = $('status');
  const text = { running: 'Running', ended: 'Ended', crashed: 'Crashed', lost: 'No connection' }[kind];
  // Written only when it changes: each change is announced once.
  if (status.textContent !== text) {
    status.className = `pill pill-${kind === 'crashed' ? 'lost' : kind}`;
    status.textContent = text;
  }
  const running = kind === 'running';
  $('ended').hidden = kind !== 'ended' && kind !== 'crashed';
  $('start').disabled = running || kind === 'lost';
  $('stop').disabled = !running;
  $('led').classList.toggle('on', running);
}

async function post(path) {
  const response = await request(path, { method: 'POST' }).catch((error) => ({ ok: false, status: error.message, json: async () => ({}) }));
  if (!response.ok) {
    const body = await response.json().catch(() => ({}));
    logLine(state().tick, 'log', body.error ?? `${path}: ${response.status}`);
  }
  await refreshState();
}
$('start').addEventListener('click', () => post('/api/plugin/start'));
$('start-again').addEventListener('click', () => post('/api/plugin/start'));
$('stop').addEventListener('click', () => post('/api/plugin/stop'));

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

// What a screen reader hears of the screen: the plug-in's start and end, the sounds it
// starts (the receiver cannot read the text a plug-in draws as pixels).
function announce(text) {
  $('screen-text').textContent = text;
}

let mainResult = null;
let live = false;  // false while the stream replays the lines kept from before the page opened

function onEvent(e) {
  switch (e.event) {
    case 'started':
      mainResult = e.result;
      logLine(e.tick, 'started', `TAP_Main returned ${e.result}`);
      if (live) announce('The plug-in started.');
      refreshState();
      break;
    case 'print': logLine(e.tick, 'print', e.text.replace(/\n$/, '')); break;
    case 'terminal': logLine(e.tick, 'terminal', `/dev/pts/${e.pts}: ${e.text.replace(/\n$/, '')}`); break;
    case 'key':
      if (e.result !== 0) logLine(e.tick, 'key', `${e.code} not consumed (handler returned 0x${e.result.toString(16)})`);
      break;
    case 'exited': {
      // Memory held to the end is told as information: a plug-in may keep a block by design.
      const held = e.heldBlocks > 0 ? `; it held ${e.heldBlocks} block${e.heldBlocks === 1 ? '' : 's'} (${e.heldBytes} bytes) to its end, released with it` : '';
      logLine(e.tick, 'ended', `the plug-in ended${mainResult === null ? '' : ` (TAP_Main had returned ${mainResult})`}${held}`);
      if (live) announce('The plug-in ended; the live picture is back.');
      refreshState();
      break;
    }
    case 'log': logLine(e.tick, 'log', e.text); break;
    case 'fault': logLine(e.tick, 'log', `simulated: ${e.text}`); break;
    case 'call': logLine(e.tick, 'call', e.text); break;
    case 'crashed':
      logLine(e.tick, 'log', e.text);
      if (live) announce(`The plug-in crashed: ${e.text}`);
      refreshState();
      break;
    case 'sound':
      if (live) {
        page.soundsHeard.push(e);
        playSound(e.path);
        announce(`Sound: ${e.file.replace(/\.wav$/i, '')}.`);
      }
      break;
    default: break;
  }
  if (page.state && e.tick >= page.state.tick) showTick(e.tick);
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

fitScreen();
refreshState();
listen();
showFrames();
followClock();
setInterval(refreshState, 2000);
