// Which colour pair each station shows, and painting it: the station rows, the screen on top,
// the native window background and the settings preview; the two repaint actions.
//
// Strength, strongest first: a colour generated for one station, the palette of the stored
// seed, the station's brand colours. Cover colours go before all three; the cover module
// overrides colorForList and playerThemeFor for that, colorFor never sees them.
// Without ORVN_COLOR everything stays in brand colours.
import { STATIONS } from './stations.js';
import { state } from './state.js';
import { prefs, savePrefs, savePrefsSoon } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId, flushStyles } from './dom.js';
import { colorEngine as engine } from './globals.js';
import { bandById, paintBand } from './list.js';
import { currentHostWindow } from './host.js';
import { t } from './lang.js';

// The dark mini strip's colour. The native background is what the system shows in window
// area that the web view has not painted yet (the mini volume drawer growing the window).
export const DARK_STRIP_BG = '#0A0A0A';

const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const isSeed = (v) => typeof v === 'number' && Number.isFinite(v);

export function buildPalette(seed) {
  const c = engine();
  return c ? c.palette(STATIONS.length, seed) : null;
}

// A seed stored as text (or anything else that is not a number) is drawn anew, not coerced.
export function ensurePaletteSeed() {
  if (!isSeed(prefs.paletteSeed)) {
    const c = engine();
    prefs.paletteSeed = c ? c.randomSeed() : 1;
    savePrefsSoon();
  }
  return prefs.paletteSeed;
}

export function stationOverride(s) {
  const all = prefs.stationColors;
  if (!s || !isPlainObject(all)) return null;
  const entry = all[String(s.id)];
  if (!isPlainObject(entry) || !entry.bg || !entry.fg) return null;
  return { bg: entry.bg, fg: entry.fg };
}

const brand = (s) => ({ bg: s.bg, fg: s.fg });

// The station's pair before any cover colour.
export function colorFor(s) {
  if (!s) return null;
  const pal = state.palette;
  if (!Array.isArray(pal) || pal.length === 0) return brand(s);
  const own = stationOverride(s);
  if (own) return own;
  const i = STATIONS.findIndex((x) => x.id === s.id);
  const pair = i < 0 ? null : pal[i % pal.length];
  return pair && pair.bg && pair.fg ? { bg: pair.bg, fg: pair.fg } : brand(s);
}

function setNativeBackground(color) {
  const win = currentHostWindow();
  if (!win || typeof win.setBackgroundColor !== 'function') return;
  // A refusal leaves the window background as it was; the web colours have changed anyway.
  try {
    Promise.resolve(win.setBackgroundColor(color)).catch(() => {});
  } catch (_) {
    // same as a refusal
  }
}

export function setScreenTheme(pair) {
  if (!pair) return;
  const root = document.documentElement;
  root.style.setProperty('--bg', pair.bg);
  root.style.setProperty('--fg', pair.fg);
  const meta = document.querySelector('meta[name="theme-color"]');
  if (meta) meta.setAttribute('content', pair.bg);
  setNativeBackground(state.isMini && prefs.miniDark ? DARK_STRIP_BG : pair.bg);
}

// The station of the screen on top: in mini mode the strip's (the open one, else the one
// playing, else the first); otherwise the open player's, if any.
export function screenStation() {
  if (state.isMini) {
    return state.current || STATIONS.find((s) => s.id === state.playingId) || STATIONS[0];
  }
  return state.current || null;
}

// Repaints without rebuilding the list, so the bands keep their state and transitions.
export function applyPalette() {
  for (const s of STATIONS) {
    const band = bandById.get(s.id);
    if (band) paintBand(band, hooks.colorForList(s));
  }
  const top = screenStation();
  if (top) setScreenTheme(hooks.playerThemeFor(top));
  renderPalettePreview();
}

export function replayPaletteIntro() {
  const box = byId('setPalette');
  if (!box) return;
  box.classList.remove('is-fresh');
  flushStyles(box);
  box.classList.add('is-fresh');
}

function makeBar(s, i) {
  const bar = document.createElement('button');
  bar.type = 'button';
  bar.className = 'set-palette__bar';
  bar.dataset.sid = String(s.id);
  bar.style.setProperty('--i', String(i));
  const name = document.createElement('span');
  name.className = 'set-palette__name';
  name.textContent = s.name;
  bar.appendChild(name);
  bar.addEventListener('click', () => {
    repaintStation(s);
    replayPaletteIntro();
  });
  return bar;
}

// The preview never shows cover colours: it is the palette the user edits.
export function renderPalettePreview(opts = {}) {
  const box = byId('setPalette');
  if (!box) return;
  if (box.children.length !== STATIONS.length) {
    box.textContent = '';
    STATIONS.forEach((s, i) => box.appendChild(makeBar(s, i)));
  }
  Array.from(box.children).forEach((bar, i) => {
    const s = STATIONS[i];
    const label = t('player.repaintFor', { name: s.name });
    bar.setAttribute('title', label);
    bar.setAttribute('aria-label', label);
    const pair = colorFor(s);
    bar.style.setProperty('--bar-bg', pair.bg);
    bar.style.setProperty('--bar-fg', pair.fg);
  });
  if (opts && opts.animate) replayPaletteIntro();
}

function turnRandomColorsOn() {
  prefs.randomColors = true;
  state.palette = buildPalette(ensurePaletteSeed());
  hooks.syncSettingsUi();
}

// A new colour for one station. Asking for one while random colours are off means the user
// wants generated colours back, so they come on, with the stored seed's palette.
export function repaintStation(s) {
  const c = engine();
  if (!s || !c) return;
  if (!prefs.randomColors) turnRandomColorsOn();
  if (!isPlainObject(prefs.stationColors)) prefs.stationColors = {};
  prefs.stationColors[String(s.id)] = c.one(c.randomSeed());
  savePrefs();
  applyPalette();
}

// Every station anew: a new seed, and the per-station colours are dropped. Nothing to draw
// without the engine, so nothing changes then.
export function repaintAllStations() {
  const c = engine();
  if (!c) return;
  if (!prefs.randomColors) {
    turnRandomColorsOn();
    savePrefs();
  }
  prefs.paletteSeed = c.randomSeed();
  prefs.stationColors = {};
  state.palette = buildPalette(prefs.paletteSeed);
  savePrefs();
  applyPalette();
  renderPalettePreview({ animate: true });
}

// The random-colours switch. The seed and the per-station colours stay stored either way, so
// turning it back on brings the same colours back.
export function setRandomColors(on) {
  prefs.randomColors = !!on;
  savePrefs();
  state.palette = on ? buildPalette(ensurePaletteSeed()) : null;
  applyPalette();
}

// The repaint tool is locked while cover colours are on: a click then turns those off.
export function syncRepaintButton() {
  const btn = byId('pRepaint');
  if (!btn) return;
  const locked = !!prefs.coverColors;
  btn.classList.toggle('is-struck', locked);
  if (!state.current) return;
  const label = locked
    ? t('player.repaintLocked')
    : t('player.repaintFor', { name: state.current.name });
  btn.setAttribute('title', label);
  btn.setAttribute('aria-label', label);
}

export function syncCoverMatchUi() {
  const on = !!prefs.coverColors;
  const match = byId('pCoverMatch');
  if (match) {
    match.classList.toggle('is-on', on);
    match.classList.toggle('is-struck', !on);
    match.setAttribute('aria-pressed', on ? 'true' : 'false');
  }
  syncRepaintButton();
}

function spin(el) {
  el.classList.remove('is-spun');
  flushStyles(el);
  el.classList.add('is-spun');
}

function onRepaintClick(e) {
  if (prefs.coverColors) {
    hooks.setCoverColors(false);
    return;
  }
  if (!state.current) return;
  repaintStation(state.current);
  spin(e.currentTarget);
}

// Until cover colours exist, their switch only stores the choice; the cover module overrides it.
function storeCoverColors(on) {
  prefs.coverColors = !!on;
  savePrefs();
  hooks.syncSettingsUi();
  syncCoverMatchUi();
}

export function install() {
  const repaint = byId('pRepaint');
  if (repaint) repaint.addEventListener('click', onRepaintClick);
  const all = byId('setRepaint');
  if (all) all.addEventListener('click', () => repaintAllStations());
  registerHooks({
    colorForList: colorFor,
    playerThemeFor: colorFor,
    renderPalettePreview,
    syncCoverMatchUi,
    setCoverColors: storeCoverColors,
  });
}
