// Colours taken from covers: the player follows the cover it shows, and with cover colours on
// every station row follows its own current cover, refreshed every 20 seconds. Pairs are
// sampled once per cover address and shared through one small cache.
import { ORIGIN } from 'orvane-config';
import { STATIONS } from './stations.js';
import { state } from './state.js';
import { prefs, savePrefs } from './prefs.js';
import { hooks, overrideHooks } from './hooks.js';
import { byId } from './dom.js';
import { showToast } from './toast.js';
import { coverSampler } from './globals.js';
import { t } from './lang.js';
import { screenStation, colorFor, setScreenTheme, applyPalette, syncCoverMatchUi } from './colors.js';
import { fetchStats } from './nowplaying.js';
import { cover, COVER_CACHE_LIMIT, osCoverModule, coverShown } from './cover-state.js';

const SAMPLE_SIZE = 48;
const LAST_ATTEMPT = 9;
const LIST_START_MS = 80;
const LIST_CYCLE_MS = 20000;
// A cover that neither loads nor fails would hold the rows' refresh for good.
export const LIST_IMAGE_LIMIT_MS = 15000;

const sampler = coverSampler;

export function coverPairFor(s) {
  if (!s || !prefs.coverColors) return null;
  const entry = cover.coverThemeByStation.get(s.id);
  return entry ? entry.pair : null;
}

export function colorForList(s) {
  return coverPairFor(s) || colorFor(s);
}

// The player, the mini strip and the share colours.
export function playerThemeFor(s) {
  if (!s) return null;
  if (!prefs.coverColors) return colorFor(s);
  const own = coverPairFor(s);
  if (own) return own;
  if (cover.coverPair && state.current && state.current.id === s.id) return cover.coverPair;
  return colorFor(s);
}

export function applyPlayerTheme() {
  const top = screenStation();
  if (top) setScreenTheme(playerThemeFor(top));
}

// With cover colours on, stations keep the last pair sampled for them.
export function resetCoverTheme() {
  cover.coverPair = null;
  if (!prefs.coverColors) cover.coverThemeByStation.clear();
  applyPlayerTheme();
  applyPalette();
}

function retryDelay(attempt) {
  if (attempt === 0) return 16;
  return attempt <= 3 ? 50 : 160;
}

function storePair(sid, key, pair) {
  cover.coverThemeByStation.set(sid, { key, pair });
  if (state.current && state.current.id === sid && (!cover.lastCoverUrl || cover.lastCoverUrl === key)) {
    cover.coverPair = pair;
    applyPlayerTheme();
  }
  applyPalette();
}

// Null when the pixels cannot be had yet (no decoded size, no canvas, a cover served without
// cross-origin permission) or hold no usable colour.
function samplePixels(img, engine) {
  if (!img || !img.naturalWidth || !img.naturalHeight) return null;
  const canvas = document.createElement('canvas');
  canvas.width = SAMPLE_SIZE;
  canvas.height = SAMPLE_SIZE;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) return null;
  try {
    ctx.drawImage(img, 0, 0, SAMPLE_SIZE, SAMPLE_SIZE);
    return engine.sampleCoverPixels(ctx.getImageData(0, 0, SAMPLE_SIZE, SAMPLE_SIZE).data);
  } catch (_) {
    return null;
  }
}

function attemptSample(img, key, attempt, sid, playerCover) {
  const engine = sampler();
  if (!prefs.coverColors || !engine || !key || sid === null || sid === undefined) return;
  const cached = cover.coverThemeCache.get(key);
  if (cached) {
    storePair(sid, key, cached);
    return;
  }
  const pair = samplePixels(img, engine);
  if (pair) {
    if (cover.coverThemeCache.size > COVER_CACHE_LIMIT) cover.coverThemeCache.clear();
    cover.coverThemeCache.set(key, pair);
    storePair(sid, key, pair);
    return;
  }
  if (attempt >= LAST_ATTEMPT) return;
  setTimeout(() => {
    if (!prefs.coverColors) return;
    // The player may show another cover by now.
    if (playerCover !== null && cover.lastCoverUrl !== playerCover) return;
    attemptSample(img, key, attempt + 1, sid, playerCover);
  }, retryDelay(attempt));
}

// stationId given: a station row's cover; otherwise the player's, for the open station.
export function rememberCoverTheme(img, key, attempt = 0, stationId) {
  const rowCover = stationId !== null && stationId !== undefined;
  const sid = rowCover ? stationId : state.current ? state.current.id : null;
  attemptSample(img, key, attempt, sid, rowCover ? null : cover.lastCoverUrl);
}

// Opening the player: the open station starts from the pair remembered for it.
export function adoptStationCoverPair(s) {
  const entry = s ? cover.coverThemeByStation.get(s.id) : null;
  cover.coverPair = entry ? entry.pair : null;
}

// Loads one row's cover and samples it; resolves once it has loaded or failed.
export function sampleCoverUrl(abs, sid) {
  return new Promise((resolve) => {
    const img = new Image();
    let timer = 0;
    const finish = () => {
      clearTimeout(timer);
      img.onload = null;
      img.onerror = null;
      resolve();
    };
    timer = setTimeout(finish, LIST_IMAGE_LIMIT_MS);
    img.crossOrigin = 'anonymous';
    img.onload = () => {
      rememberCoverTheme(img, abs, 0, sid);
      finish();
    };
    img.onerror = finish;
    img.src = abs;
  });
}

let listGeneration = 0;

export async function refreshListCoverThemes() {
  const oc = osCoverModule();
  if (!prefs.coverColors || cover.listCoverBusy || !oc) return;
  cover.listCoverBusy = true;
  const generation = listGeneration;
  try {
    for (const s of STATIONS) {
      if (!prefs.coverColors || generation !== listGeneration) break;
      let data = null;
      try {
        data = await fetchStats(s);
      } catch (_) {
        data = null;
      }
      const abs = data ? oc.coverUrlFromNowPlaying(data, s.id, ORIGIN) : '';
      if (!abs) continue;
      const known = cover.coverThemeByStation.get(s.id);
      const cached = cover.coverThemeCache.get(abs);
      if (cached) {
        if (!known || known.key !== abs) cover.coverThemeByStation.set(s.id, { key: abs, pair: cached });
        continue;
      }
      if (known && known.key === abs) continue;
      await sampleCoverUrl(abs, s.id);
    }
    applyPalette();
  } finally {
    cover.listCoverBusy = false;
  }
}

export function stopListCoverThemes() {
  listGeneration += 1;
  if (cover.listCoverTimer) clearTimeout(cover.listCoverTimer);
  cover.listCoverTimer = 0;
}

// Each cycle ends 80 ms plus 20 s before the next one starts.
export function scheduleListCoverThemes() {
  stopListCoverThemes();
  if (!prefs.coverColors) return;
  const generation = listGeneration;
  cover.listCoverTimer = setTimeout(async () => {
    cover.listCoverTimer = 0;
    try {
      await refreshListCoverThemes();
    } catch (e) {
      console.warn('[ORVANE] cover colours of the list failed', e);
    }
    if (prefs.coverColors && generation === listGeneration) {
      cover.listCoverTimer = setTimeout(scheduleListCoverThemes, LIST_CYCLE_MS);
    }
  }, LIST_START_MS);
}

export function setCoverColors(on) {
  prefs.coverColors = !!on;
  savePrefs();
  if (prefs.coverColors) {
    const img = byId('pCover');
    if (coverShown(img) && cover.lastCoverUrl) rememberCoverTheme(img, cover.lastCoverUrl);
    scheduleListCoverThemes();
  } else {
    stopListCoverThemes();
    resetCoverTheme();
  }
  hooks.syncSettingsUi();
  syncCoverMatchUi();
  showToast(t(prefs.coverColors ? 'coverMatch.on' : 'coverMatch.off'));
}

export function install() {
  // Cover colours build on the station colours' slots.
  overrideHooks({
    colorForList,
    playerThemeFor,
    setCoverColors,
  });
  const match = byId('pCoverMatch');
  if (match) match.addEventListener('click', () => setCoverColors(!prefs.coverColors));
}
