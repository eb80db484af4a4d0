import { state } from './state.js';
import { prefs, savePrefsSoon } from './prefs.js';
import { hooks } from './hooks.js';
import { byId, flushStyles } from './dom.js';
import { syncBandActive } from './list.js';
import { clearStatus } from './status-line.js';
import { setScreenTheme, syncCoverMatchUi } from './colors.js';
import { adoptStationCoverPair, playerThemeFor } from './cover-colors.js';
import { applyPlayerCover } from './cover.js';
import { syncPlayButton } from './play-buttons.js';
import { refreshNowPlaying, startPolling, stopPolling } from './nowplaying.js';

export const PLAYER_SLIDE_MS = 200;
const SLIDE_FALLBACK_MS = PLAYER_SLIDE_MS + 80;
const BASE_THEME_COLOR = '#0A0A0A';

// Resolves once: at the end of the element's own transform transition (children and other
// properties do not count), or after the fallback, whichever comes first.
export function waitPlayerSlide(el) {
  return new Promise((resolve) => {
    if (!el) {
      resolve();
      return;
    }
    let timer = null;
    const finish = () => {
      if (timer === null) return;
      clearTimeout(timer);
      timer = null;
      el.removeEventListener('transitionend', onEnd);
      resolve();
    };
    const onEnd = (e) => {
      if (e.target === el && e.propertyName === 'transform') finish();
    };
    el.addEventListener('transitionend', onEnd);
    timer = setTimeout(finish, SLIDE_FALLBACK_MS);
  });
}

// The screens that slide in from the right over the one before (the player, the recently played
// sheet, settings): shown, then slid in from off-screen.
export function slideScreenIn(el) {
  el.setAttribute('aria-hidden', 'false');
  el.classList.add('is-visible');
  flushStyles(el);
  el.classList.add('is-open');
}

// Slides the screen out, then hides it unless `reopened()` says it was opened again meanwhile;
// answers whether it hid it.
export async function slideScreenOut(el, reopened = () => false) {
  el.classList.remove('is-open');
  await waitPlayerSlide(el);
  if (reopened()) return false;
  el.classList.remove('is-visible');
  el.setAttribute('aria-hidden', 'true');
  return true;
}

// Band clicks, the boot and mini mode open instantly; only skipAnim: false slides.
// Selecting never starts or stops playback.
export function selectStation(s, opts = {}) {
  if (state.slideAnimating) return Promise.resolve();
  return openPlayer(s, { skipAnim: opts.skipAnim !== false });
}

export async function openPlayer(s, opts = {}) {
  if (state.slideAnimating || !s) return;
  state.slideAnimating = true;
  const player = byId('player');
  try {
    state.current = s;
    adoptStationCoverPair(s);
    setScreenTheme(playerThemeFor(s));
    if (prefs.lastStation !== s.id) {
      prefs.lastStation = s.id;
      savePrefsSoon();
    }
    setText('pWordmark', s.name);
    setText('pGenre', s.genre);
    setText('pTrack', '…');
    clearStatus();
    applyPlayerCover('');
    syncCoverMatchUi();
    syncPlayButton();
    hooks.syncRecentSheet();

    const list = byId('list');
    if (list) list.setAttribute('aria-hidden', 'true');
    if (player && opts.skipAnim) {
      // Jump into place; dropping is-instant after the flush replays the entrance.
      player.setAttribute('aria-hidden', 'false');
      player.classList.add('is-visible', 'is-instant', 'is-open');
      flushStyles(player);
      player.classList.remove('is-instant');
    } else if (player) {
      slideScreenIn(player);
      await waitPlayerSlide(player);
    }
  } catch (e) {
    console.error('[ORVANE] openPlayer failed', e);
  } finally {
    state.slideAnimating = false;
  }
  refreshNowPlaying();
  startPolling();
}

// The back button. Playback goes on; the station stays marked in the list.
export async function closePlayer() {
  const player = byId('player');
  if (state.slideAnimating || !player || !player.classList.contains('is-open')) return;
  state.slideAnimating = true;
  try {
    stopPolling();
    await slideScreenOut(player);
    const list = byId('list');
    if (list) list.removeAttribute('aria-hidden');
    applyPlayerCover('');
    const meta = document.querySelector('meta[name="theme-color"]');
    if (meta) meta.setAttribute('content', BASE_THEME_COLOR);
    state.current = null;
    syncBandActive();
  } catch (e) {
    console.error('[ORVANE] closePlayer failed', e);
  } finally {
    state.slideAnimating = false;
  }
}

export function install() {
  const back = byId('backBtn');
  if (back) back.addEventListener('click', () => closePlayer());
  const settings = byId('pSettings');
  if (settings) settings.addEventListener('click', () => hooks.openSettings());
}

function setText(id, text) {
  const el = byId(id);
  if (el) el.textContent = text;
}
