// The update dialog: the host's update check and install, and what to tell the user when the
// install fails. It shares the quit dialog's look (class quit-modal).
import { hostInvoke } from './host.js';
import { byId } from './dom.js';
import { addKeyLayer } from './keyboard.js';
import { t } from './lang.js';
import { APP_VERSION } from './stations.js';
import { closeMiniVolume } from './mini-volume.js';
import { closeVolPopover } from './volume-popover.js';

// True from the start of an install until it fails; it stays true after success, since the
// program restarts.
let updateInstalling = false;

export function isUpdateModalOpen() {
  const modal = byId('updateModal');
  return !!modal && !modal.hidden;
}

function setTitle(text) {
  const el = byId('updateTitle');
  if (el) el.textContent = text;
}

function setButton(id, { text, hidden = false, disabled = false }) {
  const el = byId(id);
  if (!el) return;
  if (text !== undefined) el.textContent = text;
  el.hidden = hidden;
  el.disabled = disabled;
}

function showModal(focusId) {
  const modal = byId('updateModal');
  if (!modal) return;
  modal.hidden = false;
  if (focusId) {
    const el = byId(focusId);
    if (el) el.focus();
  }
}

// In mini mode the line is cut, so its full wording is also its tooltip.
export function setUpdateText(text) {
  const el = byId('updateText');
  if (el) {
    el.textContent = text;
    el.title = text;
  }
  // A dialog owns the whole strip; the volume controls must not stay open under it.
  closeMiniVolume();
  closeVolPopover();
}

export function showUpdateAvailable(info) {
  const v = info && typeof info.version === 'string' ? info.version : '';
  setTitle(t('upd.title'));
  setUpdateText(v ? t('upd.textVersion', { v }) : t('upd.textGeneric'));
  setButton('updateConfirm', { text: t('upd.confirm') });
  setButton('updateLater', { text: t('upd.later') });
  showModal('updateConfirm');
}

export function showUpToDate() {
  setTitle(t('upd.none.title'));
  setUpdateText(t('upd.none.text', { v: APP_VERSION }));
  setButton('updateConfirm', { hidden: true });
  setButton('updateLater', { text: 'OK' });
  showModal('updateLater');
}

function showCheckFailed() {
  setTitle(t('upd.checkFail.title'));
  setUpdateText(t('upd.checkFail.text'));
  setButton('updateConfirm', { hidden: true });
  setButton('updateLater', { text: 'OK' });
  showModal(null);
}

export function hideUpdateModal() {
  if (updateInstalling) return;
  const modal = byId('updateModal');
  if (modal) modal.hidden = true;
}

// manual: report every outcome; silent: show the dialog only for an update.
export async function checkForUpdate(manual) {
  // An install in progress (or done, awaiting the restart) owns the dialog.
  if (updateInstalling) return;
  const pending = hostInvoke('check_update');
  if (!pending) return;
  let info;
  try {
    info = await pending;
  } catch (e) {
    console.warn('[ORVANE] update check failed', e);
    if (manual && !updateInstalling) showCheckFailed();
    return;
  }
  if (updateInstalling) return;
  if (info && typeof info === 'object' && typeof info.version === 'string' && info.version !== '') {
    showUpdateAvailable(info);
  } else if (manual) {
    showUpToDate();
  }
}

// The install's raw errors are English with a system error number; say what the user can do.
export function updateFailureText(detail) {
  const text = detail === undefined || detail === null ? '' : String(detail);
  const lower = text.toLowerCase();
  if (lower.includes('cross-device') || lower.includes('os error 18')) return t('upd.err.volume');
  if (lower.includes('permission denied') || lower.includes('os error 13')) return t('upd.err.perm');
  if (lower.includes('signature') || lower.includes('minisign')) return t('upd.err.sig');
  return text || t('upd.err.generic');
}

function refusalDetail(e) {
  if (e && typeof e === 'object' && typeof e.message === 'string' && e.message.trim()) {
    return e.message.trim();
  }
  if (e === undefined || e === null) return '';
  return String(e).trim();
}

function installFailed(e) {
  console.warn('[ORVANE] update install failed', e);
  updateInstalling = false;
  setButton('updateConfirm', { text: t('upd.retry') });
  setButton('updateLater', {});
  // The reason goes into the text line, so that in mini mode the title stays readable.
  setTitle(t('upd.fail.title'));
  setUpdateText(updateFailureText(refusalDetail(e)));
}

export async function runUpdateInstall() {
  if (updateInstalling) return;
  updateInstalling = true;
  setTitle(t('upd.title'));
  setButton('updateConfirm', { text: t('upd.installing'), disabled: true });
  setButton('updateLater', { disabled: true });
  const pending = hostInvoke('install_update');
  // Without a host nothing can be installed: a failure, never a success.
  if (!pending) {
    installFailed('');
    return;
  }
  try {
    await pending;
  } catch (e) {
    installFailed(e);
    return;
  }
  // The host normally restarts before answering; the dialog stays until it does.
  setUpdateText(t('upd.done'));
}

export function install() {
  const modal = byId('updateModal');
  if (!modal) return;
  for (const el of modal.querySelectorAll('[data-update-later]')) {
    el.addEventListener('click', () => hideUpdateModal());
  }
  const confirm = byId('updateConfirm');
  if (confirm) confirm.addEventListener('click', () => runUpdateInstall());
  addKeyLayer({
    layer: 2,
    rank: 1,
    name: 'update dialog',
    active: () => isUpdateModalOpen(),
    onKey: (e) => {
      if (e.key !== 'Escape') return false;
      hideUpdateModal();
      return true;
    },
  });
}
