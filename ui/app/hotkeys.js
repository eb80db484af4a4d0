// The four global hotkeys: how an accelerator reads on a key box, turning a key press into an
// accelerator, recording one on a settings row, and handing the whole set to the host, whose
// answer decides what is kept.
import { prefs, savePrefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { hostInvoke } from './host.js';
import { isMacLike } from './platform.js';
import { addKeyLayer } from './keyboard.js';
import { t } from './lang.js';
import { isWaylandSession } from './host-capabilities.js';

export const HOTKEY_SLOTS = Object.freeze(['toggle', 'prev', 'next', 'mini']);
export const REFUSED_FLASH_MS = 1600;
const EMPTY_KEY_BOX = '—';
const MODIFIER_CODE = /^(Control|Shift|Alt|Meta|OS)/;
const ARROWS = { ArrowLeft: '←', ArrowRight: '→', ArrowUp: '↑', ArrowDown: '↓' };

const MAX_TRIGGER_TEXT = 64;

let capturingRow = null;
// slot -> the desktop's description of the trigger it bound instead of the one recorded
let desktopTriggers = {};
const flashTimers = new Map(); // row -> timer of its refusal flash

// Stored preferences are not checked when read: a slot holding anything but text has no
// shortcut, and must not reach the host, which would refuse the whole set for it.
export function slotValue(slot) {
  const all = prefs.hotkeys;
  const v = all && typeof all === 'object' ? all[slot] : '';
  return typeof v === 'string' ? v : '';
}

export function hotkeyLabel(combo) {
  if (typeof combo !== 'string' || combo === '') return '';
  const mac = isMacLike();
  return combo
    .split('+')
    .map((token) => {
      if (token === 'CmdOrCtrl') return mac ? 'Cmd' : 'Ctrl';
      if (token === 'Super') return mac ? 'Cmd' : 'Win';
      if (ARROWS[token]) return ARROWS[token];
      return token.replace(/^(Key|Digit)/, '');
    })
    .join('+');
}

// The accelerator for a key press, or null while the press is not one yet (a modifier alone,
// or a key that every other program would lose if it were taken without a modifier).
export function comboFromEvent(e) {
  const code = e && typeof e.code === 'string' ? e.code : '';
  if (!code || MODIFIER_CODE.test(code)) return null;
  const mods = [];
  if (e.ctrlKey) mods.push('Ctrl');
  if (e.metaKey) mods.push('Super');
  if (e.altKey) mods.push('Alt');
  if (e.shiftKey) mods.push('Shift');
  if (mods.length === 0 && !/^F\d+$/.test(code) && !code.startsWith('Media')) return null;
  return [...mods, code].join('+');
}

// The media keys reach the player differently per system: macOS lends them only with a
// permission; on other desktops the desktop itself may hold them and pass them on through its
// media controls, and a Wayland session always does so.
function mediaHintKey() {
  if (isMacLike()) return 'set.mediaHint';
  return isWaylandSession() ? 'set.mediaHintWayland' : 'set.mediaHintDesktop';
}

export function showMediaKeyHint(visible) {
  const hint = byId('setMediaHint');
  if (hint) {
    const key = mediaHintKey();
    if (hint.dataset.i18n !== key) {
      hint.dataset.i18n = key;
      hint.textContent = t(key);
    }
    hint.hidden = !visible;
  }
  const grant = byId('setMediaGrant');
  if (grant) grant.hidden = !(visible && isMacLike());
}

// What a desktop that binds the shortcuts itself said of the triggers it chose instead.
function readDesktopTriggers(answer) {
  const out = {};
  const given = answer && typeof answer.triggers === 'object' ? answer.triggers : null;
  if (!given) return out;
  for (const slot of HOTKEY_SLOTS) {
    const text = given[slot];
    if (typeof text === 'string' && text.trim() !== '') out[slot] = text.trim().slice(0, MAX_TRIGGER_TEXT);
  }
  return out;
}

// Sends all four slots and the media-key switch; answers the accelerators the system refused.
export async function applyShortcuts() {
  const spec = {};
  for (const slot of HOTKEY_SLOTS) spec[slot] = slotValue(slot) || null;
  spec.mediaKeys = !!prefs.mediaKeys;
  const pending = hostInvoke('apply_shortcuts', { spec });
  if (!pending) return [];
  let answer;
  try {
    answer = await pending;
  } catch (e) {
    console.warn('[ORVANE] apply_shortcuts failed', e);
    return [];
  }
  const ok = answer !== null && typeof answer === 'object';
  // Read now, not when sent: the switch may have been turned off meanwhile.
  showMediaKeyHint(!!prefs.mediaKeys && ok && answer.mediaOk === false);
  desktopTriggers = ok ? readDesktopTriggers(answer) : {};
  syncHotkeyRows();
  return ok && Array.isArray(answer.failed) ? answer.failed.filter((a) => typeof a === 'string') : [];
}

function setKeyBox(row, text, empty) {
  const box = row.querySelector('.set-row__key');
  if (!box) return;
  box.textContent = text;
  box.classList.toggle('is-empty', empty);
}

function syncHotkeyRow(row) {
  if (row === capturingRow) {
    setKeyBox(row, t('set.waiting'), false);
    return;
  }
  const slot = row.dataset.hotkey;
  const label = hotkeyLabel(slotValue(slot));
  // The desktop has the last word on which keys run the shortcut.
  const chosen = label ? desktopTriggers[slot] : undefined;
  setKeyBox(row, chosen || label || EMPTY_KEY_BOX, !label);
  row.classList.toggle('is-desktop-trigger', !!chosen);
}

export function syncHotkeyRows() {
  for (const row of document.querySelectorAll('#settings [data-hotkey]')) syncHotkeyRow(row);
}

export function isCapturing() {
  return capturingRow !== null;
}

function clearFlash(row) {
  const timer = flashTimers.get(row);
  if (timer !== undefined) clearTimeout(timer);
  flashTimers.delete(row);
  row.classList.remove('is-bad');
}

function flashRefused(row) {
  clearFlash(row);
  row.classList.add('is-bad');
  flashTimers.set(
    row,
    setTimeout(() => {
      flashTimers.delete(row);
      row.classList.remove('is-bad');
    }, REFUSED_FLASH_MS),
  );
}

export function startHotkeyCapture(row) {
  if (!row || !row.dataset || !HOTKEY_SLOTS.includes(row.dataset.hotkey)) return;
  stopHotkeyCapture();
  clearFlash(row);
  capturingRow = row;
  row.classList.add('is-capturing');
  syncHotkeyRow(row);
}

export function stopHotkeyCapture() {
  const row = capturingRow;
  if (!row) return;
  capturingRow = null;
  row.classList.remove('is-capturing');
  syncHotkeyRow(row);
}

// The previous value goes back only if the slot still holds the refused combination: a newer
// recording made while the host was answering stays.
async function recordCombo(row, combo) {
  const slot = row.dataset.hotkey;
  const previous = prefs.hotkeys[slot];
  prefs.hotkeys[slot] = combo;
  stopHotkeyCapture();
  savePrefs();
  const failed = await applyShortcuts();
  if (!failed.includes(combo) || prefs.hotkeys[slot] !== combo) return;
  prefs.hotkeys[slot] = previous;
  savePrefs();
  applyShortcuts();
  hooks.syncSettingsUi();
  flashRefused(row);
}

function clearSlot(row) {
  prefs.hotkeys[row.dataset.hotkey] = '';
  stopHotkeyCapture();
  savePrefs();
  applyShortcuts();
}

// Every key press while a row captures ends here, the settings shortcut included.
function onCaptureKey(e) {
  const row = capturingRow;
  const name = e.key || e.code;
  if (name === 'Escape') stopHotkeyCapture();
  else if (name === 'Backspace' || name === 'Delete') clearSlot(row);
  else {
    const combo = comboFromEvent(e);
    if (combo) recordCombo(row, combo);
  }
  return true;
}

export function install() {
  for (const row of document.querySelectorAll('#settings [data-hotkey]')) {
    row.addEventListener('click', () => startHotkeyCapture(row));
  }
  addKeyLayer({ layer: 1, name: 'hotkey capture', active: () => capturingRow !== null, onKey: onCaptureKey });
  // The markup's hint speaks of macOS's Accessibility list; elsewhere the desktop's words.
  const hint = byId('setMediaHint');
  if (hint && !isMacLike()) {
    hint.dataset.i18n = mediaHintKey();
    hint.textContent = t(hint.dataset.i18n);
  }
  const grant = byId('setMediaGrant');
  if (grant) {
    grant.addEventListener('click', () => {
      const p = hostInvoke('open_input_permissions');
      if (p) p.catch(() => {});
    });
  }
  syncHotkeyRows();
}
