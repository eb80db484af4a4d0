// The "Recently played" sheet: the open station's recent tracks, sliding over the player the way
// the settings screen does (the same slide, Escape and the back arrow close it; the settings
// screen and mini mode close it too). Each row: the time the track first showed, the track as
// shown, and a button that copies "Artist - Title". The track on show is marked.
import { state } from './state.js';
import { registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { addKeyLayer } from './keyboard.js';
import { slideScreenIn, slideScreenOut } from './player.js';
import { t } from './lang.js';
import { showToast } from './toast.js';
import { copyText, splitTrackLine } from './share.js';
import { clockTime } from './clock-time.js';
import { recentTracks, clearRecentTracks, onRecentTracksChange } from './recent-tracks.js';
import { isVolPopoverOpen } from './volume-popover.js';

const SVG_NS = 'http://www.w3.org/2000/svg';

let sheetOpen = false;
// Counts openings, so a slide-out that ends after the sheet was opened again leaves it shown.
let openings = 0;

export function isRecentOpen() {
  return sheetOpen;
}

// "Artist - Title", as a listener would type it; a line without an artist is the title alone.
export function copyLine(text) {
  const { artist, title } = splitTrackLine(text);
  return artist ? `${artist} - ${title}` : title;
}

function copyIcon(doc) {
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'icon');
  svg.setAttribute('viewBox', '0 0 24 24');
  svg.setAttribute('aria-hidden', 'true');
  const back = doc.createElementNS(SVG_NS, 'path');
  back.setAttribute('d', 'M15.5 8.5v-4h-11v11h4');
  const front = doc.createElementNS(SVG_NS, 'rect');
  for (const [k, v] of [['x', '8.5'], ['y', '8.5'], ['width', '11'], ['height', '11']]) front.setAttribute(k, v);
  svg.append(back, front);
  return svg;
}

async function copyEntry(text) {
  try {
    await copyText(copyLine(text));
    showToast(t('recent.copied'));
  } catch (_) {
    showToast(t('recent.copyFail'));
  }
}

function row(doc, entry, current) {
  const li = doc.createElement('li');
  li.className = 'recent__row';
  if (current) {
    li.classList.add('is-current');
    li.setAttribute('aria-current', 'true');
  }
  const time = doc.createElement('time');
  time.className = 'recent__time';
  time.dateTime = new Date(entry.at).toISOString();
  time.textContent = clockTime(entry.at);
  const text = doc.createElement('span');
  text.className = 'recent__text';
  text.textContent = entry.text;
  const copy = doc.createElement('button');
  copy.type = 'button';
  copy.className = 'iconbtn recent__copy';
  // Keyed like the markup, so a language switch retitles the rows too.
  copy.setAttribute('data-i18n-title', 'recent.copy');
  copy.setAttribute('data-i18n-aria', 'recent.copy');
  copy.title = t('recent.copy');
  copy.setAttribute('aria-label', t('recent.copy'));
  copy.append(copyIcon(doc));
  copy.addEventListener('click', () => copyEntry(entry.text));
  li.append(time, text, copy);
  return li;
}

// Built only while the sheet is open: on opening, on a new track and on another station.
export function renderRecent() {
  const list = byId('recentList');
  if (!list || !sheetOpen) return;
  const station = state.current;
  const entries = station ? recentTracks(station.id) : [];
  const track = byId('pTrack');
  const shown = track ? track.textContent.trim() : '';
  const name = byId('recentStation');
  if (name) name.textContent = station ? station.name : '';
  list.replaceChildren(...entries.map((e) => row(document, e, e.text === shown)));
  const empty = byId('recentEmpty');
  if (empty) empty.hidden = entries.length > 0;
  const clear = byId('recentClear');
  if (clear) clear.disabled = entries.length === 0;
}

export function openRecent() {
  const sheet = byId('recent');
  if (!sheet || sheetOpen || !state.current || state.isMini) return;
  sheetOpen = true;
  openings += 1;
  renderRecent();
  const tool = byId('pRecent');
  if (tool) tool.setAttribute('aria-expanded', 'true');
  slideScreenIn(sheet);
}

export async function closeRecent() {
  const sheet = byId('recent');
  if (!sheet || !sheetOpen) return;
  sheetOpen = false;
  const closing = openings;
  const tool = byId('pRecent');
  if (tool) tool.setAttribute('aria-expanded', 'false');
  if (!(await slideScreenOut(sheet, () => openings !== closing || sheetOpen))) return;
  const list = byId('recentList');
  if (list) list.replaceChildren();
}

function clearShown() {
  const station = state.current;
  if (!station || recentTracks(station.id).length === 0) return;
  clearRecentTracks(station.id);
  showToast(t('recent.cleared'));
}

function on(id, fn) {
  const el = byId(id);
  if (el) el.addEventListener('click', fn);
}

export function install() {
  registerHooks({ syncRecentSheet: renderRecent });
  on('pRecent', (e) => {
    e.stopPropagation();
    openRecent();
  });
  on('recentBack', () => closeRecent());
  on('recentClear', () => clearShown());
  onRecentTracksChange(() => renderRecent());
  // Below the settings screen's entry: the two are never open together for long, and the
  // volume popover above the sheet takes one Escape alone.
  addKeyLayer({
    layer: 2,
    rank: 4,
    name: 'recently played',
    active: () => sheetOpen,
    onKey: (e) => {
      if (e.key !== 'Escape' || isVolPopoverOpen()) return false;
      closeRecent();
      return true;
    },
  });
}
