import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { loadClassicScript, classicSource } from './support/classic-script.js';

// Run the classic script as Node would with CommonJS; `window` decides where the global lands.
function load(window = {}) {
  const exports = loadClassicScript('color.js', { window });
  assert.equal(window.ORVN_COLOR, exports, 'the global and the export are one object');
  return exports;
}

const C = load();
const HEX = /^#[0-9A-F]{6}$/;
const FALLBACKS = ['#F3ECD9', '#0A0A0A', '#FFFFFF', '#000000'];

function assertLegible(pair, min = 4.5) {
  assert.match(pair.bg, HEX);
  assert.match(pair.fg, HEX);
  const ratio = C.contrast(pair.bg, pair.fg);
  assert.ok(ratio >= min, `${pair.fg} on ${pair.bg}: ${ratio.toFixed(3)} < ${min}`);
}

test('mulberry32 matches a 32-bit reference sequence, seed taken as unsigned', () => {
  // Outputs x 2^32, from a C program running the generator on uint32_t arithmetic.
  const reference = [
    [0, [1144304738, 1416247, 958946056, 627933444, 2007157716]],
    [1, [2693262067, 11749833, 2265367787, 4213581821, 4159151403]],
    [42, [2581720956, 1925393290, 3661312704, 2876485805, 750819978]],
    [123456789, [1107202814, 4169434471, 3372958138, 885470128, 1301683845]],
    [2654435769, [1541420728, 454851044, 2900350524, 3942498910, 436270539]],
    [4294967295, [3850105811, 813802916, 3073704848, 4054706436, 3630262831]],
  ];
  const draws = (seed) => {
    const rng = C.mulberry32(seed);
    return Array.from({ length: 5 }, () => rng() * 4294967296);
  };
  for (const [seed, expected] of reference) assert.deepEqual(draws(seed), expected, `seed ${seed}`);
  assert.deepEqual(draws(-1), draws(4294967295));
  assert.deepEqual(draws(2 ** 32 + 42), draws(42));
});

test('colour conversions clamp, round halves up and write upper-case hex', () => {
  const cases = [
    [() => C.hexToRgb('#abc'), [170, 187, 204]],
    [() => C.hexToRgb('F3ECD9'), [243, 236, 217]],
    [() => C.rgbToHex([0.5, 254.5, 300]), '#01FFFF'],
    [() => C.rgbToHex([-3, 10.49, 171]), '#000AAB'],
    [() => C.hsl(0, 0, 0.5), '#808080'], // 127.5 rounds up
    [() => C.hsl(-120, 2, 0.5), '#0000FF'], // hue brought into range, saturation clamped
    [() => C.hsl(480, 1, 0.5), '#00FF00'],
    [() => C.hsl(30, 1, 7), '#FFFFFF'],
    [() => C.rgbToHsl([51, 51, 51]), [0, 0, 0.2]],
    [() => C.rgbToHsl([0, 0, 255]), [240, 1, 0.5]],
    [() => C.contrast('#FFFFFF', '#000'), 21],
    [() => C.contrast('#7F7F7F', '#7f7f7f'), 1],
  ];
  for (const [run, expected] of cases) assert.deepEqual(run(), expected, run.toString());
  for (const bad of ['', '#12345', 'orange', null]) assert.throws(() => C.hexToRgb(bad), TypeError);
  assert.throws(() => C.hsl(NaN, 0.5, 0.5), TypeError);
});

test('every generated pair clears contrast 4.5 and a seed always gives the same palette', () => {
  const seeds = [...Array.from({ length: 300 }, (_, i) => i), 4294967294, 2654435769, 987654321];
  for (const seed of seeds) {
    const pal = C.palette(6, seed);
    assert.equal(pal.length, 6);
    pal.forEach((pair) => assertLegible(pair));
    assertLegible(C.one(seed));
  }
  assert.deepEqual(C.palette(6, 77), C.palette(6, 77));
  assert.notDeepEqual(C.palette(6, 77), C.palette(6, 78));
  assert.deepEqual(C.palette(0, 5), []);
  assert.throws(() => C.palette(-1, 5), RangeError);
});

test('one seed gives exactly the palette the rules work out to', () => {
  // Worked out from the written palette rules by a separate program that shares no code with
  // the engine (generator, tiers and shuffle, jitter, card saturation, both foreground walks
  // and the fallbacks). On card 3 neither a tint nor cream or ink is legible, so it takes white.
  const expected = [
    { bg: '#F124B0', fg: '#011407' },
    { bg: '#E09B82', fg: '#104456' },
    { bg: '#627B07', fg: '#FFFFFF' },
    { bg: '#27C450', fg: '#6B0F53' },
    { bg: '#BDE0E6', fg: '#9F3E2D' },
    { bg: '#13073D', fg: '#CAF141' },
  ];
  assert.deepEqual(C.palette(6, 20240611), expected);
});

test('draws are taken in a fixed order: six cards use 24, one colour uses 4', () => {
  const counted = (seed) => {
    const rng = C.mulberry32(seed);
    const draw = () => (draw.count++, rng());
    draw.count = 0;
    return draw;
  };
  for (const seed of [3, 1234, 4000000000]) {
    const rng = counted(seed);
    const base = rng() * 360;
    const tiers = [0.14, 0.24, 0.44, 0.56, 0.68, 0.8];
    for (let i = 5; i > 0; i--) {
      const j = Math.floor(rng() * (i + 1));
      [tiers[i], tiers[j]] = [tiers[j], tiers[i]];
    }
    const cards = tiers.map((tier, i) => {
      const hue = base + 60 * i + (rng() - 0.5) * 14;
      return C.card(hue, tier + (rng() - 0.5) * 0.05, rng);
    });
    assert.deepEqual(C.palette(6, seed), cards, `palette seed ${seed}`);
    assert.equal(rng.count, 24);

    const single = counted(seed);
    const l = [0.14, 0.24, 0.44, 0.56, 0.68, 0.8][Math.floor(single() * 6)] + (single() - 0.5) * 0.05;
    assert.deepEqual(C.one(seed), C.card(single() * 360, l, single), `one seed ${seed}`);
    assert.equal(single.count, 4);
  }
});

test('the foreground walk starts away from the background, split at luminance 0.28', () => {
  // Greys get the opposite hue 180 at saturation 0.25; a low bar makes the first candidate win.
  const cases = [
    { bg: '#909090', lum: 'below', fg: '#80B3B3' }, // hsl(180, 0.25, 0.60): lighter walk first
    { bg: '#919191', lum: 'above', fg: '#548C8C' }, // hsl(180, 0.25, 0.44): darker walk first
    { bg: '#FF0000', lum: 'below', fg: '#38FAFA' }, // saturation 0.9 x 1 + 0.15 capped at 0.95
  ];
  for (const { bg, lum, fg } of cases) {
    assert.equal(C.luminance(bg) < 0.28, lum === 'below', `${bg} luminance ${C.luminance(bg)}`);
    assert.equal(C.pickForeground(bg, 1.1), fg, bg);
  }
});

test('the second walk runs before any fallback colour is tried', () => {
  // Mid-tones below 0.28: nothing lighter reaches 4.5, yet a dark tint does.
  for (const bg of ['#808080', '#3D8F5C', '#E0603A', '#6A7FD0']) {
    assert.ok(C.luminance(bg) < 0.28, bg);
    assert.ok(C.contrast(bg, '#FFFFFF') < 4.5, `${bg} has no legible lighter colour`);
    const fg = C.pickForeground(bg);
    assert.ok(!FALLBACKS.includes(fg), `${bg} fell back to ${fg}`);
    assert.ok(C.luminance(fg) < C.luminance(bg), `${fg} is not darker than ${bg}`);
    assertLegible({ bg, fg });
  }
  // The darker walk of #808080 only succeeds at its floor, lightness 0.04.
  assert.equal(C.pickForeground('#808080', 0), '#080D0D');
});

test('without a legible tint, ink or cream comes before black or white', () => {
  const cases = [
    // Magenta's darkest green tint is lighter than ink, so ink reaches a bar the tints miss.
    { bg: '#FF00FF', min: 6.2, fg: '#0A0A0A' },
    { bg: '#FF00FF', min: 6.4, fg: '#000000' },
    // Luminance ~0.175: neither walk nor ink/cream reaches 4.5; white does (4.67).
    { bg: '#747474', min: 4.5, fg: '#FFFFFF' },
  ];
  for (const { bg, min, fg } of cases) {
    assert.equal(C.pickForeground(bg, min), fg, `${bg} at ${min}`);
    assertLegible({ bg, fg }, Math.min(min, 4.5));
  }
});

test('a card takes less saturation only near black or white', () => {
  const cases = [
    // A draw of 0.2 gives saturation 0.5 + 0.09, less 0.15 within 0.2 of either end.
    { l: 0.1, bg: '#250E0E' },
    { l: 0.9, bg: '#F1DADA' },
    { l: 0.2, bg: '#511515' },
    { l: 0.5, bg: '#CB3434' },
  ];
  for (const { l, bg } of cases) {
    const pair = C.card(0, l, () => 0.2);
    assert.equal(pair.bg, bg, `lightness ${l}`);
    assert.equal(pair.fg, C.pickForeground(bg));
  }
});

test('cover colours keep black sleeves dark, white sleeves light and greys grey', () => {
  const cases = [
    { rgb: [255, 255, 255], bg: '#EBEBEB' }, // lightness 0.92
    { rgb: [0, 0, 0], bg: '#121212' }, // 0.07
    { rgb: [244.8, 244.8, 244.8], bg: '#F0F0F0' }, // 0.96 is clamped to 0.94
    { rgb: [249.9, 249.9, 249.9], bg: '#EBEBEB' }, // 0.98 is above 0.97: 0.92
    { rgb: [5.1, 5.1, 5.1], bg: '#121212' }, // 0.02 is below 0.03: 0.07
    { rgb: [10.2, 10.2, 10.2], bg: '#0D0D0D' }, // 0.04 is clamped to 0.05
    { rgb: [128, 128, 128], bg: '#808080' },
    { rgb: [136, 128, 128], bg: '#848484' }, // saturation 0.03 counts as grey
    { rgb: [255, 0, 0], bg: '#F50A0A' }, // saturation capped at 0.92
  ];
  for (const { rgb, bg } of cases) {
    const pair = C.pairFromRgb(rgb);
    assert.equal(pair.bg, bg, `[${rgb}]`);
    assertLegible(pair);
  }
  assert.throws(() => C.pairFromRgb([1, 2]), TypeError);
});

// RGBA buffer from runs of [r, g, b, a, count].
const image = (...runs) =>
  Uint8ClampedArray.from(runs.flatMap(([r, g, b, a, count]) => Array(count).fill([r, g, b, a]).flat()));

test('the dominant cover colour follows dark, light and strongly coloured sleeves', () => {
  const RED = [200, 30, 30, 255];
  const cases = [
    { name: 'dark sleeve with a little red', data: image([10, 10, 10, 255, 40], [...RED, 10]), bg: '#0D0D0D' },
    { name: 'light sleeve with a little red', data: image([255, 255, 255, 255, 40], [...RED, 10]), bg: '#EBEBEB' },
    { name: 'dark wins a tie with light', data: image([0, 0, 0, 255, 25], [255, 255, 255, 255, 25]), bg: '#121212' },
    { name: 'more light than dark', data: image([0, 0, 0, 255, 22], [255, 255, 255, 255, 28]), bg: '#EBEBEB' },
    // Each red pixel weighs 0.35 + 0.739: 25 in 100 stay under the 0.28 share, 26 do not.
    { name: 'dark sleeve, quarter red', data: image([0, 0, 0, 255, 75], [...RED, 25]), bg: '#121212' },
    { name: 'dark sleeve, 26 % red', data: image([0, 0, 0, 255, 74], [...RED, 26]), bg: '#C81E1E' },
    // The hue needs a 0.18 share: 16 in 100 leave the field mean, 17 take the hue.
    { name: 'grey with 16 % red', data: image([128, 128, 128, 255, 84], [...RED, 16]), bg: '#8C7070' },
    { name: 'grey with 17 % red', data: image([128, 128, 128, 255, 83], [...RED, 17]), bg: '#C81E1E' },
    { name: 'strong hue on grey', data: image([...RED, 30], [128, 128, 128, 255, 20]), bg: '#C81E1E' },
    { name: 'strong hue beats a dark half', data: image([...RED, 25], [0, 0, 0, 255, 25]), bg: '#C81E1E' },
    { name: 'equal hues: the lower bin', data: image([30, 30, 200, 255, 10], [...RED, 10]), bg: '#C81E1E' },
    { name: 'muted field: its mean', data: image([128, 128, 128, 255, 10], [100, 100, 100, 255, 10]), bg: '#727272' },
    { name: 'translucent pixels ignored', data: image([255, 255, 255, 139, 100], [...RED, 4]), bg: '#C81E1E' },
    { name: 'alpha 140 counts', data: image([0, 200, 0, 0, 100], [255, 255, 255, 140, 4]), bg: '#EBEBEB' },
  ];
  for (const { name, data, bg } of cases) {
    const pair = C.sampleCoverPixels(data);
    assert.equal(pair && pair.bg, bg, name);
    assertLegible(pair);
  }
});

test('a cover with fewer than four opaque pixels gives no colour', () => {
  const cases = [
    null,
    new Uint8ClampedArray(0),
    Uint8ClampedArray.from([255, 0, 0]),
    image([255, 0, 0, 255, 3], [0, 0, 255, 139, 50]),
    image([255, 0, 0, 0, 2304]),
  ];
  for (const data of cases) assert.equal(C.sampleCoverPixels(data), null);
});

test('random seeds are whole numbers 0..4294967294 from crypto, else Math.random', (t) => {
  const queue = [0xffffffff, 7];
  const fromCrypto = load({
    crypto: { getRandomValues: (buf) => ((buf[0] = queue.shift()), buf) },
  });
  assert.equal(fromCrypto.randomSeed(), 7, 'the one out-of-range value is drawn again');
  assert.equal(queue.length, 0);

  const noCrypto = load({});
  for (const [r, expected] of [
    [0, 0],
    [1 - 2 ** -53, 4294967294],
  ]) {
    t.mock.method(Math, 'random', () => r);
    assert.equal(noCrypto.randomSeed(), expected);
    t.mock.restoreAll();
  }
  const real = load({ crypto: globalThis.crypto }).randomSeed();
  assert.ok(Number.isInteger(real) && real >= 0 && real <= 4294967294);
});

test('a page script tag publishes ORVN_COLOR on its window', () => {
  const dom = new JSDOM(`<!doctype html><script>${classicSource('color.js')}</script>`, { runScripts: 'dangerously' });
  try {
    const engine = dom.window.ORVN_COLOR;
    assert.ok(engine, 'ORVN_COLOR missing');
    assert.match(engine.one(9).bg, HEX);
    assert.equal(engine.palette(6, 1)[0].bg, C.palette(6, 1)[0].bg);
    const seed = engine.randomSeed();
    assert.ok(Number.isInteger(seed) && seed >= 0 && seed <= 4294967294);
  } finally {
    dom.window.close();
  }
});
