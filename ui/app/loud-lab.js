// The loudness modes and their panel on the settings screen: which mode is in force, pushing it
// into the loudness engine (loudness.js, reached through globals.js), and the panel's buttons,
// hint and meter line. Without the engine the player plays untouched and the panel still works.
//
// The meter costs a frame loop in the engine and a repaint per text change here, so both run
// only while the meter line can be seen: a mode other than flat, the line inside the window (the
// settings screen open, its body scrolled to it) and the page shown.
import { prefs, savePrefs } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { loudnessModule } from './globals.js';
import { targetVolume, outputCeiling } from './output-level.js';
import { t } from './lang.js';
import { currentLoudLab, isLoudLabMode as isMode, loudnessGraphWanted } from './loud-mode.js';
import { showToast } from './toast.js';

const TRIM_DB = Object.freeze({ dry: 0, trim6: -6, trim8: -8, agc: 0 });
const PROFILE = 'radio';
export const PANEL_REFRESH_MS = 250;
export const METER_IDLE_TEXT = 'RMS — · pk — · gain 0';
const MUTED_AT = 0.001;
const FLOOR_DB = -120;

// Whether the meter line lies inside the window; without a way to tell, it counts as seen.
let meterInView = true;
let refreshTimer = null;

// Calls one operation of the engine; a missing operation or a throw counts as no answer.
function call(engine, name, ...args) {
  if (!engine || typeof engine[name] !== 'function') return undefined;
  try {
    return engine[name](...args);
  } catch (e) {
    console.warn(`[ORVANE] loudness ${name} failed`, e);
    return undefined;
  }
}

const attached = (engine) => call(engine, 'isAttached') === true;
const pageShown = () => document.visibilityState !== 'hidden';
const meterSeen = () => meterInView && pageShown() && !!byId('loudLab');

// The meter is followed only where someone can read it; levelling meters for itself.
function followMeter(engine) {
  call(engine, 'setFollowMeter', currentLoudLab() !== 'flat' && meterSeen());
}

function syncPanelRefresh() {
  const run = currentLoudLab() !== 'flat' && meterSeen();
  if (run && refreshTimer === null) {
    refreshTimer = setInterval(syncLoudLabUi, PANEL_REFRESH_MS);
  } else if (!run && refreshTimer !== null) {
    clearInterval(refreshTimer);
    refreshTimer = null;
  }
}

export function applyLoudness() {
  const engine = loudnessModule();
  if (engine) {
    call(engine, 'setMode', PROFILE);
    const mode = currentLoudLab();
    if (mode === 'flat') {
      call(engine, 'setNormalize', false);
      call(engine, 'setTrimDb', 0);
    } else {
      call(engine, 'setTrimDb', TRIM_DB[mode]);
      call(engine, 'setNormalize', mode === 'agc');
    }
    followMeter(engine);
  }
  syncPanelRefresh();
}

// Called at boot, on every stream try and on the first audible frame.
export function ensureLoudnessGraph() {
  const engine = loudnessModule();
  if (!engine) return;
  applyLoudness();
  const audio = byId('audio');
  if (!audio) return;
  // An attached engine has just had its settings re-applied above.
  if (!attached(engine) && loudnessGraphWanted() && (audio.src || !audio.paused)) {
    call(engine, 'attach', audio);
  }
  // Under the sleep timer's closing fade, as writeOutput would write it.
  const target = targetVolume() * outputCeiling();
  audio.muted = target <= MUTED_AT;
  audio.volume = target;
  if (attached(engine)) {
    call(engine, 'setVolume', target);
    call(engine, 'resume');
    // Playback goes on once the graph has taken over the output.
    if (!audio.paused) {
      try {
        const p = audio.play();
        if (p && typeof p.catch === 'function') p.catch(() => {});
      } catch (_) {
        // a refusal changes nothing here
      }
    }
  }
  syncLoudLabUi();
}

export function setLoudLab(mode) {
  const next = isMode(mode) ? mode : 'flat';
  if (next === currentLoudLab()) {
    ensureLoudnessGraph();
    return;
  }
  prefs.loudLab = next;
  savePrefs();
  ensureLoudnessGraph();
  hooks.syncSettingsUi();
  syncLoudLabUi();
  showToast(t(`lab.toast.${next}`));
}

export function bindLoudLabSwitch(root) {
  if (!root) return;
  for (const btn of root.querySelectorAll('[data-loud-lab]')) {
    btn.addEventListener('click', () => setLoudLab(btn.dataset.loudLab));
  }
}

// "—" for no level (−120 dB or less, or not a number); one decimal, "+" when above zero.
export function formatLoudLabDb(n) {
  if (typeof n !== 'number' || !Number.isFinite(n) || !(n > FLOOR_DB)) return '—';
  const r = Math.round(n * 10) / 10;
  const text = (r === 0 ? 0 : r).toFixed(1);
  return r > 0 ? `+${text}` : text;
}

export function loudLabMeterText() {
  const engine = loudnessModule();
  const isAttached = attached(engine);
  if (currentLoudLab() === 'flat' && !isAttached) return t('lab.meter.flat');
  if (!isAttached) return METER_IDLE_TEXT;
  const m = call(engine, 'getMeter');
  if (!m || typeof m !== 'object') return METER_IDLE_TEXT;
  const f = formatLoudLabDb;
  return `RMS ${f(m.rmsDb)} dB  ·  pk ${f(m.peakDb)} dB  ·  gain ${f(m.gainDb)}`;
}

// Each write only when the shown value changes: a new text repaints the screen.
function setText(el, text) {
  if (el && el.textContent !== text) el.textContent = text;
}

export function syncLoudLabUi() {
  const panel = byId('loudLab');
  if (!panel) return;
  const mode = currentLoudLab();
  for (const btn of panel.querySelectorAll('[data-loud-lab]')) {
    const checked = btn.dataset.loudLab === mode ? 'true' : 'false';
    if (btn.getAttribute('aria-checked') !== checked) btn.setAttribute('aria-checked', checked);
  }
  setText(byId('loudLabHint'), t(`lab.hint.${mode}`));
  setText(byId('loudLabMeter'), loudLabMeterText());
}

function onMeterSight() {
  followMeter(loudnessModule());
  syncPanelRefresh();
  if (meterSeen()) syncLoudLabUi();
}

// A line that only touches the window's edge (the closed settings screen lies just right of it)
// counts as intersecting for the observer, so only some of it in view counts here; the second
// threshold makes the observer report that change.
function watchMeterLine() {
  const line = byId('loudLabMeter');
  const IO = window.IntersectionObserver;
  if (!line || typeof IO !== 'function') return;
  try {
    const observer = new IO((entries) => {
      const last = entries[entries.length - 1];
      if (!last) return;
      meterInView = !!last.isIntersecting && last.intersectionRatio > 0;
      onMeterSight();
    }, { threshold: [0, 0.01] });
    observer.observe(line);
    meterInView = false;
  } catch (_) {
    meterInView = true;
  }
}

export function install() {
  bindLoudLabSwitch(byId('loudLabSwitch'));
  watchMeterLine();
  document.addEventListener('visibilitychange', onMeterSight);
  registerHooks({ syncLoudLabUi });
}
