// Operations a module cannot import because their own module imports it (directly or further
// down), and operations a test replaces; everything else is imported directly. Each slot starts
// as a harmless default; a feature fills its slots from its install(), which main.js calls at
// boot:
//
//   import { registerHooks } from './hooks.js';
//   export function install() {
//     registerHooks({ syncLoudLabUi });
//   }
//
// A slot is filled once. A feature that builds on another one's slot (cover colours over the
// station colours) says so with overrideHooks; any other second filling throws, as does an
// unknown name, so a typo or two features claiming one slot fail loudly at boot.
//
// This module imports nothing from the document, so every module may import it.

const noop = () => {};
const brandPair = (s) => (s ? { bg: s.bg, fg: s.fg } : null);

export const hooks = {
  // Breaks a cycle: media-session.js calls it, playback.js imports media-session.js.
  togglePlayback: noop,
  // Breaks a cycle: lang.js calls it, loud-lab.js imports lang.js.
  syncLoudLabUi: noop,
  // Breaks a cycle: colors.js and list.js call it, cover-colors.js imports both.
  colorForList: brandPair,
  // Breaks a cycle: colors.js and mini-label.js call it, cover-colors.js imports both.
  playerThemeFor: brandPair,
  // Breaks a cycle: lang.js calls it, colors.js imports lang.js.
  renderPalettePreview: noop,
  // Breaks a cycle: lang.js calls it, colors.js imports lang.js.
  syncCoverMatchUi: noop,
  // The cover-colour switch.
  // Breaks a cycle: colors.js calls it, cover-colors.js imports colors.js.
  setCoverColors: noop,
  // Breaks a cycle: nowplaying.js calls it, cover.js imports nowplaying.js.
  applyPlayerCover: noop,
  // (data, sid, origin) -> the cover address in now-playing data; none without the cover module.
  // Breaks a cycle: nowplaying.js calls it, cover.js imports nowplaying.js.
  coverUrlFromNowPlaying: () => '',
  // Breaks a cycle: player.js calls it, settings.js imports player.js.
  openSettings: noop,
  // Resolves once the screen has slid out (entering mini mode waits for it).
  // Breaks a cycle: mini.js calls it, settings.js imports mini.js.
  closeSettings: () => Promise.resolve(),
  // Breaks a cycle: colors, cover-colors, hotkeys, lang and loud-lab call it; settings imports all.
  syncSettingsUi: noop,
  // Breaks a cycle: lang.js calls it, sleep-timer.js imports lang.js.
  syncSleepButton: noop,
  // Shows the open station's list on the recently-played sheet when that sheet is open.
  // Breaks a cycle: player.js calls it, recent-sheet.js imports player.js.
  syncRecentSheet: noop,
  // A test replaces it (the settings screen opened from mini mode).
  exitMiniMode: noop,
  // A test replaces it (the settings screen opened from mini mode).
  closeVolPopover: noop,
};

const filled = new Set();

function fill(impls, override) {
  const entries = Object.entries(impls || {});
  // Checked in full first, so a refused call fills nothing.
  for (const [name, fn] of entries) {
    if (!Object.prototype.hasOwnProperty.call(hooks, name)) {
      throw new Error(`registerHooks: unknown hook "${name}"`);
    }
    if (typeof fn !== 'function') throw new Error(`registerHooks: "${name}" is not a function`);
    if (!override && filled.has(name)) {
      throw new Error(`registerHooks: "${name}" is already registered; use overrideHooks to replace it`);
    }
  }
  for (const [name, fn] of entries) {
    hooks[name] = fn;
    filled.add(name);
  }
}

export function registerHooks(impls) {
  fill(impls, false);
}

// Replaces slots on purpose, whether or not a feature filled them before.
export function overrideHooks(impls) {
  fill(impls, true);
}

// Names of the slots a feature has filled; the rest still hold their defaults.
export function registeredHooks() {
  return [...filled].sort();
}
