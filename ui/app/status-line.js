// The player's status line (pListeners): playback's texts and the listener count share it.
// Who wins:
//   - playback's texts are shown whenever playback sets them;
//   - the listener count replaces anything else ("CLICK PLAY AGAIN" included), but never shows
//     while a start or reconnect has not sounded yet, nor over "STREAM ERROR";
//   - a stop or the first sound takes away "CONNECTING…" and "RECONNECTING…", nothing else;
//   - opening a station's screen empties it.
// The texts are English in both languages.
import { state } from './state.js';
import { byId } from './dom.js';

export const STATUS = Object.freeze({
  connecting: 'CONNECTING…',
  reconnecting: 'RECONNECTING…',
  error: 'STREAM ERROR',
  clickAgain: 'CLICK PLAY AGAIN',
});

const line = () => byId('pListeners');

export function statusText() {
  const el = line();
  return el ? el.textContent : '';
}

function write(text) {
  const el = line();
  // Polls repeat the same count; writing it again would repaint the line.
  if (el && el.textContent !== text) el.textContent = text;
}

// One of STATUS, from playback.
export function showPlaybackStatus(text) {
  write(text);
}

// Playback is no longer connecting: it sounds, or it stopped.
export function clearConnectingStatus() {
  const text = statusText();
  if (text === STATUS.connecting || text === STATUS.reconnecting) write('');
}

export function showListenerCount(n) {
  if (!line() || state.connecting || statusText() === STATUS.error) return;
  write(n > 0 ? `${n} ON AIR` : '');
}

export function clearStatus() {
  write('');
}
