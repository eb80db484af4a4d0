// The quit confirmation. The update dialog shares its look and markup conventions.
import { hostInvoke } from './host.js';
import { byId } from './dom.js';
import { addKeyLayer } from './keyboard.js';
import { closeMiniVolume } from './mini-volume.js';
import { closeVolPopover } from './volume-popover.js';

export function isQuitModalOpen() {
  const modal = byId('quitModal');
  return !!modal && !modal.hidden;
}

export function showQuitModal() {
  const modal = byId('quitModal');
  if (!modal) return;
  // A dialog owns the whole strip in mini mode; the drawer must not stay under it.
  closeMiniVolume();
  closeVolPopover();
  modal.hidden = false;
  const confirm = byId('quitConfirm');
  if (confirm) confirm.focus();
}

export function hideQuitModal() {
  const modal = byId('quitModal');
  if (modal) modal.hidden = true;
}

export function confirmQuit() {
  hideQuitModal();
  const p = hostInvoke('quit_app');
  if (p) p.catch((e) => console.warn('[ORVANE] quit_app failed', e));
}

export function install() {
  const modal = byId('quitModal');
  if (!modal) return;
  for (const el of modal.querySelectorAll('[data-quit-cancel]')) {
    el.addEventListener('click', () => hideQuitModal());
  }
  const confirm = byId('quitConfirm');
  if (confirm) confirm.addEventListener('click', () => confirmQuit());
  addKeyLayer({
    layer: 2,
    rank: 2,
    name: 'quit dialog',
    active: () => isQuitModalOpen(),
    onKey: (e) => {
      if (e.key === 'Escape') {
        hideQuitModal();
        return true;
      }
      if (e.key === 'Enter') {
        confirmQuit();
        return true;
      }
      return false;
    },
  });
}
