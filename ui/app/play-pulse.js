// The Play button's pulse while it plays: scale 1 to 1.06 and back, eased in and out, 1.1 s a
// cycle, held at four sizes. A running style animation makes the web view update the page on
// every display frame even when its sizes change only six times a cycle, so a timer sets each
// size at the moment it changes, and only while the button can be seen.
import { byId } from './dom.js';

export const PULSE_MS = 1100;

// [moment within the cycle, scale from then on]. A size changes where the ease-in-out curve
// crosses halfway to the next one, so the ring's edge never moves by more than a pixel at once.
export const PULSE_STEPS = Object.freeze([
  [0, 1],
  [0.1416, 1.02],
  [0.25, 1.04],
  [0.3584, 1.06],
  [0.6416, 1.04],
  [0.75, 1.02],
  [0.8584, 1],
]);

let timer = null;
let origin = 0;

// Behind the list, under the settings, in the mini strip or on a hidden page nobody sees it.
function pulseSeen() {
  const btn = byId('playBtn');
  const player = byId('player');
  const settings = byId('settings');
  return (
    !!btn &&
    btn.classList.contains('playing') &&
    !!player &&
    player.classList.contains('is-visible') &&
    !(settings && settings.classList.contains('is-open')) &&
    !document.body.classList.contains('is-mini') &&
    document.visibilityState !== 'hidden'
  );
}

// The scale in force `ms` into the cycle, and how long it holds.
export function pulseAt(ms) {
  const phase = (((ms % PULSE_MS) + PULSE_MS) % PULSE_MS) / PULSE_MS;
  let i = PULSE_STEPS.length - 1;
  while (PULSE_STEPS[i][0] > phase) i -= 1;
  const ends = i + 1 < PULSE_STEPS.length ? PULSE_STEPS[i + 1][0] : 1;
  return { scale: PULSE_STEPS[i][1], holdMs: Math.max(1, Math.ceil((ends - phase) * PULSE_MS)) };
}

function setScale(scale) {
  const btn = byId('playBtn');
  if (!btn) return;
  const text = String(scale);
  if (btn.style.getPropertyValue('--pulse') !== text) btn.style.setProperty('--pulse', text);
}

function step() {
  const { scale, holdMs } = pulseAt(performance.now() - origin);
  setScale(scale);
  timer = setTimeout(step, holdMs);
}

export const pulseRunning = () => timer !== null;

export function syncPulse() {
  const run = pulseSeen();
  if (run && timer === null) {
    origin = performance.now();
    step();
  } else if (!run && timer !== null) {
    clearTimeout(timer);
    timer = null;
    const btn = byId('playBtn');
    if (btn) btn.style.removeProperty('--pulse');
  }
}

export function install() {
  const watched = [byId('playBtn'), byId('player'), byId('settings'), document.body].filter(Boolean);
  if (typeof MutationObserver === 'function') {
    const observer = new MutationObserver(syncPulse);
    for (const el of watched) observer.observe(el, { attributes: true, attributeFilter: ['class'] });
  }
  document.addEventListener('visibilitychange', syncPulse);
  syncPulse();
}
