// Keeping the window on a real display without trapping it on one, and dragging it natively.
//
// Never clamp while the user drags: only the system's own drag crosses displays, and clamping
// on every move pulled the window back the moment the pointer left the first display. After the
// drop the window is moved only when it lies wholly in the void, at least MARGIN away from every
// usable area, and then just enough to sit inside the nearest one.
import { state } from './state.js';
import { byId } from './dom.js';
import { currentHostWindow, hostInvoke, windowCall } from './host.js';
import { clampToAreas, hostPhysicalPosition, listWorkAreas, readWindowBox } from './window-geometry.js';

const MARGIN = 120;
const SETTLE_MS = 400;
const DRAG_POLL_MS = 80;
const DEFAULT_QUIET_MS = 1200;
// A press on one of these never starts a window drag.
export const DRAG_IGNORE = 'button, input, a, select, textarea, [data-no-drag]';

let keepOnScreenLock = false;
let keepOnScreenTimer = 0;
let nativeDrag = false;
let dragWatch = 0;
let dockQuietUntil = 0;

export const isNativeDragging = () => nativeDrag;

// The host's answer on the primary button: true, false, or null when it gives none.
export async function osLeftMouseDown() {
  const p = hostInvoke('left_mouse_down');
  if (!p) return null;
  try {
    const v = await p;
    return typeof v === 'boolean' ? v : null;
  } catch (_) {
    return null;
  }
}

// The window's own frame changes (mini mode) must not look like a user's move.
export function quietDock(ms) {
  dockQuietUntil = Date.now() + (ms === undefined ? DEFAULT_QUIET_MS : Number(ms) || 0);
}

export function cancelKeepOnScreen() {
  if (keepOnScreenTimer) clearTimeout(keepOnScreenTimer);
  keepOnScreenTimer = 0;
}

export async function keepWindowOnScreen(opts = {}) {
  if (Date.now() < dockQuietUntil || keepOnScreenLock || nativeDrag || state.miniBusy || state.volBusy) return;
  keepOnScreenLock = true;
  try {
    // Held: the user is still moving or resizing the window.
    if ((await osLeftMouseDown()) === true) return;
    const win = currentHostWindow();
    if (!win) return;
    // The strip is corrected only after the user has dragged it.
    if (state.isMini && !opts.fromDrop) return;
    if (typeof win.setPosition !== 'function') return;
    // Physical pixels: logical areas of displays of different density can leave gaps between
    // them. Only the position changes, and one request carries it.
    const box = await readWindowBox(win, { physical: true });
    const areas = await listWorkAreas(win, { physical: true });
    if (!areas.length) return;
    const p = clampToAreas(box.x, box.y, box.w, box.h, areas, MARGIN);
    if (Math.abs(p.x - box.x) < 1 && Math.abs(p.y - box.y) < 1) return;
    await windowCall(win, 'setPosition', hostPhysicalPosition(p.x, p.y));
  } catch (e) {
    console.warn('[ORVANE] keep on screen failed', e);
  } finally {
    keepOnScreenLock = false;
  }
}

// After the window stops moving; a drag ends with its own pass instead.
export function scheduleKeepOnScreen() {
  if (nativeDrag) return;
  cancelKeepOnScreen();
  keepOnScreenTimer = setTimeout(() => {
    keepOnScreenTimer = 0;
    keepWindowOnScreen();
  }, SETTLE_MS);
}

export function stopDragWatch() {
  if (dragWatch) clearInterval(dragWatch);
  dragWatch = 0;
}

export function beginNativeDrag() {
  nativeDrag = true;
  cancelKeepOnScreen();
  stopDragWatch();
  dragWatch = setInterval(finishNativeDragIfMouseUp, DRAG_POLL_MS);
}

// The button state is polled: the web view's pointer-up is lost when the pointer leaves it at
// the seam between displays. Only a definite "released" ends the drag.
export async function finishNativeDragIfMouseUp() {
  if (!nativeDrag) {
    stopDragWatch();
    return;
  }
  if ((await osLeftMouseDown()) !== false || !nativeDrag) return;
  stopDragWatch();
  nativeDrag = false;
  console.log('[ORVANE] window drag ended');
  await keepWindowOnScreen({ fromDrop: true });
}

function endFailedDrag(e) {
  console.warn('[ORVANE] window drag failed', e);
  nativeDrag = false;
  stopDragWatch();
}

export function bindWindowDrag(el) {
  if (!el) return;
  el.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const target = e.target;
    if (target && typeof target.closest === 'function' && target.closest(DRAG_IGNORE)) return;
    const win = currentHostWindow();
    if (!win || typeof win.startDragging !== 'function') return;
    if (typeof document.hasFocus === 'function' && !document.hasFocus()) windowCall(win, 'setFocus');
    beginNativeDrag();
    try {
      Promise.resolve(win.startDragging()).catch(endFailedDrag);
    } catch (err) {
      endFailedDrag(err);
    }
  });
}

export function install() {
  for (const id of ['titlebar', 'miniPlayer', 'miniVol']) bindWindowDrag(byId(id));
}
