// Operations that the document's core calls but that belong to features built in their own
// modules (playback, polling, colours, cover art, mini mode, volume, settings, updates,
// window placement). Each slot starts as a harmless default; a feature fills its slots from its
// install(), which main.js calls at boot:
//
//   import { registerHooks } from './hooks.js';
//   export function install() {
//     registerHooks({ refreshNowPlaying, startPolling, stopPolling });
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
  // now-playing polling
  refreshNowPlaying: noop,
  startPolling: noop,
  stopPolling: noop,

  // playback engine
  togglePlayback: noop,
  startStream: noop,
  stopAudio: noop,
  syncPlayButton: noop,
  targetVolume: () => 1,

  // loudness
  ensureLoudnessGraph: noop,
  syncLoudLabUi: noop,

  // station colours and cover colours
  colorForList: brandPair,
  playerThemeFor: brandPair,
  // Paints a pair into the screen on top and the window (the colour layer's).
  setScreenTheme: noop,
  ensurePaletteSeed: () => null,
  buildPalette: () => null,
  renderPalettePreview: noop,
  colorFor: brandPair,
  applyPalette: noop,
  setRandomColors: noop,
  // Called on every opening of the player screen with the station: takes the cover pair
  // remembered for it when cover colours are on.
  adoptStationCoverPair: noop,
  applyPlayerCover: noop,
  // (data, sid, origin) -> the cover address in now-playing data; none without the cover module.
  coverUrlFromNowPlaying: () => '',
  // (title, coverUrl) publishes the open station's track; no arguments publishes the state.
  updateMediaSession: noop,
  syncCoverMatchUi: noop,
  // The cover-colour switch.
  setCoverColors: noop,
  scheduleListCoverThemes: noop,

  // mini mode
  enterMiniMode: noop,
  exitMiniMode: noop,
  switchMiniStation: noop,
  applyMiniSkin: noop,
  syncMiniUi: noop,

  // volume controls
  onOsVolumeDelta: noop,
  onOsVolumeMute: noop,
  closeVolPopover: noop,
  closeMiniVolume: noop,

  // settings screen
  openSettings: noop,
  // Resolves once the screen has slid out (entering mini mode waits for it).
  closeSettings: () => Promise.resolve(),
  syncSettingsUi: noop,
  applyAlwaysOnTop: noop,
  applyShortcuts: noop,
  refreshAutostartRow: noop,

  // update dialog
  checkForUpdate: noop,

  // window placement
  keepWindowOnScreen: noop,
  scheduleKeepOnScreen: noop,
  isNativeDragging: () => false,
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
