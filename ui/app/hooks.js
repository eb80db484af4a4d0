// Operations that the document's core calls but that belong to features built in their own
// modules (playback, polling, colours, cover art, mini mode, volume, settings, updates, tips,
// window placement). Each starts as a harmless default; a feature module replaces its entries
// at its top level:
//
//   import { registerHooks } from './hooks.js';
//   registerHooks({ refreshNowPlaying, startPolling, stopPolling });
//
// and main.js imports that module for its side effect. Names are the operations' own names.
// Unknown names are refused, so a typo fails loudly instead of leaving a default in place.
import { prefs } from './prefs.js';
import { syncBandActive } from './list.js';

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
  // The engine's version also brings the play buttons up to date.
  syncPlayButton: () => syncBandActive(),
  targetVolume: () => {
    const v = Number(prefs.volume) / 100;
    return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
  },

  // loudness
  ensureLoudnessGraph: noop,
  syncLoudLabUi: noop,

  // station colours and cover colours
  colorForList: brandPair,
  playerThemeFor: brandPair,
  // Paints a pair into the screen on top and the window (the colour layer's).
  setScreenTheme: noop,
  ensurePaletteSeed: () => prefs.paletteSeed,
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
  syncSettingsUi: noop,
  applyAlwaysOnTop: noop,
  applyShortcuts: noop,
  refreshAutostartRow: noop,

  // update dialog
  checkForUpdate: noop,

  // quick tooltips
  bindFastTips: noop,

  // toasts: (message) shows a one-line notice
  showToast: noop,

  // window placement
  keepWindowOnScreen: noop,
  scheduleKeepOnScreen: noop,
  isNativeDragging: () => false,
};

export function registerHooks(impls) {
  for (const [name, fn] of Object.entries(impls || {})) {
    if (!Object.prototype.hasOwnProperty.call(hooks, name)) {
      throw new Error(`registerHooks: unknown hook "${name}"`);
    }
    if (typeof fn !== 'function') throw new Error(`registerHooks: "${name}" is not a function`);
    hooks[name] = fn;
  }
}
