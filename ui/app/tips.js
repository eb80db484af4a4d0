// Quick tooltips in place of the system's own, which come late. While a tip host is under the
// pointer its title is held in data-tip-hold, so the system's tooltip never shows as well.
export const TIP_DELAY_MS = 900;
const GAP = 8; // from the host, and the least distance from the window's edges

// data-tip-hold: a title moved aside before its tip ever showed keeps its element a host.
const HOST_SELECTOR = [
  '[data-i18n-title]',
  '[title]',
  '[data-tip-hold]',
  '.player__repaint',
  '.iconbtn',
  '.titlebar__btn',
  '.mini__action',
  '.mini__nav',
].join(', ');

let showTimer = null;
let tipEl = null;
let locked = null; // the host whose tip is on show

function asElement(node) {
  if (!node) return null;
  if (node.nodeType === 1) return node;
  return node.parentElement || null;
}

export function tipHostOf(node) {
  const el = asElement(node);
  return el && typeof el.closest === 'function' ? el.closest(HOST_SELECTOR) : null;
}

export function tipTextOf(host) {
  if (!host) return '';
  const name = host.getAttribute('aria-label');
  if (name && name.trim()) return name.trim();
  const held = host.dataset ? host.dataset.tipHold : undefined;
  if (held && held.trim()) return held.trim();
  const title = host.getAttribute('title');
  return title ? title.trim() : '';
}

// Centred under the host, else above it when it would come too close to the bottom; always
// inside the window, even where neither fits (the 56px mini strip).
export function placeTip(hostRect, tipSize, view) {
  const { width: w, height: h } = tipSize;
  let left = hostRect.left + hostRect.width / 2 - w / 2;
  left = Math.max(GAP, Math.min(left, view.width - GAP - w));
  let top = hostRect.bottom + GAP;
  if (top + h > view.height - GAP) top = hostRect.top - GAP - h;
  top = Math.max(0, Math.min(top, view.height - h));
  return { left: Math.round(left), top: Math.round(top) };
}

function ensureTip() {
  if (tipEl) return tipEl;
  tipEl = document.createElement('div');
  tipEl.className = 'orvn-tip';
  tipEl.setAttribute('role', 'tooltip');
  tipEl.hidden = true;
  document.body.appendChild(tipEl);
  return tipEl;
}

function showTip(host) {
  showTimer = null;
  const text = tipTextOf(host);
  if (!text) return;
  const tip = ensureTip();
  locked = host;
  tip.textContent = text;
  tip.hidden = false;
  const r = tip.getBoundingClientRect();
  const pos = placeTip(host.getBoundingClientRect(), { width: r.width, height: r.height }, {
    width: window.innerWidth,
    height: window.innerHeight,
  });
  tip.style.left = `${pos.left}px`;
  tip.style.top = `${pos.top}px`;
}

export function hideTip() {
  if (showTimer !== null) clearTimeout(showTimer);
  showTimer = null;
  if (locked) {
    const held = locked.dataset.tipHold;
    if (held !== undefined && !locked.hasAttribute('title')) {
      locked.setAttribute('title', held);
      delete locked.dataset.tipHold;
    }
  }
  locked = null;
  if (tipEl) tipEl.hidden = true;
}

function onOver(e) {
  const host = tipHostOf(e.target);
  if (!host || host === locked) return;
  hideTip();
  if (!tipTextOf(host)) return;
  if (host.hasAttribute('title')) {
    host.dataset.tipHold = host.getAttribute('title');
    host.removeAttribute('title');
  }
  showTimer = setTimeout(() => showTip(host), TIP_DELAY_MS);
}

function onOut(e) {
  if (tipHostOf(e.target) === tipHostOf(e.relatedTarget)) return;
  hideTip();
}

// Where it cannot be told whether the device can hover, it is taken to be able to.
function canHover() {
  if (typeof window.matchMedia !== 'function') return true;
  try {
    return window.matchMedia('(any-hover: hover)').matches;
  } catch (_) {
    return true;
  }
}

export function bindFastTips() {
  if (window.__ORVN_TIPS_BOUND || !canHover()) return;
  window.__ORVN_TIPS_BOUND = true;
  document.addEventListener('pointerover', onOver, true);
  document.addEventListener('pointerout', onOut, true);
  document.addEventListener('pointerdown', hideTip, true);
  window.addEventListener('scroll', hideTip, true);
}

export function install() {
  bindFastTips();
}
