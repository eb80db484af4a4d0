// The player document's script. It runs once, top to bottom, when the document loads.
// Feature modules register their hooks on import (see hooks.js); import them above the boot.
import { state } from './state.js';
import { initPrefs, prefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { STATIONS, APP_VERSION, stationById } from './stations.js';
import { currentHostWindow, windowCall } from './host.js';
import { chooseInitialLang, applyLang, bindLangSwitch } from './lang.js';
import { renderList, syncBandActive } from './list.js';
import { openPlayer, closePlayer } from './player.js';
import { bindQuitDialog } from './dialogs.js';
import { bindTitlebar } from './titlebar.js';
import { installKeyboard } from './keyboard.js';
import { bindHostEvents } from './host-events.js';
import { resolveProxyBase, warmRelay } from './relay.js';
import { isMacLike } from './platform.js';
import './nowplaying.js';
import './playback.js';
import './colors.js';
import { install as installCoverColors } from './cover-colors.js';
import { install as installCover } from './cover.js';
import { install as installMediaSession } from './media-session.js';

const HOST_REBIND_MS = 300;
const SILENT_UPDATE_CHECK_MS = 2500;
const FULL_MIN_W = 360;
const FULL_MIN_H = 600;
const TITLE = `ORVANE v.${APP_VERSION}`;

function wireDocument() {
  bindQuitDialog();
  const back = byId('backBtn');
  if (back) back.addEventListener('click', () => closePlayer());
  const play = byId('playBtn');
  if (play) play.addEventListener('click', () => hooks.togglePlayback());
  const pSettings = byId('pSettings');
  if (pSettings) pSettings.addEventListener('click', () => hooks.openSettings());
  bindTitlebar();
  bindLangSwitch();
  installKeyboard(document);
  const version = byId('tbVersion');
  if (version) version.textContent = `v.${APP_VERSION}`;
  const setVersion = byId('setVersion');
  if (setVersion) setVersion.textContent = `v.${APP_VERSION}`;
  // Stopping at once makes the relay drop its upstream connection straight away.
  window.addEventListener('pagehide', () => hooks.stopAudio());
}

function startStation() {
  if (prefs.resumeStation) {
    const last = stationById(prefs.lastStation);
    if (last) return last;
  }
  return prefs.autoplay ? STATIONS[0] : null;
}

// Runs on its own after the boot; the document is usable meanwhile.
async function desktopStart() {
  await resolveProxyBase();
  warmRelay();
  if (prefs.autoUpdate) setTimeout(() => hooks.checkForUpdate(false), SILENT_UPDATE_CHECK_MS);

  const audio = byId('audio');
  if (audio) audio.volume = hooks.targetVolume();
  hooks.ensureLoudnessGraph();
  hooks.applyMiniSkin();
  applyLang(state.lang, { initial: true });
  for (const step of [hooks.applyAlwaysOnTop, hooks.applyShortcuts, hooks.refreshAutostartRow]) {
    Promise.resolve()
      .then(step)
      .catch((e) => console.warn('[ORVANE] start-up step failed', e));
  }

  const station = startStation();
  if (station) {
    await openPlayer(station, { skipAnim: true });
    if (prefs.autoplay) {
      hooks.startStream(station);
      hooks.syncPlayButton();
    }
  }

  const win = currentHostWindow();
  if (!isMacLike()) {
    windowCall(win, 'setMinSize', { type: 'Logical', width: FULL_MIN_W, height: FULL_MIN_H });
  }
  if (prefs.startMini) await hooks.enterMiniMode();
  Promise.resolve()
    .then(() => hooks.keepWindowOnScreen())
    .catch((e) => console.warn('[ORVANE] keepWindowOnScreen failed', e));
  if (win && typeof win.onMoved === 'function') {
    try {
      Promise.resolve(
        win.onMoved(() => {
          if (!hooks.isNativeDragging()) hooks.scheduleKeepOnScreen();
        }),
      ).catch((e) => console.warn('[ORVANE] onMoved failed', e));
    } catch (e) {
      console.warn('[ORVANE] onMoved failed', e);
    }
  }
  if (win && typeof win.setTitle === 'function') {
    try {
      await win.setTitle(TITLE);
    } catch (e) {
      console.warn('[ORVANE] setTitle failed', e);
    }
  }
}

function boot() {
  // 1. preferences
  initPrefs();
  // 2. language, so nothing paints untranslated
  chooseInitialLang();
  // 3. elements and their wiring
  wireDocument();
  // 4. the generated palette
  if (prefs.randomColors) state.palette = hooks.buildPalette(hooks.ensurePaletteSeed());
  // 5. the station list and its mark
  renderList();
  syncBandActive();
  // 6. cover colours of the list
  if (prefs.coverColors) hooks.scheduleListCoverThemes();
  // 7. quick tooltips
  hooks.bindFastTips();
  // 8. host events, again later for a bridge that arrives late
  bindHostEvents();
  setTimeout(bindHostEvents, HOST_REBIND_MS);
  // 9. document title
  document.title = TITLE;

  desktopStart().catch((e) => console.error('[ORVANE] desktop start failed', e));
}

installCoverColors();
installCover();
installMediaSession();
boot();
