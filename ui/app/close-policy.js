import { prefs } from './prefs.js';
import { currentHostWindow } from './host.js';
import { confirmQuit, showQuitModal } from './dialogs.js';
import { hasTrayHost } from './host-capabilities.js';

// Every close request, from the host (ask-quit) or the title bar, ends here: hide to the
// tray, quit at once, or ask. Where no tray host shows the tray icon, a hidden window could
// not be reached again: it is minimised instead.
export function handleCloseRequest() {
  const win = currentHostWindow();
  const method = hasTrayHost() ? 'hide' : 'minimize';
  if (prefs.closeToTray && win && typeof win[method] === 'function') {
    let p;
    try {
      p = Promise.resolve(win[method]());
    } catch (e) {
      p = Promise.reject(e);
    }
    // A window that refuses must not leave the close request unanswered.
    p.catch((e) => {
      console.warn(`[ORVANE] ${method} failed`, e);
      quitOrAsk();
    });
    return;
  }
  quitOrAsk();
}

function quitOrAsk() {
  if (!prefs.confirmQuit) confirmQuit();
  else showQuitModal();
}
