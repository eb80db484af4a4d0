import { byId } from './dom.js';
import { currentHostWindow, windowCall } from './host.js';
import { showQuitModal } from './dialogs.js';
import { handleCloseRequest } from './close-policy.js';
import { enterMiniMode } from './mini.js';
import { openSettings } from './settings.js';

// The volume button belongs to the volume controls, which react to pointer down.
export function install() {
  on('winClose', () => {
    const win = currentHostWindow();
    if (!win || typeof win.close !== 'function') {
      showQuitModal();
      return;
    }
    // The host answers a close with ask-quit; if it refuses the close, apply the policy here
    // so the button is never dead.
    let p;
    try {
      p = Promise.resolve(win.close());
    } catch (e) {
      p = Promise.reject(e);
    }
    p.catch((e) => {
      console.warn('[ORVANE] close failed', e);
      handleCloseRequest();
    });
  });
  on('winMin', () => {
    windowCall(currentHostWindow(), 'minimize');
  });
  on('winMini', () => enterMiniMode());
  on('winSettings', () => openSettings());
}

function on(id, fn) {
  const el = byId(id);
  if (el) el.addEventListener('click', fn);
}
