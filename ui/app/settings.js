// The settings screen: it slides in from the right over the list or the player, shows every
// preference on its rows, and opens from the title bar, the player, the tray and Ctrl+comma.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks, registerHooks } from './hooks.js';
import { byId } from './dom.js';
import { addKeyLayer } from './keyboard.js';
import { slideScreenIn, slideScreenOut } from './player.js';
import { syncLangUi } from './lang.js';
import { renderPalettePreview, syncCoverMatchUi } from './colors.js';
import { syncLoudLabUi } from './loud-lab.js';
import { checkForUpdate } from './update.js';
import { APP_VERSION } from './stations.js';
import * as hotkeys from './hotkeys.js';
import { togglePref, refreshAutostartRow } from './settings-switches.js';
import { isVolPopoverOpen } from './volume-popover.js';
import { closeRecent } from './recent-sheet.js';

let settingsOpen = false;
// Set while an opening waits for mini mode to end, so a second request in that time is dropped.
let opening = false;
// Counts openings, so a slide-out that ends after the screen was opened again leaves it shown.
let openings = 0;

export function isSettingsOpen() {
  return settingsOpen;
}

export function syncSettingsUi() {
  const screen = byId('settings');
  if (!screen) return;
  for (const row of screen.querySelectorAll('[data-pref]')) {
    const key = row.dataset.pref;
    if (key === 'autostart') continue;
    row.setAttribute('aria-checked', prefs[key] ? 'true' : 'false');
  }
  hotkeys.syncHotkeyRows();
  const version = byId('setVersion');
  if (version) version.textContent = `v.${APP_VERSION}`;
  syncLangUi();
  syncCoverMatchUi();
  syncLoudLabUi();
}

export async function openSettings() {
  const screen = byId('settings');
  if (!screen || settingsOpen || opening) return;
  opening = true;
  try {
    // The strip has no room for the screen, and the tray leads here from mini mode too.
    if (state.isMini) {
      await hooks.exitMiniMode();
      if (state.isMini) return;
    }
  } finally {
    opening = false;
  }
  if (settingsOpen) return;
  hooks.closeVolPopover();
  closeRecent();
  settingsOpen = true;
  openings += 1;
  syncSettingsUi();
  renderPalettePreview();
  refreshAutostartRow();
  slideScreenIn(screen);
}

export async function closeSettings() {
  const screen = byId('settings');
  if (!screen || !settingsOpen) return;
  hotkeys.stopHotkeyCapture();
  settingsOpen = false;
  const closing = openings;
  await slideScreenOut(screen, () => openings !== closing || settingsOpen);
}

function toggleSettings() {
  return settingsOpen ? closeSettings() : openSettings();
}

const isSettingsShortcut = (e) =>
  (e.code === 'Comma' || e.key === ',') && (e.ctrlKey || e.metaKey) && !e.altKey;

function on(id, fn) {
  const el = byId(id);
  if (el) el.addEventListener('click', fn);
}

export function install() {
  registerHooks({
    openSettings,
    closeSettings,
    syncSettingsUi,
  });
  hotkeys.install();
  const screen = byId('settings');
  if (screen) {
    for (const row of screen.querySelectorAll('[data-pref]')) {
      row.addEventListener('click', () => togglePref(row));
    }
  }
  on('settingsBack', () => closeSettings());
  on('setCheckUpdate', () => {
    closeSettings();
    checkForUpdate(true);
  });
  // A dialog open over the screen owns Escape first (its entries rank lower in this layer).
  // The volume popover lies above the screen: one Escape closes it alone.
  addKeyLayer({
    layer: 2,
    rank: 3,
    name: 'settings',
    active: () => settingsOpen,
    onKey: (e) => {
      if (e.key !== 'Escape' || isVolPopoverOpen()) return false;
      closeSettings();
      return true;
    },
  });
  addKeyLayer({
    layer: 5,
    name: 'settings shortcut',
    active: () => true,
    onKey: (e) => {
      if (!isSettingsShortcut(e)) return false;
      toggleSettings();
      return true;
    },
  });
  syncSettingsUi();
}
