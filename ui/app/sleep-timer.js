// The sleep timer on the moon tool: off → 15 → 30 → 60 → 90 minutes → off. While it is set the
// tool shows the minutes left and its tooltip the time it ends; then the sound fades out and the
// engine stops as Stop does. Not stored: quitting forgets it.
//
// Cost: nothing runs while it is off; while it is set, one timer falls due once a minute, when
// the number shown changes; only the closing fade steps faster, while the sound changes.
//
// The fade lowers the output's ceiling (output-level.js), not the volume: the stored volume and
// the controls stay as they were, and the engine's own fades and reconnects go on beneath it. A
// Stop or another station during the fade is seen at the next step (the station set to play
// has changed) and gives the sound back to the engine; so does a new choice on the tool, and
// so does the listener touching the volume during the fade (they are awake), which also turns
// the timer off.
import { SLEEP_MINUTE_MS, SLEEP_FADE_MS } from 'orvane-config';
import { state } from './state.js';
import { prefs } from './prefs.js';
import { registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { t } from './lang.js';
import { showToast } from './toast.js';
import { clockTime } from './clock-time.js';
import { outputCeiling, setOutputCeiling } from './output-level.js';
import { stopAudio } from './playback.js';
import { syncPlayButton } from './play-buttons.js';

export const SLEEP_CHOICES = Object.freeze([15, 30, 60, 90]);
export { SLEEP_MINUTE_MS, SLEEP_FADE_MS };
export const FADE_STEP_MS = 50;
// The engine's fade-in, for the sound coming back after a new choice.
const RISE_MS = 240;

let minutes = 0; // the choice in force; 0 is off
let endsAt = 0; // when the fade begins (ms since the epoch)
let tickTimer = null; // the next change of the number shown
let ramp = null; // the running change of the ceiling: { timer, playingId }

const isSet = (id) => id !== null && id !== undefined;
const now = () => Date.now();

export function sleepMinutes() {
  return minutes;
}

export function sleepFading() {
  return ramp !== null && ramp.down;
}

// Whole minutes to the end, rounded up: "1" until the very end.
export function minutesLeft(at = now()) {
  if (!minutes) return 0;
  return Math.max(0, Math.ceil((endsAt - at) / SLEEP_MINUTE_MS));
}

function clearTick() {
  if (tickTimer !== null) clearTimeout(tickTimer);
  tickTimer = null;
}

function stopRamp() {
  if (ramp) clearInterval(ramp.timer);
  ramp = null;
}

// Moves the ceiling to `to` over `ms`; `shape` maps the elapsed share to the share of the way
// done. Each step first checks that the station it began with is still the one set to play.
function runRamp({ to, ms, down, shape = (f) => f, onEnd }) {
  stopRamp();
  const from = outputCeiling();
  const started = now();
  const run = { timer: null, playingId: state.playingId, down };
  run.timer = setInterval(() => {
    if (ramp !== run) return;
    if (down && state.playingId !== run.playingId) {
      // A Stop or another station: the engine has the sound again.
      stopRamp();
      setOutputCeiling(1);
      turnOff();
      return;
    }
    const f = Math.min(1, (now() - started) / ms);
    setOutputCeiling(from + (to - from) * shape(f));
    if (f >= 1) {
      stopRamp();
      if (onEnd) onEnd();
    }
  }, FADE_STEP_MS);
  ramp = run;
}

// The sound comes back at once or, with fades on, over the engine's fade-in time.
function giveSoundBack() {
  stopRamp();
  if (outputCeiling() >= 1) return;
  if (prefs.fade) runRamp({ to: 1, ms: RISE_MS, down: false });
  else setOutputCeiling(1);
}

function turnOff() {
  minutes = 0;
  endsAt = 0;
  clearTick();
  syncSleepButton();
}

// An even fall in loudness rather than in amplitude: a straight line sounds level for most of
// its length and then drops.
const fallShape = (f) => 1 - (1 - f) * (1 - f);

function beginFade() {
  clearTick();
  syncSleepButton();
  if (!isSet(state.playingId)) {
    turnOff();
    return;
  }
  console.log('[ORVANE] sleep timer: fading out');
  runRamp({
    to: 0,
    ms: SLEEP_FADE_MS,
    down: true,
    shape: fallShape,
    onEnd: () => {
      // As Stop ends: the engine stops, the buttons follow; the level is back for the next Play.
      stopAudio();
      syncPlayButton();
      setOutputCeiling(1);
      turnOff();
      console.log('[ORVANE] sleep timer: stopped');
    },
  });
}

// Falls due when the number shown changes, and at the end. Recomputed from the clock each
// time, so a late timer (a suspended machine) catches up instead of drifting.
function scheduleTick() {
  clearTick();
  const left = endsAt - now();
  if (left <= 0) {
    beginFade();
    return;
  }
  const untilChange = left - (Math.ceil(left / SLEEP_MINUTE_MS) - 1) * SLEEP_MINUTE_MS;
  tickTimer = setTimeout(() => {
    tickTimer = null;
    syncSleepButton();
    scheduleTick();
  }, untilChange);
}

// Any change of the volume by the listener; before the fade it leaves the timer alone.
export function volumeTouched() {
  if (!sleepFading()) return;
  giveSoundBack();
  turnOff();
  console.log('[ORVANE] sleep timer: off, the volume was touched');
  showToast(t('sleep.off'));
}

export function setSleepTimer(choice) {
  const next = SLEEP_CHOICES.includes(choice) ? choice : 0;
  giveSoundBack();
  clearTick();
  minutes = next;
  endsAt = next ? now() + next * SLEEP_MINUTE_MS : 0;
  if (next) scheduleTick();
  syncSleepButton();
}

export function cycleSleepTimer() {
  const i = SLEEP_CHOICES.indexOf(minutes);
  const next = i + 1 < SLEEP_CHOICES.length ? SLEEP_CHOICES[i + 1] : 0;
  setSleepTimer(next);
  showToast(next ? t('sleep.set', { n: next }) : t('sleep.off'));
}

function setTip(btn, text) {
  if (btn.getAttribute('aria-label') !== text) btn.setAttribute('aria-label', text);
  // The quick tooltips hold the title aside while the pointer is over the tool.
  if (btn.dataset.tipHold !== undefined && !btn.hasAttribute('title')) btn.dataset.tipHold = text;
  else if (btn.getAttribute('title') !== text) btn.setAttribute('title', text);
}

// Writes only what changed: the number changes once a minute at most.
export function syncSleepButton() {
  const btn = byId('pSleep');
  if (!btn) return;
  const left = byId('pSleepLeft');
  const counting = minutes > 0 && !sleepFading() && minutesLeft() > 0;
  const text = counting ? String(minutesLeft()) : '';
  if (left && left.textContent !== text) left.textContent = text;
  btn.classList.toggle('is-on', minutes > 0);
  btn.classList.toggle('is-counting', counting);
  const pressed = minutes > 0 ? 'true' : 'false';
  if (btn.getAttribute('aria-pressed') !== pressed) btn.setAttribute('aria-pressed', pressed);
  setTip(btn, minutes > 0 ? t('sleep.until', { time: clockTime(endsAt) }) : t('sleep.title'));
}

export function install() {
  registerHooks({ syncSleepButton });
  const btn = byId('pSleep');
  if (btn) {
    btn.addEventListener('click', (e) => {
      e.stopPropagation();
      cycleSleepTimer();
    });
  }
  syncSleepButton();
}
