// The player's one volume, a whole number 0..100 (its own level, never the system's). setVolume is
// the only way it changes: the preference, the output stage and every control showing it follow,
// and a sleep timer in its closing fade turns off.
// The rails, the wheel, the host's volume keys, the popover and the mini drawer all come here.
import { state } from './state.js';
import { prefs, savePrefs, savePrefsSoon } from './prefs.js';
import { byId } from './dom.js';
import { cancelFade, writeOutput, targetVolume } from './output-level.js';
import { syncLoudLabUi } from './loud-lab.js';
import { volumeTouched } from './sleep-timer.js';

export const VOLUME_STEP = 5;
export const RESTORE_DEFAULT = 80;
const BUTTON_IDS = ['winVolume', 'pVolume', 'miniVolume'];

// The last level above 0, for unmuting.
let lastAudibleVol = RESTORE_DEFAULT;

// The level as it is heard: a stored value that is not a whole number in range (text, out of
// range, not a number) reads the way the output stage reads it.
export function currentVolume() {
  return Math.floor(targetVolume() * 100 + 0.5);
}

// Rounded halves up; anything that is not a number counts as 0.
export function volumeFrom(value) {
  const n = typeof value === 'number' ? value : Number(value);
  if (Number.isNaN(n)) return 0;
  return Math.min(100, Math.max(0, Math.floor(n + 0.5)));
}

export function setVolume(value) {
  const v = volumeFrom(value);
  prefs.volume = v;
  if (v > 0) lastAudibleVol = v;
  // The user's level wins over a fade in progress (a Stop's fade-out then never stops).
  cancelFade();
  writeOutput(targetVolume());
  volumeTouched();
  savePrefsSoon();
  syncVolumeUi();
}

export function restoreVolume() {
  setVolume(lastAudibleVol > 0 ? lastAudibleVol : RESTORE_DEFAULT);
}

export function nudgeVolume(delta) {
  setVolume(currentVolume() + delta);
}

// Volume-up after a mute returns to the last audible level, not to 5.
export function onOsVolumeDelta(delta) {
  if (currentVolume() === 0 && delta > 0) restoreVolume();
  else nudgeVolume(delta);
  savePrefs();
}

export function onOsVolumeMute() {
  if (currentVolume() === 0) restoreVolume();
  else setVolume(0);
  savePrefs();
}

// The arrow keys of an open popover or drawer.
export function stepVolumeByKey(up) {
  nudgeVolume(up ? VOLUME_STEP : -VOLUME_STEP);
  savePrefs();
}

export function syncVolumeUi() {
  const v = currentVolume();
  for (const el of document.querySelectorAll('[data-vol-value]')) el.textContent = String(v);
  for (const el of document.querySelectorAll('[data-vol-fill]')) el.style.height = `${v}%`;
  for (const el of document.querySelectorAll('[data-vol-track]')) el.setAttribute('aria-valuenow', String(v));
  for (const id of BUTTON_IDS) {
    const btn = byId(id);
    if (btn) btn.classList.toggle('is-muted', v === 0);
  }
  syncLoudLabUi();
}

// Any wheel gesture that is not upward lowers the level, sideways ones included. A rail inside
// the drawer handles the turn first; the drawer, seeing it handled, leaves it.
export function onVolumeWheel(e) {
  if (e.defaultPrevented) return;
  e.preventDefault();
  nudgeVolume(e.deltaY < 0 ? VOLUME_STEP : -VOLUME_STEP);
}

// ---- rails --------------------------------------------------------------------------------

// Above the rail gives 100, below it 0. A rail of no height (not laid out) is ignored.
export function applyTrackPosition(track, clientY) {
  const r = track.getBoundingClientRect();
  if (!r || !(r.height > 0)) return;
  setVolume((1 - (clientY - r.top) / r.height) * 100);
}

// The preference is written once, when the drag ends.
export function endVolumeDrag() {
  if (!state.volDragging) return;
  state.volDragging = false;
  savePrefs();
}

export function bindVolTrack(track) {
  // The window's listeners catch a pointer that leaves the rail (and the web view) mid-drag.
  const onWindowMove = (e) => {
    if (state.volDragging) applyTrackPosition(track, e.clientY);
  };
  const onWindowEnd = () => {
    window.removeEventListener('pointermove', onWindowMove, true);
    window.removeEventListener('pointerup', onWindowEnd, true);
    window.removeEventListener('pointercancel', onWindowEnd, true);
    endVolumeDrag();
  };
  track.addEventListener('pointerdown', (e) => {
    e.preventDefault();
    e.stopPropagation();
    state.volDragging = true;
    try {
      if (typeof track.setPointerCapture === 'function') track.setPointerCapture(e.pointerId);
    } catch (_) {
      // without capture the window's listeners below still follow the pointer
    }
    applyTrackPosition(track, e.clientY);
    window.addEventListener('pointermove', onWindowMove, true);
    window.addEventListener('pointerup', onWindowEnd, true);
    window.addEventListener('pointercancel', onWindowEnd, true);
  });
  track.addEventListener('pointermove', (e) => {
    if (state.volDragging) applyTrackPosition(track, e.clientY);
  });
  track.addEventListener('pointerup', () => endVolumeDrag());
  track.addEventListener('pointercancel', () => endVolumeDrag());
  track.addEventListener('wheel', onVolumeWheel, { passive: false });
}

export function install() {
  const stored = currentVolume();
  lastAudibleVol = stored > 0 ? stored : RESTORE_DEFAULT;
  for (const track of document.querySelectorAll('[data-vol-track]')) bindVolTrack(track);
  syncVolumeUi();
}
