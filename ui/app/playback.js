// The playback engine: one audio element, a station's stream candidates tried in order, a
// reconnect to the candidate that worked when a running stream drops, and stops with or without
// a fade. The level it plays at is output-level.js's; its texts go to status-line.js.
//
// Every try raises a generation number; a time limit, reconnect or play refusal that carries an
// older number belongs to a try that no longer exists and does nothing.
//
// A Stop wins over whatever was already scheduled: while its fade-out runs, a time limit or
// reconnect that comes due starts no try and sound that arrives leaves the level alone. Only a
// start, or a volume change (which cancels the fade), takes the stop back.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { STATIONS } from './stations.js';
import { openPlayer } from './player.js';
import { streamCandidates, refreshNowPlaying, startPolling } from './nowplaying.js';
import { targetVolume, writeOutput, readOutput, fadeTo, cancelFade, resumeLoudness } from './output-level.js';
import { syncPlayButton } from './play-buttons.js';
import { updateMediaSession } from './media-session.js';
import { ensureLoudnessGraph } from './loud-lab.js';
import { STATUS, showPlaybackStatus, clearConnectingStatus } from './status-line.js';

export const TRY_LIMIT_RELAY_MS = 4000;
export const TRY_LIMIT_MS = 5000;
export const RECONNECT_MS = 900;
export const FADE_IN_MS = 240;
export const FADE_OUT_MS = 180;
const HAVE_CURRENT_DATA = 2;

// The web views word a refusal for want of a user action differently.
const NEEDS_USER_ACTION = /notallowederror|user didn't interact|not allowed/i;

const engine = {
  streamList: [],
  streamIndex: 0,
  connectedIndex: -1,
  streamGen: 0,
  streamTimer: null,
  reconnectTimer: null,
  stopFade: null, // the Stop whose fade-out runs, or null
  tryHeld: false, // a try came due during that fade-out
};

const audioEl = () => byId('audio');
const isSet = (id) => id !== null && id !== undefined;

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

// ---- starting and trying ------------------------------------------------------------------

// No wait of any kind may sit between the click and play(): the web view refuses to play once
// the click handler has waited for something.
export function startStream(station) {
  if (!station) return;
  engine.stopFade = null;
  engine.tryHeld = false;
  engine.streamGen += 1;
  clearStreamTimer();
  clearReconnect();
  engine.streamList = streamCandidates(station);
  engine.streamIndex = 0;
  engine.connectedIndex = -1;
  state.playingId = station.id;
  state.connecting = true;
  showPlaybackStatus(STATUS.connecting);
  tryPlayCurrentCandidate();
  updateMediaSession();
  refreshNowPlaying();
}

export function tryPlayCurrentCandidate() {
  if (engine.stopFade) {
    clearStreamTimer();
    engine.tryHeld = true;
    return;
  }
  const gen = ++engine.streamGen;
  clearStreamTimer();
  clearReconnect();
  const audio = audioEl();
  if (!state.current || !audio || engine.streamIndex >= engine.streamList.length) {
    stopAudio();
    syncPlayButton();
    showPlaybackStatus(STATUS.error);
    return;
  }
  const url = engine.streamList[engine.streamIndex];
  console.log('[ORVANE] try stream', url);
  state.connecting = true;
  showPlaybackStatus(STATUS.connecting);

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
  ensureLoudnessGraph();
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
    showPlaybackStatus(STATUS.clickAgain);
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
  showPlaybackStatus(STATUS.reconnecting);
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

// Making sure of the graph sets the level to the target; the fade-in must rise from the level the
// try started at, or it would jump to full level on the first frame.
function rise() {
  const from = readOutput();
  ensureLoudnessGraph();
  resumeLoudness();
  const target = targetVolume();
  if (prefs.fade && from < target) {
    writeOutput(from);
    fadeTo(target, FADE_IN_MS);
  } else {
    writeOutput(target);
  }
}

export const AUDIO_EVENTS = Object.freeze({
  // The first audible frame.
  playing() {
    clearStreamTimer();
    state.connecting = false;
    engine.connectedIndex = engine.streamIndex;
    if (!engine.stopFade) rise();
    clearConnectingStatus();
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
  engine.stopFade = null;
  engine.tryHeld = false;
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
  clearConnectingStatus();
  // The buttons too, not only the list marks: an element already paused sends no pause event.
  syncPlayButton();
  updateMediaSession();
}

// A start or a volume change during the fade-out cancels it, and the stop never happens. A
// second Stop fades again from the level reached.
export function stopPlayback() {
  const stop = () => {
    stopAudio();
    syncPlayButton();
  };
  if (!prefs.fade) {
    stop();
    return;
  }
  const mine = {};
  engine.stopFade = mine;
  fadeTo(0, FADE_OUT_MS, stop, () => {
    // A start or a newer Stop has taken over; otherwise the volume changed.
    if (engine.stopFade !== mine) return;
    engine.stopFade = null;
    resumeAfterCancelledStop();
  });
}

// The music goes on; a try that came due during the fade-out runs now.
function resumeAfterCancelledStop() {
  if (!engine.tryHeld) return;
  engine.tryHeld = false;
  tryPlayCurrentCandidate();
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

export function install() {
  bindAudioEvents();
  // Stopping at once makes the relay drop its upstream connection straight away.
  window.addEventListener('pagehide', () => stopAudio());
  registerHooks({ togglePlayback });
}
