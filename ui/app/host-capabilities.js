// What the desktop around the document and the host offer, as the host reports it: asked once
// at boot (host_capabilities), then followed through the host's events. Until the host has
// answered, and without a host, the document behaves as if a tray host showed the tray icon in
// an X11 session, and sets the window's frame with separate size and position requests.
import { hostInvoke } from './host.js';
import { byId } from './dom.js';

const caps = { trayHost: true, sessionType: 'x11', frameInOneCall: false };
const SESSION_TYPES = ['x11', 'wayland'];
// Counts the events, so an answer asked for before the latest event cannot undo it.
let changes = 0;

export function hasTrayHost() {
  return caps.trayHost;
}

// set_outer_frame sets origin, size and limits in one request.
export function canSetFrameInOneCall() {
  return caps.frameInOneCall;
}

export function sessionType() {
  return caps.sessionType;
}

// In a Wayland session the desktop keeps the keys of the whole desktop and lends them out.
export function isWaylandSession() {
  return caps.sessionType === 'wayland';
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

// Members the host leaves out or sends in another shape keep their defaults.
export async function loadHostCapabilities() {
  const asked = changes;
  const pending = hostInvoke('host_capabilities');
  if (!pending) return;
  try {
    const answer = await pending;
    if (!answer || typeof answer !== 'object') return;
    if (typeof answer.frameInOneCall === 'boolean') caps.frameInOneCall = answer.frameInOneCall;
    if (SESSION_TYPES.includes(answer.sessionType)) caps.sessionType = answer.sessionType;
    // A tray-host-changed that came meanwhile is newer than this answer.
    if (asked === changes && typeof answer.trayHost === 'boolean') setTrayHost(answer.trayHost);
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
