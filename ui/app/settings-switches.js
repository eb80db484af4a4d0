// The switch rows of the settings screen: a click stores the preference and applies it where
// it acts at once. Launch at login is the exception: the system keeps it, the host answers it.
import { prefs, savePrefs, DEFAULT_PREFS } from './prefs.js';
import { hostInvoke, currentHostWindow } from './host.js';
import { applyShortcuts, stopHotkeyCapture } from './hotkeys.js';
import { setRandomColors } from './colors.js';
import { setCoverColors } from './cover-colors.js';
import { applyPlayerCover } from './cover.js';
import { updateMediaSession } from './media-session.js';
import { applyMiniSkin } from './mini.js';
import { syncMiniUi } from './mini-label.js';

const AUTOSTART = 'autostart';

export async function applyAlwaysOnTop() {
  const win = currentHostWindow();
  if (!win || typeof win.setAlwaysOnTop !== 'function') return;
  try {
    await win.setAlwaysOnTop(!!prefs.alwaysOnTop);
  } catch (e) {
    console.warn('[ORVANE] setAlwaysOnTop failed', e);
  }
}

const autostartRow = () => document.querySelector('#settings [data-pref="autostart"]');

function mark(row, on) {
  row.setAttribute('aria-checked', on ? 'true' : 'false');
}

// The row shows what the system reports; a failed question leaves it as it was.
export async function refreshAutostartRow() {
  const row = autostartRow();
  if (!row) return;
  const pending = hostInvoke('get_autostart');
  if (!pending) return;
  try {
    mark(row, !!(await pending));
  } catch (_) {
    // unchanged
  }
}

// Shown at once; the host's answer, or the system's state after a failure, has the last word.
// Without a host only the display flips.
async function switchAutostart(row, on) {
  mark(row, on);
  const pending = hostInvoke('set_autostart', { enabled: on });
  if (!pending) return;
  try {
    mark(row, !!(await pending));
  } catch (e) {
    console.warn('[ORVANE] set_autostart failed', e);
    await refreshAutostartRow();
  }
}

// What a switch does besides being stored. The others (fade, resumeStation, autoplay,
// startMini, closeToTray, confirmQuit, autoUpdate, notifyTrack) act where they are read.
const EFFECTS = {
  randomColors: (on) => setRandomColors(on),
  alwaysOnTop: () => applyAlwaysOnTop(),
  miniDark: () => applyMiniSkin(),
  miniTrack: () => syncMiniUi(),
  mediaKeys: () => applyShortcuts(),
  osCover: () => {
    updateMediaSession();
    applyPlayerCover();
  },
  coverColors: (on) => setCoverColors(on),
};

// Only switches of boolean preferences: a row naming anything else stores nothing.
const isSwitchPref = (key) =>
  Object.prototype.hasOwnProperty.call(DEFAULT_PREFS, key) && typeof DEFAULT_PREFS[key] === 'boolean';

export function togglePref(row) {
  const key = row && row.dataset ? row.dataset.pref : '';
  if (!key) return;
  stopHotkeyCapture();
  const on = row.getAttribute('aria-checked') !== 'true';
  if (key === AUTOSTART) {
    switchAutostart(row, on);
    return;
  }
  if (!isSwitchPref(key)) return;
  prefs[key] = on;
  mark(row, on);
  savePrefs();
  const effect = EFFECTS[key];
  if (!effect) return;
  try {
    Promise.resolve(effect(on)).catch((e) => console.error('[ORVANE] switch failed', key, e));
  } catch (e) {
    console.error('[ORVANE] switch failed', key, e);
  }
}
