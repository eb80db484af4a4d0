// Mini mode: the window collapses into a strip docked inside the top-right corner of its
// display's work area, and grows back to the box it had. Transitions and station steps never
// overlap (miniBusy); a frame change that fails is logged and the mode still changes, so the
// interface never sticks between the two.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId, onNextFrame } from './dom.js';
import { STATIONS } from './stations.js';
import { openPlayer } from './player.js';
import { syncMiniPlayButton, syncPlayButton } from './play-buttons.js';
import { screenStation, setScreenTheme, colorFor } from './colors.js';
import { applyPlayerTheme, playerThemeFor } from './cover-colors.js';
import { startStream, togglePlayback } from './playback.js';
import { closeVolPopover } from './volume-popover.js';
import { closeRecent } from './recent-sheet.js';
import { addKeyLayer } from './keyboard.js';
import { stepVolumeByKey } from './volume.js';
import { isMiniVolumeOpen, closeMiniVolume, MINI_H, STRIP_MIN_W, STRIP_MAX_W } from './mini-volume.js';
import { currentHostWindow } from './host.js';
import { screenClampModule } from './globals.js';
import { readWindowBox, workAreaForWindow, clampBox } from './window-geometry.js';
import {
  FULL_MIN_W,
  FULL_MIN_H,
  applyWindowBox,
  animateWindowBox,
  setMinSize,
  setMaxSize,
  setResizable,
} from './window-frame.js';
import { quietDock, cancelKeepOnScreen } from './window-placement.js';
import {
  stationForMini,
  syncMiniUi,
  refreshMiniLabel,
  revealMiniStation,
  cancelMiniReveal,
} from './mini-label.js';

export const FULL_W = 390;
export const FULL_H = 700;
export const MINI_W = 434;
export const MINI_MAX_W = 480;
export const MINI_ANIM_MS = 280;
export const MINI_DOCK_PAD = 8;
// Keeps the keep-on-screen pass from reacting to the transition's own frame changes.
export const MINI_QUIET_MS = 1500;

// The full window's logical box, taken when mini mode starts; null outside it.
let savedWindow = null;

export function miniStripWidth(windowW) {
  return Math.max(MINI_W, Math.min(windowW, MINI_MAX_W));
}

function showStrip({ readyNow = false } = {}) {
  document.body.classList.add('is-mini');
  const strip = byId('miniPlayer');
  if (!strip) return;
  strip.setAttribute('aria-hidden', 'false');
  if (readyNow) strip.classList.add('is-ready');
  else onNextFrame(() => state.isMini && strip.classList.add('is-ready'));
}

// Docked in the work area's top-right corner; the dock also narrows a strip wider than a small
// work area, so the window never ends off screen. Without a work area (or without the geometry
// script) it stays where it is.
async function miniDockTarget(win, box, w) {
  const area = await workAreaForWindow(win, box);
  const clamp = screenClampModule();
  if (area && clamp && typeof clamp.topRightDock === 'function') {
    const d = clamp.topRightDock(area, w, MINI_H, MINI_DOCK_PAD);
    return { x: d.x, y: d.y, w: d.w, h: d.h };
  }
  const placed = await clampBox(win, { ...box, w, h: MINI_H });
  return { x: placed.x, y: placed.y, w, h: MINI_H };
}

async function dockWindow(win) {
  cancelKeepOnScreen();
  quietDock(MINI_QUIET_MS);
  const box = await readWindowBox(win);
  savedWindow = { w: box.w, h: box.h, x: box.x, y: box.y };
  const target = await miniDockTarget(win, box, miniStripWidth(box.w));
  await setResizable(win, false);
  await setMinSize(win, STRIP_MIN_W, MINI_H);
  showStrip();
  state.isMini = true;
  await animateWindowBox(win, box, target, MINI_ANIM_MS);
  await setMaxSize(win, STRIP_MAX_W, MINI_H);
  await applyWindowBox(win, target, { size: false });
}

export async function enterMiniMode() {
  if (state.isMini || state.miniBusy) return;
  closeVolPopover();
  // The strip has no room for the settings screen, nor for the recently played sheet.
  closeRecent();
  await hooks.closeSettings();
  if (state.isMini || state.miniBusy) return;
  state.miniBusy = true;
  document.body.classList.add('is-mini-animating');
  try {
    if (!state.current) await openPlayer(stationForMini(), { skipAnim: true });
    syncMiniUi(stationForMini());
    const win = currentHostWindow();
    if (win) await dockWindow(win);
    else {
      showStrip();
      state.isMini = true;
    }
  } catch (e) {
    console.warn('[ORVANE] enterMiniMode failed', e);
    showStrip({ readyNow: true });
    state.isMini = true;
  } finally {
    document.body.classList.remove('is-mini-animating');
    state.miniBusy = false;
  }
  // Measured now that the strip is visible.
  if (state.isMini) refreshMiniLabel();
}

// The box the window had, or the default size at the strip's place; moved only when it would
// touch no work area at all (the strip may have been dragged to another display).
async function restoreWindow(win) {
  quietDock(MINI_QUIET_MS);
  const box = await readWindowBox(win);
  const want = savedWindow ? { ...savedWindow } : { w: FULL_W, h: FULL_H, x: box.x, y: box.y };
  if (!(want.w >= FULL_MIN_W)) want.w = FULL_W;
  if (!(want.h >= FULL_MIN_H)) want.h = FULL_H;
  const placed = await clampBox(win, want);
  const target = { ...want, x: placed.x, y: placed.y };
  await setMaxSize(win, null);
  await setMinSize(win, FULL_MIN_W, FULL_MIN_H);
  await animateWindowBox(win, box, target, MINI_ANIM_MS);
  await setResizable(win, true);
  await applyWindowBox(win, target, { size: false });
}

export async function exitMiniMode() {
  // A drawer still opening or closing changes the height; leaving then would fight it.
  if (!state.isMini || state.miniBusy || state.volBusy) return;
  cancelMiniReveal();
  if (isMiniVolumeOpen()) await closeMiniVolume();
  if (!state.isMini || state.miniBusy) return;
  state.miniBusy = true;
  document.body.classList.add('is-mini-animating');
  const strip = byId('miniPlayer');
  if (strip) strip.classList.remove('is-ready');
  const win = currentHostWindow();
  try {
    if (win) await restoreWindow(win);
  } catch (e) {
    console.warn('[ORVANE] exitMiniMode failed', e);
  }
  document.body.classList.remove('is-mini');
  if (strip) strip.setAttribute('aria-hidden', 'true');
  state.isMini = false;
  savedWindow = null;
  document.body.classList.remove('is-mini-animating');
  state.miniBusy = false;
  // The native background leaves the dark strip's colour.
  if (state.current) applyPlayerTheme();
}

// Also the host's station-prev and station-next, in both modes. A stopped player stays stopped.
export async function switchMiniStation(delta) {
  if (state.miniBusy) return;
  const from = stationForMini();
  const n = STATIONS.length;
  const at = STATIONS.findIndex((s) => s.id === from.id);
  const next = STATIONS[(((at + delta) % n) + n) % n];
  const wasPlaying = state.playingId !== null && state.playingId !== undefined;
  setScreenTheme(colorFor(next));
  syncMiniPlayButton(wasPlaying);
  revealMiniStation(next);
  await openPlayer(next, { skipAnim: true });
  // Not when another opening held the player screen: the stream would not be the open station's.
  if (wasPlaying && state.current && state.current.id === next.id) {
    startStream(next);
    syncPlayButton();
  }
}

export function applyMiniSkin() {
  const dark = !!prefs.miniDark;
  for (const id of ['miniPlayer', 'miniVol']) {
    const el = byId(id);
    if (el) el.classList.toggle('is-dark', dark);
  }
  document.body.classList.toggle('is-mini-dark', dark);
  const top = screenStation();
  if (top) setScreenTheme(playerThemeFor(top));
}

function onClick(id, fn) {
  const el = byId(id);
  if (!el) return;
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    fn();
  });
}

// The quit and update dialogs own the strip while they show.
function onMiniKey(e) {
  if (isMiniVolumeOpen() && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) {
    stepVolumeByKey(e.key === 'ArrowUp');
    return true;
  }
  if (e.key === 'Escape') {
    if (isMiniVolumeOpen()) closeMiniVolume();
    else exitMiniMode();
    return true;
  }
  if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') {
    switchMiniStation(e.key === 'ArrowLeft' ? -1 : 1);
    return true;
  }
  return false;
}

export function install() {
  onClick('miniPrev', () => switchMiniStation(-1));
  onClick('miniNext', () => switchMiniStation(1));
  onClick('miniPlay', () => {
    togglePlayback();
    syncMiniPlayButton();
  });
  onClick('miniExpand', () => exitMiniMode());
  addKeyLayer({
    layer: 4,
    name: 'mini mode',
    active: (ctx) => state.isMini && !ctx.dialogOpen,
    onKey: onMiniKey,
  });
  registerHooks({ exitMiniMode });
}
