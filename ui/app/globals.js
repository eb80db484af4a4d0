// The one place the app reaches the five classic scripts. Each publishes one object on the
// window; each getter answers it, or null when the script is missing or lacks what the app
// calls, so every feature carries on without it (the document also runs in a plain browser).
// Looked up on every call: nothing here binds at import time.

function published(name, needs) {
  const m = window[name];
  if (!m || typeof m !== 'object') return null;
  return needs.every((fn) => typeof m[fn] === 'function') ? m : null;
}

// The wording (i18n.js).
export const wordingModule = () => published('ORVN_I18N', ['t', 'setLang']);

// The loudness graph and its gain (loudness.js); callers test for each operation they use.
export const loudnessModule = () => published('OrvaneLoudness', []);

// The palette engine (color.js).
export const colorEngine = () => published('ORVN_COLOR', ['palette', 'one', 'randomSeed']);

// Cover addresses and artwork for the media session and the system's now-playing center
// (os-cover.js).
export const osCoverModule = () =>
  published('ORVN_OS_COVER', ['absoluteCoverUrl', 'coverUrlFromNowPlaying', 'splitTrack', 'artworkList']);

// Sampling a cover's pixels for its colours (color.js, when it carries the sampler).
export const coverSampler = () => published('ORVN_COLOR', ['sampleCoverPixels']);

// The pure geometry of work areas: clamping onto them and docking in them (screen-clamp.js).
export const screenClampModule = () => published('ORVN_SCREEN_CLAMP', []);

