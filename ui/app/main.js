// The player document's script. It runs once, top to bottom, when the document loads. Modules
// bind nothing when imported: the boot below installs each feature in its place in the order.
import { state } from './state.js';
import { initPrefs, prefs } from './prefs.js';
import { byId } from './dom.js';
import { STATIONS, APP_VERSION, stationById } from './stations.js';
import { currentHostWindow } from './host.js';
import { renderList, syncBandActive } from './list.js';
import { resolveProxyBase, warmRelay } from './relay.js';
import { FULL_MIN_W, FULL_MIN_H, setMinSize } from './window-frame.js';
import { applyAlwaysOnTop, refreshAutostartRow } from './settings-switches.js';
import { applyShortcuts } from './hotkeys.js';
import * as dialogs from './dialogs.js';
import * as player from './player.js';
import * as outputLevel from './output-level.js';
import * as loudLab from './loud-lab.js';
import * as playButtons from './play-buttons.js';
import * as playPulse from './play-pulse.js';
import * as playback from './playback.js';
import * as colors from './colors.js';
import * as titlebar from './titlebar.js';
import * as lang from './lang.js';
import * as keyboard from './keyboard.js';
import * as hostEvents from './host-events.js';
import { loadHostCapabilities } from './host-capabilities.js';
import * as toast from './toast.js';
import * as share from './share.js';
import * as tips from './tips.js';
import * as update from './update.js';
import * as coverColors from './cover-colors.js';
import * as cover from './cover.js';
import * as settings from './settings.js';
import * as volume from './volume.js';
import * as volumePopover from './volume-popover.js';
import * as miniVolume from './mini-volume.js';
import * as mini from './mini.js';
import * as windowPlacement from './window-placement.js';
import * as recentSheet from './recent-sheet.js';
import * as sleepTimer from './sleep-timer.js';

const SILENT_UPDATE_CHECK_MS = 2500;
const TITLE = `ORVANE v.${APP_VERSION}`;

// Elements and their wiring, and the hooks each feature fills, in this order.
function installFeatures() {
  dialogs.install();
  update.install();
  toast.install();
  share.install();
  player.install();
  loudLab.install();
  playButtons.install({ onToggle: () => playback.togglePlayback() });
  playPulse.install();
  playback.install();
  colors.install();
  coverColors.install();
  cover.install();
  volume.install();
  volumePopover.install();
  miniVolume.install();
  mini.install();
  titlebar.install();
  windowPlacement.install();
  lang.install();
  settings.install();
  recentSheet.install();
  sleepTimer.install();
  keyboard.install(document);
  for (const id of ['tbVersion', 'setVersion']) {
    const el = byId(id);
    if (el) el.textContent = `v.${APP_VERSION}`;
  }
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
  // Answered before any frame change below needs it.
  const capabilities = loadHostCapabilities();
  await resolveProxyBase();
  warmRelay();
  if (prefs.autoUpdate) setTimeout(() => update.checkForUpdate(false), SILENT_UPDATE_CHECK_MS);

  const audio = byId('audio');
  if (audio) audio.volume = outputLevel.targetVolume();
  loudLab.ensureLoudnessGraph();
  mini.applyMiniSkin();
  lang.applyLang(state.lang, { initial: true });
  for (const step of [applyAlwaysOnTop, applyShortcuts, refreshAutostartRow]) {
    Promise.resolve()
      .then(step)
      .catch((e) => console.warn('[ORVANE] start-up step failed', e));
  }

  const station = startStation();
  if (station) {
    await player.openPlayer(station, { skipAnim: true });
    if (prefs.autoplay) {
      playback.startStream(station);
      playButtons.syncPlayButton();
    }
  }

  const win = currentHostWindow();
  setMinSize(win, FULL_MIN_W, FULL_MIN_H);
  await capabilities;
  if (prefs.startMini) await mini.enterMiniMode();
  Promise.resolve()
    .then(() => windowPlacement.keepWindowOnScreen())
    .catch((e) => console.warn('[ORVANE] keepWindowOnScreen failed', e));
  if (win && typeof win.onMoved === 'function') {
    try {
      Promise.resolve(
        win.onMoved(() => {
          if (!windowPlacement.isNativeDragging()) windowPlacement.scheduleKeepOnScreen();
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
  lang.chooseInitialLang();
  // 3. elements and their wiring
  installFeatures();
  // 4. the generated palette
  if (prefs.randomColors) state.palette = colors.buildPalette(colors.ensurePaletteSeed());
  // 5. the station list and its mark
  renderList({ onSelect: (s) => player.selectStation(s, { skipAnim: true }) });
  syncBandActive();
  // 6. cover colours of the list
  if (prefs.coverColors) coverColors.scheduleListCoverThemes();
  // 7. quick tooltips
  tips.install();
  // 8. host events, again later for a bridge that arrives late
  hostEvents.install();
  // 9. document title
  document.title = TITLE;

  desktopStart().catch((e) => console.error('[ORVANE] desktop start failed', e));
}

boot();
