// The window's frame and the usable areas of the displays, read from the host window. Boxes are
// { x, y, w, h, scale } and areas { x, y, w, h }: physical pixels as the host reports them, or
// logical units (physical divided by the scale factor).
import { screenClampModule } from './globals.js';

// Values in the form the host's window operations take. The bridge offers no constructors, so
// these are the plain objects it reads.
export const hostLogicalSize = (width, height) => ({ type: 'Logical', width, height });
export const hostLogicalPosition = (x, y) => ({ type: 'Logical', x, y });
export const hostPhysicalPosition = (x, y) => ({ type: 'Physical', x, y });

// One window query; null when the window lacks it or it fails.
async function ask(win, method) {
  if (!win || typeof win[method] !== 'function') return null;
  try {
    const v = await win[method]();
    return v === undefined ? null : v;
  } catch (_) {
    return null;
  }
}

export async function readWindowBox(win, opts = {}) {
  let scale = typeof win.scaleFactor === 'function' ? Number(await win.scaleFactor()) : 1;
  if (!(scale > 0)) scale = 1;
  const size = await win.outerSize();
  const pos = await win.outerPosition();
  const d = opts.physical ? 1 : scale;
  return {
    w: Number(size.width) / d,
    h: Number(size.height) / d,
    x: Number(pos.x) / d,
    y: Number(pos.y) / d,
    scale,
  };
}

export function monitorToArea(m, physical) {
  const clamp = screenClampModule();
  return clamp && typeof clamp.monitorWorkArea === 'function' ? clamp.monitorWorkArea(m, physical) : null;
}

const sameArea = (a, b) =>
  Math.abs(a.x - b.x) < 1 && Math.abs(a.y - b.y) < 1 && Math.abs(a.w - b.w) < 1 && Math.abs(a.h - b.h) < 1;

// Adds the areas of `extra` that `into` does not hold yet (a display reported both in the list
// and as the current one counts once).
export function mergeAreas(into, extra) {
  for (const a of extra || []) {
    if (a && !into.some((b) => sameArea(a, b))) into.push(a);
  }
  return into;
}

function screenArea() {
  const s = window.screen;
  if (!s || !s.availWidth) return [];
  return [{ x: s.availLeft || 0, y: s.availTop || 0, w: s.availWidth, h: s.availHeight }];
}

export async function listWorkAreas(win, opts = {}) {
  const physical = !!opts.physical;
  const [all, current, primary] = await Promise.all([
    ask(win, 'availableMonitors'),
    ask(win, 'currentMonitor'),
    ask(win, 'primaryMonitor'),
  ]);
  const areasOf = (list) => list.map((m) => monitorToArea(m, physical)).filter(Boolean);
  const areas = [];
  mergeAreas(areas, areasOf(Array.isArray(all) ? all : []));
  mergeAreas(areas, areasOf(current ? [current] : []));
  mergeAreas(areas, areasOf(primary ? [primary] : []));
  return areas.length ? areas : screenArea();
}

// The module's clamp; without the module the position is only rounded.
export function clampToAreas(x, y, w, h, areas, pad) {
  const clamp = screenClampModule();
  if (clamp && typeof clamp.clampToAreas === 'function') return clamp.clampToAreas(x, y, w, h, areas, pad);
  return { x: Math.round(x), y: Math.round(y) };
}

// The logical box moved only if it touches no work area at all.
export async function clampBox(win, box) {
  const areas = await listWorkAreas(win, { physical: false });
  const p = clampToAreas(box.x, box.y, box.w, box.h, areas, 0);
  return { ...box, x: p.x, y: p.y };
}

// The logical work area of the display the window is on, or null.
export async function workAreaForWindow(win, box) {
  const current = monitorToArea(await ask(win, 'currentMonitor'), false);
  if (current) return current;
  const areas = await listWorkAreas(win, { physical: false });
  const clamp = screenClampModule();
  const found =
    box && clamp && typeof clamp.areaForWindow === 'function'
      ? clamp.areaForWindow(box.x, box.y, box.w, box.h, areas)
      : null;
  return found || areas[0] || null;
}
