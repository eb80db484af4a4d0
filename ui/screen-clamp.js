// Window geometry against the usable areas of the displays. A classic script: it publishes the
// one global ORVN_SCREEN_CLAMP (and module.exports for Node). Every function is pure.
//
// Areas are { x, y, w, h }, physical pixels or logical units (physical divided by the display's
// scale factor); a box is its top-left corner x, y and its size w, h in the same units.
(function publish(root) {
  'use strict';

  const MIN_AREA_SIDE = 32;

  const finite = (v) => typeof v === 'number' && Number.isFinite(v);
  // Halves go up, as everywhere in the document's geometry.
  const round = (v) => Math.round(v);
  const usableAreas = (areas) =>
    Array.isArray(areas)
      ? areas.filter((a) => a && finite(a.x) && finite(a.y) && finite(a.w) && finite(a.h))
      : [];

  function areaOf(wa) {
    if (!wa || typeof wa !== 'object') return null;
    if (wa.position || wa.size) {
      if (!wa.size) return null;
      const p = wa.position || {};
      return { x: p.x ?? 0, y: p.y ?? 0, w: wa.size.width, h: wa.size.height };
    }
    if (wa.width === undefined && wa.height === undefined) return null;
    return { x: wa.x ?? 0, y: wa.y ?? 0, w: wa.width, h: wa.height };
  }

  // A monitor record as the host reports it (physical pixels): scaleFactor, position, size and
  // workArea, the work area as { position, size } or { x, y, width, height }. Without a work
  // area the whole display counts.
  function monitorWorkArea(m, physical) {
    if (!m || typeof m !== 'object') return null;
    const scale = Number(m.scaleFactor) || 1;
    let raw = areaOf(m.workArea);
    if (!raw && m.size) {
      const p = m.position || {};
      raw = { x: p.x ?? 0, y: p.y ?? 0, w: m.size.width, h: m.size.height };
    }
    if (!raw) return null;
    const a = { x: Number(raw.x), y: Number(raw.y), w: Number(raw.w), h: Number(raw.h) };
    if (![a.x, a.y, a.w, a.h].every(Number.isFinite)) return null;
    if (a.w < MIN_AREA_SIDE || a.h < MIN_AREA_SIDE) return null;
    if (physical) return a;
    // Each display by its own factor: displays of different density may leave gaps between
    // them in logical units.
    const d = scale > 0 ? scale : 1;
    return { x: a.x / d, y: a.y / d, w: a.w / d, h: a.h / d };
  }

  function areaIntersects(a, x, y, w, h, pad) {
    const p = pad || 0;
    return x < a.x + a.w + p && x + w > a.x - p && y < a.y + a.h + p && y + h > a.y - p;
  }

  // The area holding the box's centre, else the one nearest to it; ties go to the earlier area.
  function areaForWindow(x, y, w, h, areas) {
    const list = usableAreas(areas);
    if (!list.length) return null;
    const cx = x + w / 2;
    const cy = y + h / 2;
    const holding = list.find((a) => cx >= a.x && cx <= a.x + a.w && cy >= a.y && cy <= a.y + a.h);
    if (holding) return holding;
    let best = list[0];
    let bestDistance = Infinity;
    for (const a of list) {
      const dx = Math.max(a.x - cx, 0, cx - (a.x + a.w));
      const dy = Math.max(a.y - cy, 0, cy - (a.y + a.h));
      const d = dx * dx + dy * dy;
      if (d < bestDistance) {
        best = a;
        bestDistance = d;
      }
    }
    return best;
  }

  // Wholly inside the nearest area; a box larger than the area keeps to its left or top edge.
  function snapToNearestMonitor(x, y, w, h, areas) {
    const a = areaForWindow(x, y, w, h, areas);
    if (!a) return { x: round(x), y: round(y) };
    // A box with no usable corner or size is put at the area's corner rather than lost.
    const bx = finite(x) ? x : a.x;
    const by = finite(y) ? y : a.y;
    const bw = finite(w) ? w : 0;
    const bh = finite(h) ? h : 0;
    return {
      x: round(Math.min(Math.max(bx, a.x), a.x + Math.max(0, a.w - bw))),
      y: round(Math.min(Math.max(by, a.y), a.y + Math.max(0, a.h - bh))),
    };
  }

  // Left where it is while it comes within `pad` of any area: only a box wholly in the void
  // between or beyond the displays is moved.
  function clampToAreas(x, y, w, h, areas, pad) {
    const list = usableAreas(areas);
    if (!list.length) return { x: round(x), y: round(y) };
    if (list.some((a) => areaIntersects(a, x, y, w, h, pad))) return { x: round(x), y: round(y) };
    return snapToNearestMonitor(x, y, w, h, list);
  }

  // A box in the area's top right corner, `pad` inside its edges, no larger than fits.
  function topRightDock(area, w, h, pad) {
    const p = pad || 0;
    if (!area) return { x: 0, y: 0, w: round(w), h: round(h) };
    const width = Math.min(w, Math.max(MIN_AREA_SIDE, area.w - 2 * p));
    const height = Math.min(h, Math.max(MIN_AREA_SIDE, area.h - 2 * p));
    return {
      x: round(area.x + area.w - width - p),
      y: round(area.y + p),
      w: round(width),
      h: round(height),
    };
  }

  const ORVN_SCREEN_CLAMP = {
    monitorWorkArea,
    areaIntersects,
    areaForWindow,
    snapToNearestMonitor,
    clampToAreas,
    topRightDock,
  };

  root.ORVN_SCREEN_CLAMP = ORVN_SCREEN_CLAMP;
  if (typeof module !== 'undefined' && module && module.exports) module.exports = ORVN_SCREEN_CLAMP;
})(typeof window !== 'undefined' ? window : globalThis);
