// What the desktop around the document offers, as the host reports it: asked once at boot
// (host_capabilities), then followed through the host's events. Until the host has answered,
// and without a host, the document behaves as if a tray host showed the tray icon.
import { hostInvoke } from './host.js';
import { byId } from './dom.js';

const caps = { trayHost: true, waylandSession: false };
// Counts the events, so an answer asked for before the latest event cannot undo it.
let changes = 0;

export function hasTrayHost() {
  return caps.trayHost;
}

// In a Wayland session the desktop keeps the keys of the whole desktop and lends them out.
export function isWaylandSession() {
  return caps.waylandSession;
}

// Without a tray host the close-to-tray row says that closing minimises instead.
function syncTrayHostHint() {
  const hint = byId('setTrayHint');
  if (hint) hint.hidden = caps.trayHost;
}

function setTrayHost(present) {
  caps.trayHost = present;
  syncTrayHostHint();
}

export async function loadHostCapabilities() {
  const asked = changes;
  const pending = hostInvoke('host_capabilities');
  if (!pending) return;
  try {
    const answer = await pending;
    if (answer && typeof answer.waylandSession === 'boolean') caps.waylandSession = answer.waylandSession;
    if (asked !== changes) return;
    if (answer && typeof answer.trayHost === 'boolean') setTrayHost(answer.trayHost);
  } catch (e) {
    console.warn('[ORVANE] host_capabilities failed', e);
  }
}

// The host event tray-host-changed; its payload is the new state.
export function onTrayHostChanged(present) {
  if (typeof present !== 'boolean') return;
  changes += 1;
  setTrayHost(present);
}
