// Where each station can be heard and where its current track can be read, and the polling
// that keeps the player screen's track line, status line and cover current.
import { ORIGIN, ORIGIN_HTTP, SHOUTCAST } from 'orvane-config';
import { state } from './state.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { hostInvoke } from './host.js';
import { localProxyBase } from './relay.js';
import { loudnessModule } from './globals.js';
import { showListenerCount } from './status-line.js';
import { updateMediaSession } from './media-session.js';
import { syncMiniUi } from './mini-label.js';
import { noteTrack } from './recent-tracks.js';

export { ORIGIN, SHOUTCAST };

export const FETCH_LIMIT_MS = 3000;
export const POLL_PLAYING_MS = 5000;
export const POLL_IDLE_MS = 12000;
const TITLE_FIELDS = ['songtitle', 'title', 'song', 'track'];

// In the order playback tries them. The relay comes first: it delivers the stream without
// in-band metadata, which the system web view needs.
export function streamCandidates(station) {
  const m = station.mount;
  return [
    `${localProxyBase}/live/${m}`,
    `${ORIGIN}/stream.php?mount=${m}`,
    `${ORIGIN}/live/${m}`,
    `${SHOUTCAST}/${m}`,
  ];
}

// Built afresh for every fetch; the timestamp defeats caches between the station and us.
export function nowPlayingCandidates(station, t = Date.now()) {
  const query = `/nowplaying.php?sid=${station.id}&_=${t}`;
  return [`${ORIGIN}${query}`, `${ORIGIN_HTTP}${query}`, `${SHOUTCAST}/stats?sid=${station.id}&json=1`];
}

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// The parsed body, or null on an error status, a body that is not JSON, a network failure or
// the time limit.
export async function fetchJson(url, ms = FETCH_LIMIT_MS) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const timer = ctl ? setTimeout(() => ctl.abort(), ms) : null;
  try {
    const res = await fetch(url, { cache: 'no-store', mode: 'cors', signal: ctl ? ctl.signal : undefined });
    if (!res || !res.ok) return null;
    return await res.json();
  } catch (_) {
    return null;
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}

// The Unicode White_Space property, as the host cleans titles: the host's `songtitle` then comes
// through unchanged. (\s differs: it lacks U+0085 and takes U+FEFF.)
const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/;
const collapse = (text) => text.split(WHITE_SPACE).filter(Boolean).join(' ');

// The first track field present and not empty wins, even when it holds only blanks.
export function extractTitle(data) {
  if (!isRecord(data)) return '';
  for (const key of TITLE_FIELDS) {
    const v = data[key];
    if (v === undefined || v === null || v === '') continue;
    return collapse(String(v));
  }
  return '';
}

function withCleanTitle(data) {
  const title = extractTitle(data);
  if (!title) return null;
  data.songtitle = title;
  return data;
}

// The host's fetch is free of the web view's cross-origin and mixed-content rules, so it goes
// first; direct requests are the fallback (and the only way in a plain browser).
export async function fetchStats(station) {
  if (!station) return null;
  const viaHost = hostInvoke('fetch_nowplaying', { sid: station.id });
  if (viaHost) {
    try {
      const data = await viaHost;
      const titled = withCleanTitle(data);
      if (titled) return titled;
      if (isRecord(data)) return data;
    } catch (e) {
      console.warn('[ORVANE] invoke nowplaying failed', e);
    }
  }
  let fallback = null;
  for (const url of nowPlayingCandidates(station)) {
    const data = await fetchJson(url, FETCH_LIMIT_MS);
    if (!isRecord(data)) continue;
    const titled = withCleanTitle(data);
    if (titled) return titled;
    if (!fallback && (data.streamstatus != null || data.currentlisteners != null)) fallback = data;
  }
  return fallback;
}

function noteTrackChange() {
  const loud = loudnessModule();
  if (loud && typeof loud.noteTrackChange === 'function') loud.noteTrackChange();
}

export async function refreshNowPlaying() {
  try {
    const station = state.current;
    if (!station) return;
    const data = await fetchStats(station);
    // Slow answers may outlive the screen they were asked for.
    if (!data || state.current !== station) return;

    const title = extractTitle(data);
    const cover = String(hooks.coverUrlFromNowPlaying(data, station.id, ORIGIN) || '');
    if (title) {
      const track = byId('pTrack');
      const previous = track ? track.textContent.trim() : '';
      // Unchanged text is not written again: every write repaints the line.
      if (track && track.textContent !== title) track.textContent = title;
      if (title !== previous) noteTrackChange();
      noteTrack(station.id, title, cover);
      updateMediaSession(title, cover);
      hooks.applyPlayerCover(cover);
      if (state.isMini) syncMiniUi();
    }

    showListenerCount(data.currentlisteners == null ? 0 : Number(data.currentlisteners));
  } catch (_) {
    // Offline or a station server in trouble: the screen keeps what it shows.
  }
}

let pollTimer = null;

function soundIsOn() {
  const audio = byId('audio');
  return state.playingId !== null && state.playingId !== undefined && !!audio && !audio.paused;
}

// The cadence is chosen at each tick, so it follows sound starting and stopping.
function tick() {
  pollTimer = null;
  refreshNowPlaying();
  pollTimer = setTimeout(tick, soundIsOn() ? POLL_PLAYING_MS : POLL_IDLE_MS);
}

export function startPolling() {
  stopPolling();
  tick();
}

export function stopPolling() {
  if (pollTimer !== null) clearTimeout(pollTimer);
  pollTimer = null;
}
