// Giving the window a new frame. On Mac-like hosts one host command sets origin and size in one
// step (separate requests there keep the old origin after a resize). Elsewhere the size goes
// first and the position after it, never both in one request, and the position is set again
// until the system keeps it.
import { hostInvoke, windowCall } from './host.js';
import { isMacLike } from './platform.js';
import { onNextFrame, pageHidden } from './dom.js';
import { hostLogicalPosition, hostLogicalSize } from './window-geometry.js';

export const FULL_MIN_W = 360;
export const FULL_MIN_H = 600;
const NO_LIMIT = 100000;
const MIN_ANIM_MS = 120;
const DEFAULT_ANIM_MS = 280;

const whole = (v) => Math.round(Number(v));

export const easeOutCubic = (t) => 1 - (1 - t) ** 3;

// The strip cannot be resized: its size is both limits.
export const miniLockOpts = (box) => ({ minW: box.w, minH: box.h, maxW: box.w, maxH: box.h });
export const fullLimitOpts = () => ({ minW: FULL_MIN_W, minH: FULL_MIN_H, maxW: NO_LIMIT, maxH: NO_LIMIT });

const frame = () => new Promise((resolve) => onNextFrame(resolve));

// Two display frames: the first may already be on its way when this is asked.
export async function nextPaint() {
  await frame();
  await frame();
}

// opts: minW with minH and maxW with maxH (Mac-like hosts), size: false or position: false
// (other hosts) to leave one of them alone. A refused frame rejects on Mac-like hosts; elsewhere
// refusals are ignored.
export async function applyWindowBox(win, box, opts = {}) {
  if (!win || !box) return;
  if (isMacLike()) {
    const args = { x: whole(box.x), y: whole(box.y), w: whole(box.w), h: whole(box.h) };
    if (opts.minW !== undefined && opts.minH !== undefined) {
      args.minW = whole(opts.minW);
      args.minH = whole(opts.minH);
    }
    if (opts.maxW !== undefined && opts.maxH !== undefined) {
      args.maxW = whole(opts.maxW);
      args.maxH = whole(opts.maxH);
    }
    await hostInvoke('set_outer_frame', args);
    return;
  }
  if (opts.size !== false) await windowCall(win, 'setSize', hostLogicalSize(whole(box.w), whole(box.h)));
  if (opts.position !== false) {
    await windowCall(win, 'setPosition', hostLogicalPosition(whole(box.x), whole(box.y)));
  }
}

// One size change, then the position until the system keeps it: a later size request would
// bring back the old origin.
export async function pinWindowBox(win, box) {
  await applyWindowBox(win, box);
  if (isMacLike()) return;
  await nextPaint();
  await applyWindowBox(win, box, { size: false });
  await nextPaint();
  await applyWindowBox(win, box, { size: false });
}

export async function animateWindowBox(win, from, to, ms) {
  if (isMacLike()) {
    await pinWindowBox(win, to);
    return;
  }
  const duration = Math.max(MIN_ANIM_MS, ms === undefined || ms === null ? DEFAULT_ANIM_MS : Number(ms) || 0);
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
    await applyWindowBox(win, { x: at('x'), y: at('y'), w: at('w'), h: at('h') });
  }
  await pinWindowBox(win, to);
}

// Size limits on hosts that are not Mac-like; a null maximum lifts the limit. Refusals are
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

