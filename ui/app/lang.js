// The app's side of the wording: the language in force (state.lang), lookups that survive a
// missing wording module, and switching at run time.
import { state } from './state.js';
import { prefs, savePrefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { wordingModule as wording } from './globals.js';

// Without the module, run-time texts show their keys.
export function t(key, vars) {
  const m = wording();
  return m ? m.t(key, vars) : key;
}

// At load, before anything paints: the stored choice, else the system's; the static markup is
// translated at once. Returns the language in force.
export function chooseInitialLang() {
  const m = wording();
  if (!m) {
    state.lang = 'ru';
    return state.lang;
  }
  const wanted = prefs.lang ? prefs.lang : m.detect();
  state.lang = m.setLang(m.normalize(wanted));
  return state.lang;
}

// The boot's call passes { initial: true } and stores nothing, so a first run keeps following
// the system until the user picks a language.
export function applyLang(next, opts = {}) {
  const m = wording();
  if (!m) return;
  state.lang = m.setLang(m.normalize(next));
  if (!opts.initial) {
    prefs.lang = state.lang;
    savePrefs();
  }
  syncLangUi();
  hooks.syncSettingsUi();
  hooks.renderPalettePreview();
  hooks.syncCoverMatchUi();
  hooks.syncLoudLabUi();
  hooks.syncSleepButton();
}

// The language switch marks the button of the language in force.
export function syncLangUi() {
  const group = byId('setLang');
  if (!group) return;
  for (const btn of group.querySelectorAll('[data-lang]')) {
    btn.setAttribute('aria-checked', btn.dataset.lang === state.lang ? 'true' : 'false');
  }
}

export function install() {
  const group = byId('setLang');
  if (!group) return;
  for (const btn of group.querySelectorAll('[data-lang]')) {
    btn.addEventListener('click', () => applyLang(btn.dataset.lang));
  }
  syncLangUi();
}
