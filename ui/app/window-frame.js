// What the mini strip and its volume drawer need of the window's frame: the host window and the
// geometry operations, or null when either is missing (then only the document's look changes).
import { currentHostWindow, windowCall } from './host.js';
import { windowGeometryModule } from './globals.js';

export const FULL_MIN_W = 360;
export const FULL_MIN_H = 600;
const NO_LIMIT = 100000;

export function frameHost() {
  const win = currentHostWindow();
  const geo = windowGeometryModule();
  return win && geo ? { win, geo } : null;
}

// Minimum and maximum both the box's size: the strip cannot be resized.
export function miniLockOpts(box) {
  return { minW: box.w, minH: box.h, maxW: box.w, maxH: box.h };
}

export function fullLimitOpts() {
  return { minW: FULL_MIN_W, minH: FULL_MIN_H, maxW: NO_LIMIT, maxH: NO_LIMIT };
}

const logicalSize = (w, h) => ({ type: 'Logical', width: Math.round(w), height: Math.round(h) });

// Size limits on hosts that are not Mac-like; a null maximum lifts the limit. Refusals are
// logged by windowCall and otherwise ignored: the frame change itself reports failure.
export function setMinSize(win, w, h) {
  return windowCall(win, 'setMinSize', logicalSize(w, h));
}

export function setMaxSize(win, w, h) {
  return windowCall(win, 'setMaxSize', w === null ? null : logicalSize(w, h));
}

export function setResizable(win, on) {
  return windowCall(win, 'setResizable', on);
}

