// The host's events and what the document does with each. Features that live in their own
// modules are reached through hooks, so the table is complete and bound once.
import { state } from './state.js';
import { hooks } from './hooks.js';
import { hostEventApi } from './host.js';
import { handleCloseRequest } from './close-policy.js';
import { onTrayHostChanged } from './host-capabilities.js';

export const HOST_EVENTS = Object.freeze({
  'toggle-playback': () => hooks.togglePlayback(),
  'ask-quit': () => handleCloseRequest(),
  'check-update': () => hooks.checkForUpdate(true),
  'open-settings': () => hooks.openSettings(),
  'station-prev': () => hooks.switchMiniStation(-1),
  'station-next': () => hooks.switchMiniStation(1),
  'toggle-mini': () => (state.isMini ? hooks.exitMiniMode() : hooks.enterMiniMode()),
  // The payload is not read: the row asks the host again.
  'autostart-changed': () => hooks.refreshAutostartRow(),
  'volume-up': () => hooks.onOsVolumeDelta(5),
  'volume-down': () => hooks.onOsVolumeDelta(-5),
  'volume-mute': () => hooks.onOsVolumeMute(),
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
