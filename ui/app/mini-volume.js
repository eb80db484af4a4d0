// The mini strip's volume drawer: the window itself grows by the drawer's height below the
// strip, and shrinks back when it closes. Transitions never overlap (volBusy), which also holds
// off the keep-on-screen pass while the height changes.
import { state } from './state.js';
import { byId, onNextFrame } from './dom.js';
import { currentHostWindow } from './host.js';
import { readWindowBox, clampBox } from './window-geometry.js';
import { animateWindowBox, setMinSize, setMaxSize } from './window-frame.js';
import { currentVolume, restoreVolume, syncVolumeUi, onVolumeWheel } from './volume.js';

export const MINI_H = 56;
export const MINI_VOL_H = 132;
export const MINI_VOL_TOTAL_H = MINI_H + MINI_VOL_H;
export const MINI_VOL_ANIM_MS = 190;
export const STRIP_MIN_W = 280;
export const STRIP_MAX_W = 640;

let volOpen = false;
// Pixels the window moved up to make room for the drawer, undone on close.
let volLift = 0;

export const isMiniVolumeOpen = () => volOpen;

// Same x and width, the new height at y. The window manager snaps a size outside the limits, so
// the limits are widened to cover both heights first and narrowed after.
export async function resizeMiniWindow(win, box, targetH, y) {
  if (!win || !box) return;
  const next = { ...box, y, h: targetH };
  await setMinSize(win, STRIP_MIN_W, Math.min(box.h, targetH));
  await setMaxSize(win, STRIP_MAX_W, Math.max(box.h, targetH));
  await animateWindowBox(win, box, next, MINI_VOL_ANIM_MS);
  await setMinSize(win, STRIP_MIN_W, targetH);
  await setMaxSize(win, STRIP_MAX_W, targetH);
}

function setOpenMarks(open) {
  document.body.classList.toggle('is-vol', open);
  const drawer = byId('miniVol');
  if (drawer) drawer.setAttribute('aria-hidden', open ? 'false' : 'true');
  const btn = byId('miniVolume');
  if (btn) btn.setAttribute('aria-expanded', open ? 'true' : 'false');
}

export async function openMiniVolume() {
  if (!state.isMini || volOpen || state.volBusy || state.miniBusy) return;
  state.volBusy = true;
  volOpen = true;
  setOpenMarks(true);
  syncVolumeUi();
  const drawer = byId('miniVol');
  onNextFrame(() => {
    if (volOpen && drawer) drawer.classList.add('is-ready');
  });
  const win = currentHostWindow();
  try {
    if (win) {
      const box = await readWindowBox(win);
      // Moved only when the taller box would touch no work area at all.
      const placed = await clampBox(win, { ...box, h: MINI_VOL_TOTAL_H });
      volLift = box.y - placed.y;
      await resizeMiniWindow(win, box, MINI_VOL_TOTAL_H, placed.y);
    }
  } catch (e) {
    console.warn('[ORVANE] openMiniVolume failed', e);
  } finally {
    state.volBusy = false;
  }
  const track = byId('miniVolTrack');
  if (track && typeof track.focus === 'function') track.focus({ preventScroll: true });
}

export async function closeMiniVolume() {
  if (!volOpen || state.volBusy) return;
  state.volBusy = true;
  state.volDragging = false;
  const drawer = byId('miniVol');
  if (drawer) drawer.classList.remove('is-ready');
  const win = currentHostWindow();
  try {
    if (win) {
      const box = await readWindowBox(win);
      await resizeMiniWindow(win, box, MINI_H, box.y + volLift);
    }
  } catch (e) {
    console.warn('[ORVANE] closeMiniVolume failed', e);
  }
  volOpen = false;
  volLift = 0;
  state.volBusy = false;
  setOpenMarks(false);
}

// A click on a muted button restores the level and never closes the drawer.
function onDrawerButton(e) {
  e.stopPropagation();
  if (currentVolume() === 0) {
    restoreVolume();
    if (!volOpen) openMiniVolume();
    return;
  }
  if (volOpen) closeMiniVolume();
  else openMiniVolume();
}

export function install() {
  const btn = byId('miniVolume');
  if (btn) {
    btn.addEventListener('click', onDrawerButton);
    btn.addEventListener('wheel', onVolumeWheel, { passive: false });
  }
  const drawer = byId('miniVol');
  if (drawer) drawer.addEventListener('wheel', onVolumeWheel, { passive: false });
  // Switching to another program closes the drawer, but not in the middle of a drag on its rail.
  window.addEventListener('blur', () => {
    if (volOpen && !state.volDragging) closeMiniVolume();
  });
}
