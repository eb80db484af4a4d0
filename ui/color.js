// Colour engine: seeded palettes, WCAG contrast, legible foregrounds and cover colours.
// A classic script: it publishes the one global ORVN_COLOR (and module.exports for Node).
// Every function is pure; the only source of chance is randomSeed().
(function publish(root) {
  'use strict';

  // Every pair must pass 4.5: the genre line on a station row is small and thin.
  const MIN_CONTRAST = 4.5;
  const CREAM = '#F3ECD9';
  const INK = '#0A0A0A';
  const WHITE = '#FFFFFF';
  const BLACK = '#000000';
  // Vivid, deep and near-black cards; palettes shuffle them, single colours draw one.
  const TIERS = Object.freeze([0.14, 0.24, 0.44, 0.56, 0.68, 0.8]);

  const clamp = (x, lo, hi) => Math.min(hi, Math.max(lo, x));

  function requireFinite(x, what) {
    if (typeof x !== 'number' || !Number.isFinite(x)) {
      throw new TypeError(`${what} must be a finite number, got ${String(x)}`);
    }
    return x;
  }

  function mulberry32(seed) {
    let a = seed >>> 0;
    return function next() {
      a = (a + 0x6d2b79f5) >>> 0;
      let t = Math.imul(a ^ (a >>> 15), a | 1);
      t = (t + Math.imul(t ^ (t >>> 7), t | 61)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
  }

  function hexToRgb(hex) {
    let h = typeof hex === 'string' ? hex.trim() : '';
    if (h.startsWith('#')) h = h.slice(1);
    if (/^[0-9a-f]{3}$/i.test(h)) h = h.replace(/./g, (d) => d + d);
    if (!/^[0-9a-f]{6}$/i.test(h)) throw new TypeError(`not a colour: ${String(hex)}`);
    return [parseInt(h.slice(0, 2), 16), parseInt(h.slice(2, 4), 16), parseInt(h.slice(4, 6), 16)];
  }

  function rgbToHex(rgb) {
    let out = '#';
    for (let i = 0; i < 3; i++) {
      const c = requireFinite(rgb[i], 'colour channel');
      // Math.round rounds halves up, which is what we want for channels >= 0.
      out += Math.round(clamp(c, 0, 255)).toString(16).padStart(2, '0');
    }
    return out.toUpperCase();
  }

  function hueToChannel(p, q, t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  }

  // h in degrees (any real), s and l in 0..1; channels 0..255, not rounded.
  function hslToRgb(h, s, l) {
    const hue = (((h % 360) + 360) % 360) / 360;
    if (s === 0) return [l * 255, l * 255, l * 255];
    const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const p = 2 * l - q;
    return [
      hueToChannel(p, q, hue + 1 / 3) * 255,
      hueToChannel(p, q, hue) * 255,
      hueToChannel(p, q, hue - 1 / 3) * 255,
    ];
  }

  // Channels 0..255 (fractions allowed); returns [hue in [0, 360), s, l].
  function rgbToHsl(rgb) {
    const r = rgb[0] / 255;
    const g = rgb[1] / 255;
    const b = rgb[2] / 255;
    const max = Math.max(r, g, b);
    const min = Math.min(r, g, b);
    const l = (max + min) / 2;
    const d = max - min;
    if (d === 0) return [0, 0, l];
    const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    let h;
    if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (max === g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h *= 60;
    // A hue a rounding error below 360 would land in a 25th hue bin.
    if (h >= 360) h -= 360;
    return [h, s, l];
  }

  function hsl(h, s, l) {
    requireFinite(h, 'hue');
    requireFinite(s, 'saturation');
    requireFinite(l, 'lightness');
    return rgbToHex(hslToRgb(h, clamp(s, 0, 1), clamp(l, 0, 1)));
  }

  function linear(c) {
    const x = c / 255;
    return x <= 0.03928 ? x / 12.92 : Math.pow((x + 0.055) / 1.055, 2.4);
  }

  function luminance(hex) {
    const [r, g, b] = hexToRgb(hex);
    return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
  }

  function contrast(hexA, hexB) {
    const a = luminance(hexA);
    const b = luminance(hexB);
    return (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
  }

  function pickForeground(bgHex, minContrast) {
    const min = minContrast || MIN_CONTRAST;
    const [h, s] = rgbToHsl(hexToRgb(bgHex));
    const hue = (h + 180) % 360;
    const sat = clamp(0.9 * s + 0.15, 0.25, 0.95);
    const first = luminance(bgHex) < 0.28 ? 1 : -1;

    for (const dir of [first, -first]) {
      let l = dir > 0 ? 0.6 : 0.44;
      for (let i = 0; i < 16; i++) {
        const fg = hsl(hue, sat, l);
        if (contrast(bgHex, fg) >= min) return fg;
        l = clamp(l + dir * 0.04, 0.04, 0.96);
      }
    }

    const onCream = contrast(bgHex, CREAM);
    const onInk = contrast(bgHex, INK);
    const soft = onCream >= onInk ? CREAM : INK;
    if (Math.max(onCream, onInk) >= min) return soft;
    return contrast(bgHex, WHITE) >= contrast(bgHex, BLACK) ? WHITE : BLACK;
  }

  function card(hue, l, rng) {
    const edge = Math.min(l, 1 - l);
    // Very dark and very light cards get less colour, so they read as black and pastel.
    const sat = clamp(0.5 + 0.45 * rng() - (edge < 0.2 ? 0.15 : 0), 0.25, 0.95);
    const bg = hsl(hue, sat, l);
    return { bg, fg: pickForeground(bg, MIN_CONTRAST) };
  }

  function palette(count, seed) {
    if (!Number.isInteger(count) || count < 0) {
      throw new RangeError(`palette size must be a whole number >= 0, got ${String(count)}`);
    }
    // The order of draws is fixed: a stored seed must repaint the same palette after an update.
    const rng = mulberry32(seed);
    const base = rng() * 360;
    const tiers = TIERS.slice();
    for (let i = tiers.length - 1; i > 0; i--) {
      const j = Math.floor(rng() * (i + 1));
      const tmp = tiers[i];
      tiers[i] = tiers[j];
      tiers[j] = tmp;
    }
    const out = [];
    for (let i = 0; i < count; i++) {
      const hue = base + (360 / count) * i + (rng() - 0.5) * 14;
      const l = tiers[i % tiers.length] + (rng() - 0.5) * 0.05;
      out.push(card(hue, l, rng));
    }
    return out;
  }

  function one(seed) {
    const rng = mulberry32(seed);
    const tier = TIERS[Math.floor(rng() * TIERS.length)];
    const l = tier + (rng() - 0.5) * 0.05;
    const hue = rng() * 360;
    return card(hue, l, rng);
  }

  // Stays close to the art: black sleeves stay dark, white sleeves light, grey stays grey.
  function pairFromRgb(rgb, minContrast) {
    if (!rgb || rgb.length < 3) throw new TypeError('pairFromRgb needs [r, g, b]');
    for (let i = 0; i < 3; i++) requireFinite(rgb[i], 'colour channel');
    const [h, s, l0] = rgbToHsl(rgb);
    let l = clamp(l0, 0.05, 0.94);
    if (l0 > 0.97) l = 0.92;
    else if (l0 < 0.03) l = 0.07;
    const sat = s < 0.07 ? 0 : clamp(s, 0.04, 0.92);
    const bg = hsl(h, sat, l);
    return { bg, fg: pickForeground(bg, minContrast || MIN_CONTRAST) };
  }

  function group() {
    return { w: 0, r: 0, g: 0, b: 0 };
  }

  function add(grp, w, r, g, b) {
    grp.w += w;
    grp.r += w * r;
    grp.g += w * g;
    grp.b += w * b;
  }

  // Dominant colour of an RGBA buffer (a cover drawn small); null when too little is opaque.
  function sampleCoverPixels(data) {
    const len = data && typeof data.length === 'number' ? data.length : 0;
    if (len < 4) return null;
    const bins = [];
    for (let i = 0; i < 24; i++) bins.push(group());
    const dark = group();
    const light = group();
    const field = group();
    let n = 0;
    for (let i = 0; i + 3 < len; i += 4) {
      if (!(data[i + 3] >= 140)) continue;
      const r = data[i];
      const g = data[i + 1];
      const b = data[i + 2];
      n++;
      add(field, 1, r, g, b);
      const [h, s, l] = rgbToHsl([r, g, b]);
      if (l <= 0.14) add(dark, 1, r, g, b);
      if (l >= 0.86) add(light, 1, r, g, b);
      if (s >= 0.12 && l > 0.08 && l < 0.92) add(bins[Math.floor(h / 15)], 0.35 + s, r, g, b);
    }
    if (n < 4) return null;

    let best = bins[0];
    for (const bin of bins) if (bin.w > best.w) best = bin;
    const chroma = best.w / n;
    const darkShare = dark.w / n;
    const lightShare = light.w / n;

    let pick = field;
    if (darkShare >= 0.42 && darkShare >= lightShare && chroma < 0.28) pick = dark;
    else if (lightShare >= 0.42 && chroma < 0.28) pick = light;
    else if (best.w > 0.001 && chroma >= 0.18) pick = best;
    if (pick.w < 0.001) return null;
    return pairFromRgb([pick.r / pick.w, pick.g / pick.w, pick.b / pick.w]);
  }

  // Integer 0..4294967294 from the non-seeded source.
  function randomSeed() {
    const cr = root.crypto;
    if (cr && typeof cr.getRandomValues === 'function') {
      const buf = new Uint32Array(1);
      // Redraw the one out-of-range value rather than fold it onto 0.
      do cr.getRandomValues(buf);
      while (buf[0] === 0xffffffff);
      return buf[0];
    }
    return Math.floor(Math.random() * 4294967295);
  }

  const ORVN_COLOR = {
    mulberry32,
    hexToRgb,
    rgbToHex,
    hslToRgb,
    rgbToHsl,
    hsl,
    luminance,
    contrast,
    pickForeground,
    card,
    palette,
    one,
    pairFromRgb,
    sampleCoverPixels,
    randomSeed,
  };

  root.ORVN_COLOR = ORVN_COLOR;
  if (typeof module !== 'undefined' && module && module.exports) module.exports = ORVN_COLOR;
})(typeof window !== 'undefined' ? window : globalThis);
