// The host's events and what the document does with each. The table is complete and bound once.
import { state } from './state.js';
import { hostEventApi } from './host.js';
import { handleCloseRequest } from './close-policy.js';
import { togglePlayback } from './playback.js';
import { checkForUpdate } from './update.js';
import { openSettings } from './settings.js';
import { enterMiniMode, exitMiniMode, switchMiniStation } from './mini.js';
import { refreshAutostartRow } from './settings-switches.js';
import { onOsVolumeDelta, onOsVolumeMute } from './volume.js';
import { onTrayHostChanged } from './host-capabilities.js';

// Every event the host sends and its payload's shape, as the host's own event table lists them
// (a test holds the two together): 'none' is null, 'boolean' true or false, 'position' { x, y }.
export const HOST_EVENT_PAYLOADS = Object.freeze({
  'toggle-playback': 'none',
  'station-prev': 'none',
  'station-next': 'none',
  'toggle-mini': 'none',
  'volume-up': 'none',
  'volume-down': 'none',
  'volume-mute': 'none',
  'ask-quit': 'none',
  'check-update': 'none',
  'open-settings': 'none',
  'autostart-changed': 'boolean',
  'tray-host-changed': 'boolean',
  'window-moved': 'position',
});

// What the document does with each; 'window-moved' is the window placement's own (bridge.js).
export const HOST_EVENTS = Object.freeze({
  'toggle-playback': () => togglePlayback(),
  'ask-quit': () => handleCloseRequest(),
  'check-update': () => checkForUpdate(true),
  'open-settings': () => openSettings(),
  'station-prev': () => switchMiniStation(-1),
  'station-next': () => switchMiniStation(1),
  'toggle-mini': () => (state.isMini ? exitMiniMode() : enterMiniMode()),
  // The payload is not read: the row asks the host again.
  'autostart-changed': () => refreshAutostartRow(),
  'volume-up': () => onOsVolumeDelta(5),
  'volume-down': () => onOsVolumeDelta(-5),
  'volume-mute': () => onOsVolumeMute(),
  'tray-host-changed': (present) => onTrayHostChanged(present),
});

const REBIND_MS = 300;

// Returns true when this call subscribed the events.
export function bindHostEvents() {
  const events = hostEventApi();
  if (!events || state.hostBound) return false;
  state.hostBound = true;
  for (const [name, run] of Object.entries(HOST_EVENTS)) {
    const handler = (e) => {
      try {
        const r = run(e ? e.payload : null);
        if (r && typeof r.catch === 'function') {
          r.catch((e) => console.error('[ORVANE] host event failed', name, e));
        }
      } catch (e) {
        console.error('[ORVANE] host event failed', name, e);
      }
    };
    try {
      Promise.resolve(events.listen(name, handler)).catch((e) =>
        console.warn('[ORVANE] listen failed', name, e),
      );
    } catch (e) {
      console.warn('[ORVANE] listen failed', name, e);
    }
  }
  return true;
}

// Again a little later, for a bridge that arrives after the document's script has run.
export function install() {
  bindHostEvents();
  setTimeout(bindHostEvents, REBIND_MS);
}
