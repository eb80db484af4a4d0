// The player's share tool (a link to a page for the track on show, made by the station) and
// the download lock beside it, which decides whether that page lets visitors download.
import { ORIGIN } from 'orvane-config';
import { state } from './state.js';
import { prefs, savePrefs } from './prefs.js';
import { byId, flushStyles } from './dom.js';
import { t } from './lang.js';
import { showToast } from './toast.js';
import { playerThemeFor } from './cover-colors.js';

// A share button that waits on the station for ever would look dead; past this the fallback
// link is used.
export const SHARE_LIMIT_MS = 5000;
export const FLASH_MS = 700;
// Longer answers and links are not what the station sends; they count as no answer.
const ANSWER_LIMIT = 65536;
const URL_LIMIT = 8192;
const DASH_SPLIT = /(?<=\s)[\u2014\u2013-](?=\s)/;

// Artist and title from a track line. Only a dash with blanks on both sides splits, so
// "Jay-Z" stays whole.
export function splitTrackLine(text) {
  const line = String(text === undefined || text === null ? '' : text)
    .replace(/\s+/g, ' ')
    .trim();
  if (line === '' || line === '\u00a0' || line === '…') return { artist: '', title: '' };
  const pieces = line.split(DASH_SPLIT).map((p) => p.trim());
  if (pieces.length < 2) return { artist: '', title: line };
  return { artist: pieces[0], title: pieces.slice(1).join(' — ').trim() };
}

export function splitDisplayedTrack() {
  const track = byId('pTrack');
  return splitTrackLine(track ? track.textContent : '');
}

const hex = (colour) =>
  String(colour === undefined || colour === null ? '' : colour)
    .replace(/^#/, '')
    .toLowerCase();

function shareColours(station) {
  const pair = playerThemeFor(station) || {};
  return { bg: hex(pair.bg), fg: hex(pair.fg) };
}

export function shareRequestBody(station, track = splitDisplayedTrack()) {
  const { bg, fg } = shareColours(station);
  const form = new URLSearchParams();
  form.append('mount', station.mount);
  form.append('bg', bg);
  form.append('fg', fg);
  form.append('nodl', prefs.shareNoDownload !== false ? '1' : '0');
  if (track.artist) form.append('artist', track.artist);
  if (track.title) form.append('title', track.title);
  return form.toString();
}

// Only a web address may reach the clipboard or the share sheet: a station answer naming
// another scheme ("javascript:") is treated like no answer.
export function webUrl(value) {
  if (typeof value !== 'string' || value.length > URL_LIMIT) return null;
  try {
    const u = new URL(value);
    return u.protocol === 'https:' || u.protocol === 'http:' ? u.href : null;
  } catch (_) {
    return null;
  }
}

async function readAnswer(station, track) {
  const ctl = typeof AbortController === 'function' ? new AbortController() : null;
  const timer = ctl ? setTimeout(() => ctl.abort(), SHARE_LIMIT_MS) : null;
  try {
    const res = await fetch(`${ORIGIN}/share-clip.php`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: shareRequestBody(station, track),
      cache: 'no-store',
      credentials: 'omit',
      signal: ctl ? ctl.signal : undefined,
    });
    const text = await res.text();
    if (text.length > ANSWER_LIMIT) return { status: res.status, data: null };
    return { status: res.status, data: JSON.parse(text) };
  } catch (_) {
    return { status: 0, data: null };
  } finally {
    if (timer !== null) clearTimeout(timer);
  }
}

// The station's link for the track, or a rejection carrying the station's error text.
export async function createClipShare(station, track = splitDisplayedTrack()) {
  const { status, data } = await readAnswer(station, track);
  const answer = data !== null && typeof data === 'object' && !Array.isArray(data) ? data : null;
  const url = answer && answer.ok === true && status >= 200 && status < 300 ? webUrl(answer.url) : null;
  if (url) return url;
  const error = answer && typeof answer.error === 'string' && answer.error ? answer.error : 'clip failed';
  throw new Error(error);
}

// The page the station shows without a clip of its own; it carries no download choice.
export function fallbackShareUrl(station, track = splitDisplayedTrack()) {
  const { bg, fg } = shareColours(station);
  const query = new URLSearchParams();
  for (const [key, value] of [['bg', bg], ['fg', fg], ['artist', track.artist], ['title', track.title]]) {
    if (value) query.append(key, value);
  }
  const q = query.toString();
  return `${ORIGIN}/share/${encodeURIComponent(station.mount)}${q ? `?${q}` : ''}`;
}

// The asynchronous clipboard first; when it is missing or refuses, the document's copy
// command on a hidden text area.
export async function copyText(text) {
  const clip = window.navigator && window.navigator.clipboard;
  if (clip && typeof clip.writeText === 'function') {
    try {
      await clip.writeText(text);
      return;
    } catch (e) {
      console.warn('[ORVANE] clipboard refused, copying through the document', e && e.name);
    }
  }
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('readonly', '');
  area.style.position = 'fixed';
  area.style.left = '-9999px';
  area.style.top = '0';
  const before = document.activeElement;
  document.body.appendChild(area);
  let copied = false;
  try {
    area.select();
    copied = typeof document.execCommand === 'function' && document.execCommand('copy') === true;
  } catch (_) {
    copied = false;
  } finally {
    area.remove();
    if (before && before !== document.body && typeof before.focus === 'function') before.focus();
  }
  if (!copied) throw new Error('copy refused');
}

let flashTimer = null;

function shared(button) {
  showToast(t('list.shareTrackOk'));
  if (!button) return;
  button.classList.add('is-flash');
  if (flashTimer !== null) clearTimeout(flashTimer);
  flashTimer = setTimeout(() => {
    flashTimer = null;
    button.classList.remove('is-flash');
  }, FLASH_MS);
}

export async function shareCurrentTrack(button) {
  const station = state.current;
  if (!station) return;
  // The line on show when the button was pressed, though the request may outlast it.
  const track = splitDisplayedTrack();
  let link;
  try {
    link = await createClipShare(station, track);
  } catch (e) {
    console.warn('[ORVANE] share clip failed, using the plain link:', e && e.message);
    link = fallbackShareUrl(station, track);
  }
  const nav = window.navigator;
  try {
    if (nav && typeof nav.share === 'function') {
      await nav.share({ title: `ORVANE · ${station.name}`, text: track.title || station.genre, url: link });
    } else {
      await copyText(link);
    }
    shared(button);
  } catch (e) {
    // The user closed the share sheet.
    if (e && e.name === 'AbortError') return;
    try {
      await copyText(link);
      shared(button);
    } catch (_) {
      showToast(t('list.shareFail'));
    }
  }
}

let nodlSynced = false;

// Closed when downloads are forbidden. At load the padlock takes its state without swinging.
export function syncShareNodlButton() {
  const btn = byId('pShareNodl');
  if (!btn) return;
  const closed = prefs.shareNoDownload !== false;
  const first = !nodlSynced;
  nodlSynced = true;
  if (first) btn.classList.add('lock-snap');
  btn.classList.toggle('is-on', closed);
  btn.setAttribute('aria-pressed', closed ? 'true' : 'false');
  if (first) {
    flushStyles(btn);
    requestAnimationFrame(() => btn.classList.remove('lock-snap'));
  }
}

export function toggleShareNoDownload() {
  prefs.shareNoDownload = prefs.shareNoDownload === false;
  savePrefs();
  syncShareNodlButton();
  showToast(t(prefs.shareNoDownload ? 'list.shareNodlOn' : 'list.shareNodlOff'));
}

export function install() {
  const share = byId('pShare');
  if (share) {
    share.addEventListener('click', (e) => {
      e.stopPropagation();
      shareCurrentTrack(e.currentTarget).catch((err) => console.error('[ORVANE] share failed', err));
    });
  }
  const lock = byId('pShareNodl');
  if (lock) {
    lock.addEventListener('click', (e) => {
      e.stopPropagation();
      toggleShareNoDownload();
    });
  }
  syncShareNodlButton();
}
