import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadClassicScript } from './support/classic-script.js';

function load(window = {}) {
  const exports = loadClassicScript('screen-clamp.js', { window });
  assert.equal(window.ORVN_SCREEN_CLAMP, exports, 'the global and the export are one object');
  return exports;
}

const C = load();
const plain = (v) => JSON.parse(JSON.stringify(v));

const ONE = [{ x: 0, y: 0, w: 1280, h: 800 }];
// Two displays side by side with 600 px of void between them.
const GAP = [{ x: 0, y: 0, w: 1000, h: 800 }, { x: 1600, y: 0, w: 1000, h: 800 }];
// Two displays touching at x = 1024, the right one lower and shorter.
const SEAM = [{ x: 0, y: 0, w: 1024, h: 768 }, { x: 1024, y: 100, w: 1024, h: 600 }];

describe('a dropped window is left alone near a display and snapped back from the void', () => {
  const cases = [
    ['left edge 100 px beyond the only display stays', 1380, 50, 390, 700, ONE, 120, { x: 1380, y: 50 }],
    ['left edge 130 px beyond snaps wholly inside', 1410, 50, 390, 700, ONE, 120, { x: 890, y: 50 }],
    ['just inside the margin above stays', 100, -819, 390, 700, ONE, 120, { x: 100, y: -819 }],
    ['wholly above by more than the margin comes to the top', 100, -821, 390, 700, ONE, 120, { x: 100, y: 0 }],
    ['the margin is exclusive: exactly 120 px away snaps', 1400, 0, 390, 700, ONE, 120, { x: 890, y: 0 }],
    ['in the void nearer the right display lands on its left edge', 1170, 10, 300, 200, GAP, 120, { x: 1600, y: 10 }],
    ['in the void at equal distance goes to the earlier display', 1150, 10, 300, 200, GAP, 120, { x: 700, y: 10 }],
    ['straddling the seam of two displays stays', 900, 300, 390, 300, SEAM, 120, { x: 900, y: 300 }],
    ['below the lower display snaps to its bottom', 1500, 1200, 390, 300, SEAM, 120, { x: 1500, y: 400 }],
    ['larger than its display lands on the top left corner', 3000, 3000, 2000, 1000, ONE, 120, { x: 0, y: 0 }],
    ['no margin: touching nothing moves it', 1281, 0, 100, 100, ONE, 0, { x: 1180, y: 0 }],
    ['no areas: only rounded', 5000.5, -3.4, 390, 700, [], 120, { x: 5001, y: -3 }],
    ['areas missing altogether: only rounded', 12.49, 7.5, 390, 700, null, 120, { x: 12, y: 8 }],
    ['broken areas are passed over', 3000, 0, 390, 700, [null, { x: 'a' }, ...ONE], 120, { x: 890, y: 0 }],
    ['a box without a position goes to the display corner', NaN, NaN, 390, 700, ONE, 120, { x: 0, y: 0 }],
  ];
  for (const [name, x, y, w, h, areas, pad, want] of cases) {
    test(name, () => assert.deepEqual(plain(C.clampToAreas(x, y, w, h, areas, pad)), want));
  }
});

describe('the area of a window: the one under its centre, else the nearest', () => {
  const cases = [
    ['centre on the second display', 1100, 200, 100, 100, SEAM, 1],
    ['centre exactly on the shared edge belongs to the first', 974, 100, 100, 100, SEAM, 0],
    ['centre in the void below both: nearer the first', 100, 900, 100, 100, SEAM, 0],
    ['centre in the void below both: nearer the second', 1900, 900, 100, 100, SEAM, 1],
    ['nothing to choose from', 0, 0, 10, 10, [], null],
  ];
  for (const [name, x, y, w, h, areas, index] of cases) {
    test(name, () => assert.equal(C.areaForWindow(x, y, w, h, areas), index === null ? null : areas[index]));
  }
});

describe('the overlap test is strict and grows the area by the pad on every side', () => {
  const a = { x: 0, y: 0, w: 100, h: 100 };
  const cases = [
    ['touching edges do not overlap', 100, 0, 50, 50, 0, false],
    ['one pixel in overlaps', 99, 0, 50, 50, 0, true],
    ['within the pad to the left', -60, 0, 50, 50, 20, true],
    ['beyond the pad above', 0, -71, 50, 50, 20, false],
    ['a missing pad is none', 100, 0, 50, 50, undefined, false],
  ];
  for (const [name, x, y, w, h, pad, want] of cases) {
    test(name, () => assert.equal(C.areaIntersects(a, x, y, w, h, pad), want));
  }
});

describe('a monitor\'s work area, physical or logical by its own scale factor', () => {
  const monitor = (over) => ({
    scaleFactor: 2,
    position: { x: 2560, y: 0 },
    size: { width: 3840, height: 2160 },
    workArea: { position: { x: 2560, y: 64 }, size: { width: 3840, height: 2096 } },
    ...over,
  });
  const cases = [
    ['physical, as the host reports it', monitor(), true, { x: 2560, y: 64, w: 3840, h: 2096 }],
    ['logical at scale 2', monitor(), false, { x: 1280, y: 32, w: 1920, h: 1048 }],
    ['logical at scale 1 is the physical area', monitor({ scaleFactor: 1 }), false, { x: 2560, y: 64, w: 3840, h: 2096 }],
    ['a missing or zero scale counts as 1', monitor({ scaleFactor: 0 }), false, { x: 2560, y: 64, w: 3840, h: 2096 }],
    ['the flat work-area form', monitor({ workArea: { x: 10, y: 20, width: 300, height: 200 } }), true, { x: 10, y: 20, w: 300, h: 200 }],
    ['without a work area the whole display', monitor({ workArea: null }), false, { x: 1280, y: 0, w: 1920, h: 1080 }],
    ['without a position either: from 0, 0', monitor({ workArea: null, position: null }), true, { x: 0, y: 0, w: 3840, h: 2160 }],
    ['without a size nothing', monitor({ workArea: null, size: null }), true, null],
    ['a work area of zero size is no area', monitor({ workArea: { x: 0, y: 0, width: 0, height: 0 } }), true, null],
    ['a side below 32 is no area', monitor({ workArea: { x: 0, y: 0, width: 31, height: 500 } }), true, null],
    ['numbers given as text are read', monitor({ workArea: { x: '4', y: '5', width: '400', height: '300' } }), true, { x: 4, y: 5, w: 400, h: 300 }],
    ['a value that is no number spoils it', monitor({ workArea: { x: 'left', y: 0, width: 400, height: 300 } }), true, null],
    ['no monitor', null, true, null],
  ];
  for (const [name, m, physical, want] of cases) {
    test(name, () => assert.deepEqual(plain(C.monitorWorkArea(m, physical)), want));
  }
});

describe('docking in the top right corner of an area', () => {
  const cases = [
    ['inset by the pad', { x: 0, y: 30, w: 1280, h: 770 }, 434, 56, 8, { x: 838, y: 38, w: 434, h: 56 }],
    ['on a display to the right, logical halves rounded up', { x: 1280.5, y: 0, w: 960, h: 540 }, 434, 56, 8, { x: 1799, y: 8, w: 434, h: 56 }],
    ['narrower than the box: as wide as fits', { x: 0, y: 0, w: 300, h: 200 }, 434, 56, 8, { x: 8, y: 8, w: 284, h: 56 }],
    ['no area: the origin', null, 434, 56, 8, { x: 0, y: 0, w: 434, h: 56 }],
  ];
  for (const [name, area, w, h, pad, want] of cases) {
    test(name, () => assert.deepEqual(plain(C.topRightDock(area, w, h, pad)), want));
  }
});
