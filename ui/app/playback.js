// The playback engine: one audio element, a station's stream candidates tried in order, a
// reconnect to the candidate that worked when a running stream drops, stops with or without a
// fade, and the output level.
//
// Every try raises a generation number; a time limit, reconnect or play refusal that carries an
// older number belongs to a try that no longer exists and does nothing.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { STATIONS } from './stations.js';
import { syncBandActive } from './list.js';
import { openPlayer } from './player.js';
import { streamCandidates, refreshNowPlaying, startPolling } from './nowplaying.js';

export const TRY_LIMIT_RELAY_MS = 4000;
export const TRY_LIMIT_MS = 5000;
export const RECONNECT_MS = 900;
export const FADE_IN_MS = 240;
export const FADE_OUT_MS = 180;
export const FADE_STEP_MS = 25;
const FADE_MIN_CHANGE = 0.02;
const MUTED_AT = 0.001;
const HAVE_CURRENT_DATA = 2;

export const STATUS = Object.freeze({
  connecting: 'CONNECTING…',
  reconnecting: 'RECONNECTING…',
  error: 'STREAM ERROR',
  clickAgain: 'CLICK PLAY AGAIN',
});

// The web views word a refusal for want of a user action differently.
const NEEDS_USER_ACTION = /notallowederror|user didn't interact|not allowed/i;

const engine = {
  streamList: [],
  streamIndex: 0,
  connectedIndex: -1,
  streamGen: 0,
  streamTimer: null,
  reconnectTimer: null,
  fadeTimer: null,
};

const audioEl = () => byId('audio');
const isSet = (id) => id !== null && id !== undefined;

function setStatus(text) {
  const el = byId('pListeners');
  if (el) el.textContent = text;
}

function statusText() {
  const el = byId('pListeners');
  return el ? el.textContent : '';
}

function clearStreamTimer() {
  if (engine.streamTimer !== null) clearTimeout(engine.streamTimer);
  engine.streamTimer = null;
}

function clearReconnect() {
  if (engine.reconnectTimer !== null) clearTimeout(engine.reconnectTimer);
  engine.reconnectTimer = null;
}

const errorText = (e) => {
  if (e && typeof e === 'object') {
    const msg = e.message ? String(e.message) : '';
    if (e.name && !msg.includes(e.name)) return msg ? `${e.name}: ${msg}` : String(e.name);
    return msg || String(e);
  }
  return String(e);
};

// ---- output level -------------------------------------------------------------------------

function loudness() {
  const l = window.OrvaneLoudness;
  return l && typeof l === 'object' ? l : null;
}

function loudnessAttached(l) {
  try {
    return !!(l && typeof l.isAttached === 'function' && l.isAttached());
  } catch (_) {
    return false;
  }
}

const clamp01 = (v) => {
  const n = Number(v);
  if (!Number.isFinite(n)) return 0;
  return Math.min(1, Math.max(0, n));
};

export function targetVolume() {
  const v = Number(prefs.volume) / 100;
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}

// The gain path exists because the system web views often ignore the element's own volume on
// the relay stream; the element's volume is still set so the level works when attaching fails.
export function writeOutput(level) {
  const v = clamp01(level);
  const audio = audioEl();
  if (audio) audio.muted = v <= MUTED_AT;
  const l = loudness();
  if (l && audio && !loudnessAttached(l) && typeof l.attach === 'function') {
    try {
      l.attach(audio);
    } catch (_) {
      // no graph: the element alone carries the level
    }
  }
  if (loudnessAttached(l)) {
    try {
      if (typeof l.setVolume === 'function') l.setVolume(v);
      if (typeof l.resume === 'function') l.resume();
    } catch (_) {
      // the element's own volume below still applies
    }
  }
  if (audio) audio.volume = v;
}

export function readOutput() {
  const l = loudness();
  if (loudnessAttached(l) && typeof l.getVolume === 'function') {
    const v = Number(l.getVolume());
    if (Number.isFinite(v)) return clamp01(v);
  }
  const audio = audioEl();
  if (audio && Number.isFinite(audio.volume)) return audio.volume;
  return targetVolume();
}

const clockNow = () =>
  typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();

export function cancelFade() {
  if (engine.fadeTimer !== null) clearInterval(engine.fadeTimer);
  engine.fadeTimer = null;
}

// Runs onDone (and resolves) when the target is reached; a cancelled fade never finishes, so
// whatever waits for it never happens.
export function fadeTo(target, ms, onDone) {
  cancelFade();
  const to = clamp01(target);
  const from = readOutput();
  return new Promise((resolve) => {
    const finish = () => {
      if (typeof onDone === 'function') onDone();
      resolve(true);
    };
    if (!ms || ms <= 0 || Math.abs(to - from) < FADE_MIN_CHANGE) {
      writeOutput(to);
      finish();
      return;
    }
    const started = clockNow();
    const timer = setInterval(() => {
      if (engine.fadeTimer !== timer) return;
      const f = Math.min(1, (clockNow() - started) / ms);
      writeOutput(from + (to - from) * f);
      if (f >= 1) {
        cancelFade();
        finish();
      }
    }, FADE_STEP_MS);
    engine.fadeTimer = timer;
  });
}

// ---- buttons ------------------------------------------------------------------------------

const SVG_NS = 'http://www.w3.org/2000/svg';

function drawIcon(svg, playing) {
  if (!svg) return;
  const doc = svg.ownerDocument;
  let shape;
  if (playing) {
    shape = doc.createElementNS(SVG_NS, 'rect');
    for (const [k, v] of [['x', '6'], ['y', '6'], ['width', '12'], ['height', '12']]) shape.setAttribute(k, v);
  } else {
    shape = doc.createElementNS(SVG_NS, 'path');
    shape.setAttribute('d', 'M8 5v14l11-7z');
  }
  svg.replaceChildren(shape);
}

function openStationPlaying() {
  const audio = audioEl();
  return !!state.current && state.playingId === state.current.id && !!audio && !audio.paused;
}

// Given a flag, shows that state instead of the engine's.
export function syncMiniPlayButton(playing) {
  const btn = byId('miniPlay');
  const icon = byId('miniPlayIcon');
  if (!btn || !icon) return;
  const on = typeof playing === 'boolean' ? playing : openStationPlaying();
  btn.classList.toggle('playing', on);
  drawIcon(icon, on);
}

export function syncPlayButton() {
  const playing = openStationPlaying();
  const btn = byId('playBtn');
  if (btn) {
    btn.classList.toggle('playing', playing);
    btn.setAttribute('aria-label', playing ? 'Stop' : 'Play');
  }
  drawIcon(byId('playIcon'), playing);
  syncMiniPlayButton();
  syncBandActive();
}

// ---- starting and trying ------------------------------------------------------------------

// No wait of any kind may sit between the click and play(): the web view refuses to play once
// the click handler has waited for something.
export function startStream(station) {
  if (!station) return;
  engine.streamGen += 1;
  clearStreamTimer();
  clearReconnect();
  engine.streamList = streamCandidates(station);
  engine.streamIndex = 0;
  engine.connectedIndex = -1;
  state.playingId = station.id;
  state.connecting = true;
  setStatus(STATUS.connecting);
  tryPlayCurrentCandidate();
  hooks.updateMediaSession();
  refreshNowPlaying();
}

export function tryPlayCurrentCandidate() {
  const gen = ++engine.streamGen;
  clearStreamTimer();
  clearReconnect();
  const audio = audioEl();
  if (!state.current || !audio || engine.streamIndex >= engine.streamList.length) {
    stopAudio();
    syncPlayButton();
    setStatus(STATUS.error);
    return;
  }
  const url = engine.streamList[engine.streamIndex];
  console.log('[ORVANE] try stream', url);
  state.connecting = true;
  setStatus(STATUS.connecting);

  try {
    audio.pause();
  } catch (_) {
    // nothing was playing
  }
  // Before the source: the relay allows any origin, and the web view feeds the loudness graph
  // only from such a stream (changing the mode later silences it).
  audio.crossOrigin = 'anonymous';
  audio.src = url;
  try {
    audio.load();
  } catch (_) {
    // the play request below reports a source that cannot load
  }

  // A new station starts silent and rises on its first audible frame.
  cancelFade();
  hooks.ensureLoudnessGraph();
  writeOutput(prefs.fade ? 0 : targetVolume());

  let request;
  try {
    request = audio.play();
  } catch (e) {
    request = Promise.reject(e);
  }
  if (request && typeof request.then === 'function') {
    request.then(null, (e) => onPlayRefused(gen, url, e));
  }

  engine.streamTimer = setTimeout(
    () => {
      if (gen !== engine.streamGen) return;
      engine.streamTimer = null;
      if (audio.paused || audio.readyState < HAVE_CURRENT_DATA) advanceStream('timeout');
    },
    url.includes('127.0.0.1') ? TRY_LIMIT_RELAY_MS : TRY_LIMIT_MS,
  );
}

function onPlayRefused(gen, url, e) {
  if (gen !== engine.streamGen) return;
  const text = errorText(e);
  console.warn('[ORVANE] play() reject', text, url);
  if (NEEDS_USER_ACTION.test(text)) {
    // The time limit stays armed: a click within it plays, otherwise the next candidate runs.
    state.connecting = false;
    setStatus(STATUS.clickAgain);
    syncPlayButton();
    return;
  }
  advanceStream(`play()-reject: ${text}`);
}

export function advanceStream(reason) {
  clearStreamTimer();
  console.warn('[ORVANE] advance', reason, engine.streamList[engine.streamIndex]);
  engine.streamIndex += 1;
  tryPlayCurrentCandidate();
}

// A drop after sound retries the address that worked instead of marching down the list.
export function scheduleReconnect(reason) {
  if (!isSet(state.playingId) || engine.connectedIndex < 0) return;
  clearStreamTimer();
  clearReconnect();
  state.connecting = true;
  setStatus(STATUS.reconnecting);
  console.warn('[ORVANE] reconnect', reason, engine.streamList[engine.connectedIndex]);
  const gen = engine.streamGen;
  engine.reconnectTimer = setTimeout(() => {
    engine.reconnectTimer = null;
    if (gen !== engine.streamGen || !isSet(state.playingId)) return;
    engine.streamIndex = engine.connectedIndex;
    tryPlayCurrentCandidate();
  }, RECONNECT_MS);
}

// ---- the element's events -----------------------------------------------------------------

function resumeLoudness() {
  const l = loudness();
  if (!l || typeof l.resume !== 'function') return;
  try {
    l.resume();
  } catch (_) {
    // a context that will not resume leaves the element's own output
  }
}

export const AUDIO_EVENTS = Object.freeze({
  // The first audible frame.
  playing() {
    clearStreamTimer();
    state.connecting = false;
    engine.connectedIndex = engine.streamIndex;
    // Making sure of the graph sets the level to the target; the fade-in must rise from the
    // level the try started at, or it would jump to full level on the first frame.
    const from = readOutput();
    hooks.ensureLoudnessGraph();
    resumeLoudness();
    const target = targetVolume();
    if (prefs.fade && from < target) {
      writeOutput(from);
      fadeTo(target, FADE_IN_MS);
    } else {
      writeOutput(target);
    }
    const status = statusText();
    if (status === STATUS.connecting || status === STATUS.reconnecting) setStatus('');
    syncPlayButton();
    refreshNowPlaying();
    startPolling();
  },
  pause() {
    syncPlayButton();
    startPolling();
  },
  error() {
    if (!state.current || !isSet(state.playingId)) return;
    if (engine.connectedIndex >= 0) scheduleReconnect('audio.error');
    else advanceStream('audio.error');
  },
  ended() {
    if (isSet(state.playingId) && engine.connectedIndex >= 0) scheduleReconnect('ended');
  },
  stalled() {
    const audio = audioEl();
    if (isSet(state.playingId) && engine.connectedIndex >= 0 && audio && audio.paused) {
      scheduleReconnect('stalled');
    }
  },
});

export function bindAudioEvents(audio = audioEl()) {
  if (!audio) return;
  for (const [type, handler] of Object.entries(AUDIO_EVENTS)) {
    audio.addEventListener(type, () => {
      try {
        handler();
      } catch (e) {
        console.error(`[ORVANE] audio ${type} handler failed`, e);
      }
    });
  }
}

// ---- stopping -----------------------------------------------------------------------------

// Removing the source closes the download at once, so the relay drops its upstream too.
export function stopAudio() {
  engine.streamGen += 1;
  clearStreamTimer();
  clearReconnect();
  cancelFade();
  state.connecting = false;
  engine.connectedIndex = -1;
  const audio = audioEl();
  if (audio) {
    try {
      audio.pause();
    } catch (_) {
      // already stopped
    }
    // The next start finds the right level.
    writeOutput(targetVolume());
    audio.removeAttribute('src');
    try {
      audio.load();
    } catch (_) {
      // nothing loaded
    }
  }
  state.playingId = null;
  engine.streamList = [];
  engine.streamIndex = 0;
  // A stopped player must not go on claiming to connect.
  const status = statusText();
  if (status === STATUS.connecting || status === STATUS.reconnecting) setStatus('');
  // The buttons too, not only the list marks: an element already paused sends no pause event.
  syncPlayButton();
  hooks.updateMediaSession();
}

// A start or a volume change during the fade-out cancels it, and the stop never happens.
export function stopPlayback() {
  const stop = () => {
    stopAudio();
    syncPlayButton();
  };
  if (!prefs.fade) {
    stop();
    return;
  }
  fadeTo(0, FADE_OUT_MS, stop);
}

export function togglePlayback() {
  const audio = audioEl();
  const cur = state.current;
  if (cur && state.playingId === cur.id && audio && !audio.paused) {
    stopPlayback();
    return;
  }
  let station = cur;
  if (!station) {
    station = STATIONS[0];
    // Opening instantly sets the open station at once; the start must not wait for the slide.
    openPlayer(station, { skipAnim: true });
  }
  startStream(station);
  syncPlayButton();
}

bindAudioEvents();

registerHooks({ togglePlayback, startStream, stopAudio, syncPlayButton, targetVolume });
