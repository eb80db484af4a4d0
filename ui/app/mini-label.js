// The mini strip's station and its label: the station name or the current track, a marquee for a
// track too long for the strip, and the reveal of the station name after a step.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { STATIONS } from './stations.js';
import { syncMiniPlayButton } from './play-buttons.js';
import { setScreenTheme } from './colors.js';

export const MINI_STATION_FADE_MS = 400;
export const MINI_STATION_HOLD_MS = 1200;
const MARQUEE_MIN_MS = 8000;
const MARQUEE_MS_PER_PX = 8; // about 60 px a second: the span moves half its width per cycle
const FIT_SLACK_PX = 2;
const GAP = '    ·    ';
const NO_TRACK = '…';

// A counter instead of cancelled timers: a step of a reveal whose token is old does nothing.
let miniFlashToken = 0;
let miniFlashing = false;

export function stationForMini() {
  return state.current || STATIONS.find((s) => s.id === state.playingId) || STATIONS[0];
}

function trackLine() {
  const el = byId('pTrack');
  return el ? el.textContent.trim() : '';
}

function trackShown() {
  const track = trackLine();
  return !!prefs.miniTrack && track !== '' && track !== NO_TRACK;
}

function innerWidth(el) {
  const cs = window.getComputedStyle(el);
  const pad = (parseFloat(cs.paddingLeft) || 0) + (parseFloat(cs.paddingRight) || 0);
  return Math.max(0, el.clientWidth - pad);
}

export function applyMarquee(span, text) {
  if (!span || !span.isConnected) return;
  const label = span.parentElement;
  const visible = innerWidth(label);
  if (visible === 0) {
    // Measured while the strip is hidden: the next update measures again.
    delete label.dataset.text;
    return;
  }
  if (span.getBoundingClientRect().width <= visible + FIT_SLACK_PX) {
    span.className = '';
    label.classList.remove('is-scrolling');
    return;
  }
  span.className = 'mini__marquee';
  label.classList.add('is-scrolling');
  span.textContent = `${text}${GAP}${text}${GAP}`;
  const width = span.getBoundingClientRect().width || visible * 2;
  span.style.setProperty('--marquee-ms', `${Math.max(MARQUEE_MIN_MS, Math.round(width * MARQUEE_MS_PER_PX))}ms`);
}

export function paintMiniText(text, asTrack) {
  const label = byId('miniName');
  if (!label) return;
  label.classList.toggle('is-track', !!asTrack);
  if (label.dataset.text === text) return;
  label.dataset.text = text;
  label.classList.remove('is-scrolling');
  const span = document.createElement('span');
  span.className = 'mini__measure';
  span.textContent = text;
  label.replaceChildren(span);
  applyMarquee(span, text);
}

export function setMiniLabel(st) {
  if (!st) return;
  if (!miniFlashing && trackShown()) paintMiniText(trackLine(), true);
  else paintMiniText(st.name, false);
}

export function syncMiniUi(s) {
  const st = s || stationForMini();
  setScreenTheme(hooks.playerThemeFor(st));
  setMiniLabel(st);
  syncMiniPlayButton();
}

export function refreshMiniLabel() {
  const label = byId('miniName');
  if (label) delete label.dataset.text;
  syncMiniUi();
}

function fadeLabel(opacity) {
  const label = byId('miniName');
  if (!label) return;
  label.style.transition = `opacity ${MINI_STATION_FADE_MS}ms ease`;
  label.style.opacity = String(opacity);
}

// About 2 s: fade out, the station name, hold, then back to the track when one would show.
export function revealMiniStation(st) {
  const token = ++miniFlashToken;
  miniFlashing = true;
  fadeLabel(0);
  setTimeout(() => {
    if (token !== miniFlashToken) return;
    paintMiniText(st.name, false);
    fadeLabel(1);
    setTimeout(() => {
      if (token !== miniFlashToken) return;
      miniFlashing = false;
      if (!trackShown()) {
        setMiniLabel(st);
        return;
      }
      fadeLabel(0);
      setTimeout(() => {
        if (token !== miniFlashToken) return;
        setMiniLabel(st);
        fadeLabel(1);
      }, MINI_STATION_FADE_MS);
    }, MINI_STATION_HOLD_MS);
  }, MINI_STATION_FADE_MS);
}

export function cancelMiniReveal() {
  miniFlashToken += 1;
  miniFlashing = false;
  const label = byId('miniName');
  if (label) label.style.opacity = '1';
}

export const isRevealing = () => miniFlashing;
