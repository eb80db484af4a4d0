// One-line notices confirming an action. A new notice replaces the one on show at once and
// gets the full time.
import { byId } from './dom.js';

export const TOAST_MS = 1600;

let toastEl = null;
let hideTimer = null;

export function showToast(message) {
  const el = toastEl || byId('toast');
  if (!el) return;
  el.textContent = message === undefined || message === null ? '' : String(message);
  el.classList.add('is-on');
  if (hideTimer !== null) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = null;
    el.classList.remove('is-on');
  }, TOAST_MS);
}

export function install() {
  toastEl = byId('toast');
}
