// Giving the window a new frame. A host that can (host_capabilities' frameInOneCall) sets origin
// and size in one request, set_outer_frame. Elsewhere the size goes first and the position after
// it, never both in one request, and the position is set again until the system keeps it.
import { hostInvoke, windowCall } from './host.js';
import { canSetFrameInOneCall } from './host-capabilities.js';
import { onNextFrame, pageHidden } from './dom.js';
import { hostLogicalPosition, hostLogicalSize } from './window-geometry.js';

export const FULL_MIN_W = 360;
export const FULL_MIN_H = 600;
const MIN_ANIM_MS = 120;
const DEFAULT_ANIM_MS = 280;

const whole = (v) => Math.round(Number(v));

export const easeOutCubic = (t) => 1 - (1 - t) ** 3;

const frame = () => new Promise((resolve) => onNextFrame(resolve));

// Two display frames: the first may already be on its way when this is asked.
export async function nextPaint() {
  await frame();
  await frame();
}

// set_outer_frame counts from the primary display's top-left corner; the document's boxes count
// from the origin of all displays. The corner in logical units, 0, 0 when the host names none.
export async function primaryCorner(win) {
  let m = null;
  try {
    m = win && typeof win.primaryMonitor === 'function' ? await win.primaryMonitor() : null;
  } catch (_) {
    m = null;
  }
  const p = m && m.position;
  if (!p) return { x: 0, y: 0 };
  const scale = Number(m.scaleFactor) > 0 ? Number(m.scaleFactor) : 1;
  return { x: Number(p.x) / scale || 0, y: Number(p.y) / scale || 0 };
}

// A host that sets the frame in one call gets the whole box in one request (opts.corner: the
// primary display's corner when the caller has read it already), and a refusal rejects; the
// size limits stay as they are. Elsewhere the size goes first and the position after it
// (size: false or position: false leaves one of them alone), and refusals are ignored.
export async function applyWindowBox(win, box, opts = {}) {
  if (!win || !box) return;
  if (canSetFrameInOneCall()) {
    const corner = opts.corner || (await primaryCorner(win));
    await hostInvoke('set_outer_frame', {
      x: whole(box.x - corner.x),
      y: whole(box.y - corner.y),
      w: whole(box.w),
      h: whole(box.h),
    });
    return;
  }
  if (opts.size !== false) await windowCall(win, 'setSize', hostLogicalSize(whole(box.w), whole(box.h)));
  if (opts.position !== false) {
    await windowCall(win, 'setPosition', hostLogicalPosition(whole(box.x), whole(box.y)));
  }
}

// Separate requests: one size change, then the position until the system keeps it (a later
// size request would bring back the old origin). One request needs no second one.
export async function pinWindowBox(win, box, opts = {}) {
  await applyWindowBox(win, box, opts);
  if (canSetFrameInOneCall()) return;
  await nextPaint();
  await applyWindowBox(win, box, { size: false });
  await nextPaint();
  await applyWindowBox(win, box, { size: false });
}

// Every display frame one step on the ease-out curve, each step one frame change.
export async function animateWindowBox(win, from, to, ms) {
  const duration = Math.max(MIN_ANIM_MS, ms === undefined || ms === null ? DEFAULT_ANIM_MS : Number(ms) || 0);
  // Read once: the primary display does not move while the window does.
  const step = canSetFrameInOneCall() ? { corner: await primaryCorner(win) } : {};
  const now = () => (window.performance ? window.performance.now() : Date.now());
  const start = now();
  for (;;) {
    await frame();
    // Nobody sees the steps of a hidden window: it takes its end frame at once.
    if (pageHidden()) break;
    const t = Math.min(1, (now() - start) / duration);
    if (t >= 1) break;
    const e = easeOutCubic(t);
    const at = (k) => from[k] + (to[k] - from[k]) * e;
    await applyWindowBox(win, { x: at('x'), y: at('y'), w: at('w'), h: at('h') }, step);
  }
  await pinWindowBox(win, to, step);
}

// Size limits by themselves; a null maximum lifts the limit. Refusals are
// logged by windowCall and otherwise ignored: the frame change itself reports failure.
export function setMinSize(win, w, h) {
  return windowCall(win, 'setMinSize', hostLogicalSize(whole(w), whole(h)));
}

export function setMaxSize(win, w, h) {
  return windowCall(win, 'setMaxSize', w === null ? null : hostLogicalSize(whole(w), whole(h)));
}

export function setResizable(win, on) {
  return windowCall(win, 'setResizable', on);
}

