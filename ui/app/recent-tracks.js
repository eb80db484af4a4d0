// What each station has played lately: per station id, its last distinct tracks, newest first,
// each { at, text, cover } (the time the track first showed, ms since the epoch; the track line
// as shown; its cover address or ''). Kept in the preferences record under `recentTracks`, so it
// survives a restart, and never sent anywhere.
import { prefs, savePrefs } from './prefs.js';
import { STATIONS } from './stations.js';
import { RECENT_LIMIT, TEXT_LIMIT, isPlainObject, readEntry } from './recent-tracks-record.js';

export { RECENT_LIMIT };

const listeners = new Set();
const KNOWN_IDS = new Set(STATIONS.map((s) => String(s.id)));

function record() {
  if (!isPlainObject(prefs.recentTracks)) prefs.recentTracks = {};
  return prefs.recentTracks;
}

function changed(sid) {
  savePrefs();
  for (const fn of listeners) {
    try {
      fn(sid);
    } catch (e) {
      console.error('[ORVANE] recent tracks listener failed', e);
    }
  }
}

export function recentTracks(sid) {
  const list = record()[String(sid)];
  return Array.isArray(list) ? list : [];
}

// The station's newest entry stays as it is while its track goes on showing; a track heard
// again later moves to the top with its new time.
export function noteTrack(sid, text, cover = '', at = Date.now()) {
  const key = String(sid);
  if (!KNOWN_IDS.has(key)) return false;
  const line = String(text === undefined || text === null ? '' : text)
    .trim()
    .slice(0, TEXT_LIMIT);
  if (!line || line === '…') return false;
  const list = recentTracks(key);
  if (list.length && list[0].text === line) return false;
  const entry = readEntry({ at, text: line, cover: String(cover || '') });
  if (!entry) return false;
  record()[key] = [entry, ...list.filter((e) => e.text !== line)].slice(0, RECENT_LIMIT);
  changed(key);
  return true;
}

export function clearRecentTracks(sid) {
  const key = String(sid);
  const rec = record();
  if (!rec[key]) return;
  delete rec[key];
  changed(key);
}

// fn(sid) after every change; returns the way to stop listening.
export function onRecentTracksChange(fn) {
  listeners.add(fn);
  return () => listeners.delete(fn);
}
