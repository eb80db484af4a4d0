// The cover in the player: the image of the address the now-playing data gave, shown once it
// has loaded, and sampled for the cover colours. It is fetched rather than given to the image
// as its source, because only a fetch can be stopped: the web view goes on downloading an image
// whose source was taken away, and a cover with an endless body would download for good.
import { ORIGIN } from 'orvane-config';
import { prefs } from './prefs.js';
import { registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { cover, osCoverModule, coverShown } from './cover-state.js';
import { rememberCoverTheme, resetCoverTheme, LIST_IMAGE_LIMIT_MS } from './cover-colors.js';
import { updateMediaSession } from './media-session.js';

export const COVER_LIMIT_MS = LIST_IMAGE_LIMIT_MS;

// The cover the image shows or is loading: its address, the request (until its body is in),
// the time limit (until the picture has decoded) and the picture's blob address.
let loading = null;

export function coverUrlFromNowPlaying(data, sid, origin = ORIGIN) {
  const oc = osCoverModule();
  return oc ? oc.coverUrlFromNowPlaying(data, sid, origin) : '';
}

function endLoad() {
  if (!loading) return;
  clearTimeout(loading.timer);
  if (loading.request) loading.request.abort();
  if (loading.blobUrl) URL.revokeObjectURL(loading.blobUrl);
  loading = null;
}

function hideCover(img) {
  endLoad();
  img.hidden = true;
  img.onload = null;
  img.onerror = null;
  img.removeAttribute('src');
}

// The same bound as the host's own cover download: a picture larger than this is no cover, and a
// body that never ends must not fill the web process's memory.
export const COVER_MAX_BYTES = 2 * 1024 * 1024;

async function readBounded(res) {
  const declared = Number(res.headers?.get?.('content-length'));
  if (declared > COVER_MAX_BYTES) throw new Error('cover too large');
  const reader = res.body?.getReader?.();
  if (!reader) {
    const blob = await res.blob();
    if (blob.size > COVER_MAX_BYTES) throw new Error('cover too large');
    return blob;
  }
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > COVER_MAX_BYTES) {
      reader.cancel().catch(() => {});
      throw new Error('cover too large');
    }
    chunks.push(value);
  }
  return new Blob(chunks, { type: res.headers?.get?.('content-type') || '' });
}

async function fetchCover(abs, signal) {
  const res = await fetch(abs, { mode: 'cors', credentials: 'omit', signal });
  if (!res.ok) throw new Error(`cover answered ${res.status}`);
  return readBounded(res);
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
  // A cover that failed is forgotten, so the next refresh asks for it again; one still loading
  // is sampled once it has loaded.
  if (loading && loading.url === abs) {
    if (coverShown(img)) rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
    return;
  }
  hideCover(img);
  const load = { url: abs, request: new AbortController(), timer: 0, blobUrl: '' };
  loading = load;
  const fail = () => {
    if (loading !== load) return;
    hideCover(img);
    resetCoverTheme();
    updateMediaSession();
  };
  load.timer = setTimeout(fail, COVER_LIMIT_MS);
  fetchCover(abs, load.request.signal).then((blob) => {
    if (loading !== load) return;
    load.request = null;
    load.blobUrl = URL.createObjectURL(blob);
    img.onload = () => {
      if (loading !== load) return;
      clearTimeout(load.timer);
      img.hidden = false;
      rememberCoverTheme(img, cover.lastCoverUrl || abs, 0);
      updateMediaSession();
    };
    img.onerror = fail;
    img.src = load.blobUrl;
  }, fail);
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
