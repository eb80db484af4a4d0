// The volume popover of the full window: a rail under (or over) the title bar's or the player's
// volume button. Its buttons react to pointer down, not to click: the web views often swallow
// the click on an image inside a button, and a later blur would close a popover a click opened.
import { state } from './state.js';
import { registerHooks } from './hooks.js';
import { byId, flushStyles } from './dom.js';
import { addKeyLayer } from './keyboard.js';
import { currentVolume, restoreVolume, syncVolumeUi, onVolumeWheel, stepVolumeByKey } from './volume.js';

export const POP_W = 96;
export const POP_H = 184;
const GAP = 8;
const EDGE = 6;
const HIDE_AFTER_MS = 160;
const ANCHOR_IDS = ['winVolume', 'pVolume'];

let popOpen = false;
let volAnchorBtn = null;

export const isVolPopoverOpen = () => popOpen;

// In window pixels: below the button when it fits above the window's bottom margin, else above
// it, never closer than 8 px to the top.
export function popoverPlacement(btnRect, winW, winH) {
  const centre = btnRect.left + btnRect.width / 2;
  const left = Math.max(EDGE, Math.min(centre - POP_W / 2, winW - POP_W - EDGE));
  const below = btnRect.bottom + GAP + POP_H <= winH - GAP;
  const top = below ? btnRect.bottom + GAP : Math.max(GAP, btnRect.top - GAP - POP_H);
  return { left: Math.floor(left + 0.5), top: Math.floor(top + 0.5), below };
}

export function positionVolPopover(btn) {
  const pop = byId('volPopover');
  if (!pop || !btn) return;
  const p = popoverPlacement(btn.getBoundingClientRect(), window.innerWidth, window.innerHeight);
  pop.style.left = `${p.left}px`;
  pop.style.top = `${p.top}px`;
  pop.style.transformOrigin = p.below ? '50% 0' : '50% 100%';
}

export function openVolPopover(anchor) {
  if (state.isMini) return;
  const pop = byId('volPopover');
  const btn = anchor || byId('winVolume') || byId('pVolume');
  if (!pop || !btn) return;
  popOpen = true;
  volAnchorBtn = btn;
  pop.hidden = false;
  syncVolumeUi();
  positionVolPopover(btn);
  for (const id of ANCHOR_IDS) {
    const b = byId(id);
    if (b) b.setAttribute('aria-expanded', b === btn ? 'true' : 'false');
  }
  // From the hidden state just left, so the opening transition runs.
  flushStyles(pop);
  pop.classList.add('is-open');
}

export function closeVolPopover() {
  if (!popOpen) return;
  popOpen = false;
  state.volDragging = false;
  volAnchorBtn = null;
  const pop = byId('volPopover');
  if (pop) pop.classList.remove('is-open');
  for (const id of ANCHOR_IDS) {
    const b = byId(id);
    if (b) b.setAttribute('aria-expanded', 'false');
  }
  setTimeout(() => {
    if (!popOpen && pop) pop.hidden = true;
  }, HIDE_AFTER_MS);
}

// An open popover moves to the other button.
export function toggleVolPopover(btn) {
  if (popOpen && volAnchorBtn === btn) closeVolPopover();
  else openVolPopover(btn);
}

function isPrimaryPress(e) {
  return typeof e.button !== 'number' || e.button === 0;
}

function bindAnchor(btn) {
  btn.addEventListener('pointerdown', (e) => {
    if (!isPrimaryPress(e)) return;
    e.preventDefault();
    e.stopPropagation();
    if (currentVolume() === 0) restoreVolume();
    toggleVolPopover(btn);
  });
  btn.addEventListener('wheel', onVolumeWheel, { passive: false });
}

export function install() {
  for (const id of ANCHOR_IDS) {
    const btn = byId(id);
    if (btn) bindAnchor(btn);
  }
  // Seen in the capture phase, before anything under the pointer can stop it.
  window.addEventListener(
    'pointerdown',
    (e) => {
      if (!popOpen) return;
      const pop = byId('volPopover');
      const t = e.target;
      if (t && ((pop && pop.contains(t)) || (volAnchorBtn && volAnchorBtn.contains(t)))) return;
      closeVolPopover();
    },
    true,
  );
  addKeyLayer({
    layer: 3,
    name: 'volume popover',
    active: () => popOpen,
    onKey: (e) => {
      if (e.key === 'Escape') {
        closeVolPopover();
        return true;
      }
      if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
        stepVolumeByKey(e.key === 'ArrowUp');
        return true;
      }
      return false;
    },
  });
  registerHooks({ closeVolPopover });
}
