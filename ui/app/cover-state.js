// Run-time state of the cover art: what the player shows and the colours taken from covers.
// One object, changed in place by the cover modules.
import { osCoverModule } from './globals.js';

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

export { osCoverModule };

// The player image has a decoded picture and is shown.
export function coverShown(img) {
  return !!img && !img.hidden && !!img.complete && img.naturalWidth > 0;
}
