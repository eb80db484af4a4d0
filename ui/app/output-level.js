// The output level: the target volume from the preferences, written through the loudness
// module's gain when it is attached and always to the audio element itself, and the one fade
// that may run at a time. Playback, the volume controls, mini mode, the loudness modes and the
// volume keys all go through here.
import { prefs } from './prefs.js';
import { byId } from './dom.js';
import { loudnessModule } from './globals.js';
import { loudnessGraphWanted } from './loud-mode.js';

export const FADE_STEP_MS = 25;
const FADE_MIN_CHANGE = 0.02;
const MUTED_AT = 0.001;

// The running fade: { timer, onCancel }, or null.
let fade = null;

// A factor 0..1 over every level written, lowered only by the sleep timer's closing fade: the
// engine's fades, the volume controls and reconnects go on working under it, and the stored
// volume is never touched. `requested` is the level last asked for, before the factor.
let ceiling = 1;
let requested = null;

const audioEl = () => byId('audio');

function loudnessAttached(l) {
  try {
    return !!(l && typeof l.isAttached === 'function' && l.isAttached());
  } catch (_) {
    return false;
  }
}

const clamp01 = (v) => {
  const n = Number(v);
  if (!Number.isFinite(n)) return 0;
  return Math.min(1, Math.max(0, n));
};

export function targetVolume() {
  const v = Number(prefs.volume) / 100;
  return Number.isFinite(v) ? Math.min(1, Math.max(0, v)) : 1;
}

// The gain path exists because some web views ignore the element's own volume on the relay
// stream; the element's volume is still set so the level works without a graph (flat, or a
// failed attach).
export function writeOutput(level) {
  requested = clamp01(level);
  const v = requested * ceiling;
  const audio = audioEl();
  if (audio) audio.muted = v <= MUTED_AT;
  const l = loudnessModule();
  const attach = l && audio && !loudnessAttached(l) && loudnessGraphWanted();
  if (attach && typeof l.attach === 'function') {
    try {
      l.attach(audio);
    } catch (_) {
      // no graph: the element alone carries the level
    }
  }
  if (loudnessAttached(l)) {
    try {
      if (typeof l.setVolume === 'function') l.setVolume(v);
      if (typeof l.resume === 'function') l.resume();
    } catch (_) {
      // the element's own volume below still applies
    }
  }
  if (audio) audio.volume = v;
}

export function readOutput() {
  if (ceiling < 1 && requested !== null) return requested;
  const l = loudnessModule();
  if (loudnessAttached(l) && typeof l.getVolume === 'function') {
    const v = Number(l.getVolume());
    if (Number.isFinite(v)) return clamp01(v);
  }
  const audio = audioEl();
  if (audio && Number.isFinite(audio.volume)) return audio.volume;
  return targetVolume();
}

export function outputCeiling() {
  return ceiling;
}

// Writes the level last asked for again under the new factor.
export function setOutputCeiling(factor) {
  const next = clamp01(factor);
  if (next === ceiling) return;
  ceiling = next;
  if (requested !== null) writeOutput(requested);
}

// The loudness graph's audio processing, asked to run again (a context suspended by the web
// view stays silent otherwise).
export function resumeLoudness() {
  const l = loudnessModule();
  if (!l || typeof l.resume !== 'function') return;
  try {
    l.resume();
  } catch (_) {
    // a context that will not resume leaves the element's own output
  }
}

const clockNow = () =>
  typeof performance !== 'undefined' && typeof performance.now === 'function' ? performance.now() : Date.now();

// Leaves the output where it is. The fade's onCancel runs: whatever waited for its end will not
// happen.
export function cancelFade() {
  const cancelled = fade;
  if (cancelled === null) return;
  clearInterval(cancelled.timer);
  fade = null;
  if (typeof cancelled.onCancel === 'function') cancelled.onCancel();
}

// Runs onDone (and resolves) when the target is reached. A fade cancelled before that (by
// cancelFade or a newer fade) never finishes; it runs onCancel instead.
export function fadeTo(target, ms, onDone, onCancel) {
  cancelFade();
  const to = clamp01(target);
  const from = readOutput();
  return new Promise((resolve) => {
    const finish = () => {
      if (typeof onDone === 'function') onDone();
      resolve(true);
    };
    if (!ms || ms <= 0 || Math.abs(to - from) < FADE_MIN_CHANGE) {
      writeOutput(to);
      finish();
      return;
    }
    const started = clockNow();
    const run = { timer: null, onCancel };
    run.timer = setInterval(() => {
      if (fade !== run) return;
      const f = Math.min(1, (clockNow() - started) / ms);
      writeOutput(from + (to - from) * f);
      if (f >= 1) {
        clearInterval(run.timer);
        fade = null;
        finish();
      }
    }, FADE_STEP_MS);
    fade = run;
  });
}
