// The preferences record: one JSON object in local storage, merged key by key over the
// defaults at load. No versions, no migrations.
import { readRecentTracks } from './recent-tracks-record.js';

export const PREFS_KEY = 'orvane:prefs';

const deepFreeze = (o) => {
  for (const v of Object.values(o)) if (v && typeof v === 'object') deepFreeze(v);
  return Object.freeze(o);
};

// Stored order is this order.
export const DEFAULT_PREFS = deepFreeze({
  volume: 100,
  fade: true,
  resumeStation: true,
  autoplay: false,
  startMini: false,
  alwaysOnTop: false,
  closeToTray: false,
  confirmQuit: true,
  miniTrack: false,
  miniDark: false,
  mediaKeys: true,
  osCover: true,
  lang: null,
  randomColors: true,
  paletteSeed: null,
  stationColors: {},
  autoUpdate: true,
  hotkeys: { toggle: 'CmdOrCtrl+Shift+Space', prev: '', next: '', mini: '' },
  lastStation: null,
  shareNoDownload: true,
  loudLab: 'flat',
  coverColors: false,
  notifyTrack: false,
  // Per station id, the tracks heard lately (recent-tracks.js); read back through its checks.
  recentTracks: {},
});

const KEYS = Object.keys(DEFAULT_PREFS);
export const SAVE_SOON_MS = 300;

// The live record. Filled by initPrefs() at boot; modules read and assign its keys directly.
export const prefs = {};

// The nested objects are copied too: the defaults are frozen, and a record that shared them
// would either change the defaults or throw on the first per-station colour.
function freshDefaults() {
  const out = {};
  for (const key of KEYS) out[key] = DEFAULT_PREFS[key];
  out.hotkeys = { ...DEFAULT_PREFS.hotkeys };
  out.stationColors = {};
  out.recentTracks = {};
  return out;
}

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function loadPrefs() {
  const out = freshDefaults();
  try {
    const raw = window.localStorage.getItem(PREFS_KEY);
    if (raw === null || raw === undefined) return out;
    const stored = JSON.parse(raw) || {};
    for (const key of KEYS) {
      if (key === 'loudLab') continue;
      const value = stored[key];
      if (value === undefined) continue;
      if (value === null) {
        if (key === 'lastStation') out.lastStation = null;
        continue;
      }
      if (key === 'recentTracks') {
        out.recentTracks = readRecentTracks(value);
        continue;
      }
      if (key === 'hotkeys') {
        // Slot by slot, so a stored object without a slot keeps that slot's default.
        if (isPlainObject(value)) {
          for (const [slot, accel] of Object.entries(value)) {
            if (slot !== '__proto__') out.hotkeys[slot] = accel;
          }
        }
        continue;
      }
      out[key] = value;
    }
  } catch (e) {
    console.warn('[ORVANE] prefs unreadable, using defaults', e);
  }
  out.loudLab = 'flat';
  return out;
}

export function initPrefs() {
  const loaded = loadPrefs();
  for (const key of Object.keys(prefs)) delete prefs[key];
  Object.assign(prefs, loaded);
  return prefs;
}

let soonTimer = null;

export function savePrefs() {
  if (soonTimer !== null) {
    clearTimeout(soonTimer);
    soonTimer = null;
  }
  const record = {};
  for (const key of KEYS) record[key] = prefs[key];
  try {
    window.localStorage.setItem(PREFS_KEY, JSON.stringify(record));
  } catch (_) {
    // Storage disabled or full: the settings hold for this run only.
  }
}

// Bursts (a slider drag, a wheel turn) make one write, 300 ms after the last call.
export function savePrefsSoon() {
  if (soonTimer !== null) clearTimeout(soonTimer);
  soonTimer = setTimeout(() => {
    soonTimer = null;
    savePrefs();
  }, SAVE_SOON_MS);
}
