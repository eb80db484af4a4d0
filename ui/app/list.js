import { STATIONS } from './stations.js';
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';

// Station id -> its band; later colour changes repaint through it without rebuilding the list.
export const bandById = new Map();

export function paintBand(band, pair) {
  if (!band || !pair) return;
  band.style.setProperty('--band-bg', pair.bg);
  band.style.setProperty('--band-fg', pair.fg);
}

// onSelect(station) runs on a band's click.
export function renderList({ onSelect }) {
  const list = byId('list');
  if (!list) return;
  list.textContent = '';
  bandById.clear();
  STATIONS.forEach((s, i) => {
    const band = document.createElement('button');
    band.type = 'button';
    band.className = 'band';
    band.dataset.sid = String(s.id);
    band.setAttribute('aria-pressed', 'false');
    paintBand(band, hooks.colorForList(s) || { bg: s.bg, fg: s.fg });
    band.style.setProperty('--delay', `${i * 50}ms`);
    const name = document.createElement('span');
    name.className = 'band__name';
    name.textContent = s.name;
    const genre = document.createElement('span');
    genre.className = 'band__genre';
    genre.textContent = s.genre;
    band.append(name, genre);
    band.addEventListener('click', () => onSelect(s));
    bandById.set(s.id, band);
    list.appendChild(band);
  });
}

// The marked band: the station set to play, else the open one, else the one last opened, so
// after a stop the list still shows where the user left.
export function markedStationId() {
  if (state.playingId !== null && state.playingId !== undefined) return state.playingId;
  if (state.current) return state.current.id;
  return prefs.lastStation;
}

export function syncBandActive() {
  const list = byId('list');
  const audio = byId('audio');
  const playing =
    state.playingId !== null && state.playingId !== undefined && !!audio && !audio.paused;
  const marked = markedStationId();
  const hasLive = bandById.has(marked);
  if (list) list.classList.toggle('has-live', hasLive);
  for (const [id, band] of bandById) {
    const live = hasLive && id === marked;
    band.classList.toggle('is-live', live);
    band.classList.toggle('is-playing', live && playing);
    band.setAttribute('aria-pressed', live && playing ? 'true' : 'false');
  }
}
