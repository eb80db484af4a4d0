// The cover in the player: the image of the address the now-playing data gave, shown once it
// has loaded, and sampled for the cover colours.
import { ORIGIN } from 'orvane-config';
import { prefs } from './prefs.js';
import { registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { cover, osCoverModule } from './cover-state.js';
import { rememberCoverTheme, resetCoverTheme } from './cover-colors.js';
import { updateMediaSession } from './media-session.js';

export function coverUrlFromNowPlaying(data, sid, origin = ORIGIN) {
  const oc = osCoverModule();
  return oc ? oc.coverUrlFromNowPlaying(data, sid, origin) : '';
}

function hideCover(img) {
  img.hidden = true;
  img.onload = null;
  img.onerror = null;
  img.removeAttribute('src');
}

// No argument: the address remembered from the last now-playing update.
export function applyPlayerCover(url) {
  const img = byId('pCover');
  if (!img) return;
  const raw = url === undefined ? cover.lastCoverUrl : url;
  const oc = osCoverModule();
  const abs = prefs.osCover && oc ? oc.absoluteCoverUrl(raw, ORIGIN) : '';
  if (!abs) {
    hideCover(img);
    resetCoverTheme();
    return;
  }
  if (img.getAttribute('src') === abs) {
    rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
    return;
  }
  img.hidden = true;
  // Anonymous, so that the pixels can be read for the cover colours.
  img.crossOrigin = 'anonymous';
  img.onload = () => {
    img.hidden = false;
    rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
    updateMediaSession();
  };
  img.onerror = () => {
    img.hidden = true;
    resetCoverTheme();
    updateMediaSession();
  };
  img.src = abs;
}

// The artwork switch of the settings screen has changed: publish accordingly, then show the
// remembered cover again or take it away.
export function applyOsCoverChoice() {
  updateMediaSession();
  applyPlayerCover();
}

export function install() {
  registerHooks({ applyPlayerCover, coverUrlFromNowPlaying });
}
