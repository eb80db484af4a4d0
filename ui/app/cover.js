// The cover in the player: the image of the address the now-playing data gave, shown once it
// has loaded, and sampled for the cover colours.
import { ORIGIN } from 'orvane-config';
import { prefs } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { cover, osCoverModule, coverShown } from './cover-state.js';
import { rememberCoverTheme, resetCoverTheme, LIST_IMAGE_LIMIT_MS } from './cover-colors.js';

// A cover that neither loads nor fails (an endless body) would keep the web view downloading
// it beside the stream for the whole track.
export const COVER_LIMIT_MS = LIST_IMAGE_LIMIT_MS;

let coverTimer = 0;

export function coverUrlFromNowPlaying(data, sid, origin = ORIGIN) {
  const oc = osCoverModule();
  return oc ? oc.coverUrlFromNowPlaying(data, sid, origin) : '';
}

// Without a source the web view drops the request and what it has received.
function hideCover(img) {
  clearTimeout(coverTimer);
  coverTimer = 0;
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
  // A failed cover has lost its source, so the next refresh asks for it again; one still
  // loading is sampled by its own load.
  if (img.getAttribute('src') === abs) {
    if (coverShown(img)) rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
    return;
  }
  clearTimeout(coverTimer);
  img.hidden = true;
  // Anonymous, so that the pixels can be read for the cover colours.
  img.crossOrigin = 'anonymous';
  img.onload = () => {
    clearTimeout(coverTimer);
    coverTimer = 0;
    img.hidden = false;
    rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
    hooks.updateMediaSession();
  };
  const fail = () => {
    hideCover(img);
    resetCoverTheme();
    hooks.updateMediaSession();
  };
  img.onerror = fail;
  coverTimer = setTimeout(fail, COVER_LIMIT_MS);
  img.src = abs;
}

// The artwork switch of the settings screen has changed: publish accordingly, then show the
// remembered cover again or take it away.
export function applyOsCoverChoice() {
  hooks.updateMediaSession();
  applyPlayerCover();
}

export function install() {
  registerHooks({ applyPlayerCover, coverUrlFromNowPlaying });
}
