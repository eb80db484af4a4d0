// Run-time state of the cover art: what the player shows and the colours taken from covers.
// One object, changed in place by the cover modules.
export const cover = {
  lastCoverUrl: '', // the cover address the last now-playing update gave for the open station
  coverPair: null, // the colour pair sampled from the cover now in the player
  coverThemeCache: new Map(), // cover address -> colour pair, for the player and the rows
  coverThemeByStation: new Map(), // station id -> { key: cover address, pair }
  listCoverTimer: 0, // the pending run of the rows' refresh, or 0
  listCoverBusy: false, // a refresh of the rows is running
};

// A cache that holds more than this is emptied before the next entry goes in.
export const COVER_CACHE_LIMIT = 48;

export function osCoverModule() {
  const m = window.ORVN_OS_COVER;
  return m &&
    typeof m.absoluteCoverUrl === 'function' &&
    typeof m.coverUrlFromNowPlaying === 'function' &&
    typeof m.splitTrack === 'function' &&
    typeof m.artworkList === 'function'
    ? m
    : null;
}

// The player image has a decoded picture and is shown.
export function coverShown(img) {
  return !!img && !img.hidden && !!img.complete && img.naturalWidth > 0;
}
