import { prefs } from './prefs.js';
import { currentHostWindow } from './host.js';
import { confirmQuit, showQuitModal } from './dialogs.js';

// Every close request, from the host (ask-quit) or the title bar, ends here: hide to the
// tray, quit at once, or ask.
export function handleCloseRequest() {
  const win = currentHostWindow();
  if (prefs.closeToTray && win && typeof win.hide === 'function') {
    let p;
    try {
      p = Promise.resolve(win.hide());
    } catch (e) {
      p = Promise.reject(e);
    }
    // A window that refuses to hide must not leave the close request unanswered.
    p.catch((e) => {
      console.warn('[ORVANE] hide failed', e);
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
