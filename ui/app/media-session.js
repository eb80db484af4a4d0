// Publishing the open station's track: to the web view's media session and, through the host,
// to the desktop's media controls.
import { ORIGIN } from 'orvane-config';
import { state } from './state.js';
import { prefs } from './prefs.js';
import { hooks } from './hooks.js';
import { byId } from './dom.js';
import { hostInvoke } from './host.js';
import { cover, osCoverModule, coverShown } from './cover-state.js';
import { noteTrack } from './track-notify.js';

const SESSION_ACTIONS = ['play', 'pause', 'stop'];

function splitLine(line, station) {
  const oc = osCoverModule();
  if (oc) return oc.splitTrack(line, station.name);
  const title = String(line || '').trim();
  return { artist: station.name, title: title || station.name };
}

function isPlaying() {
  const audio = byId('audio');
  return state.playingId !== null && state.playingId !== undefined && !!audio && !audio.paused;
}

// Play, pause and stop from the system all toggle: the player owns the state, and a "pause"
// that arrives while stopped means the listener wants sound.
function publishToSession(meta) {
  const session = window.navigator && window.navigator.mediaSession;
  if (!session) return;
  try {
    if (typeof window.MediaMetadata === 'function') {
      session.metadata = new window.MediaMetadata(meta);
    }
    for (const action of SESSION_ACTIONS) session.setActionHandler(action, () => hooks.togglePlayback());
  } catch (e) {
    console.warn('[ORVANE] media session refused the track', e);
  }
}

// A given coverUrl (even empty) replaces the remembered one; with no arguments the state as
// it is now is published again (playback started or stopped, the cover loaded or failed).
export function updateMediaSession(title, coverUrl) {
  const station = state.current;
  if (!station) return;
  if (arguments.length > 1) cover.lastCoverUrl = coverUrl === null || coverUrl === undefined ? '' : String(coverUrl);

  const track = byId('pTrack');
  const line = title ? String(title) : track ? track.textContent : '';
  const { artist, title: name } = splitLine(line, station);
  const album = `ORVANE · ${station.genre}`;

  const oc = osCoverModule();
  // Only a cover the listener can see is published: a new station shows none until its own.
  const published =
    oc && prefs.osCover && coverShown(byId('pCover')) ? oc.absoluteCoverUrl(cover.lastCoverUrl, ORIGIN) : '';
  const artwork = oc ? oc.artworkList(published, !!prefs.osCover, ORIGIN) : [];

  publishToSession({ title: name, artist, album, artwork });

  const playing = isPlaying();
  const sent = hostInvoke('set_os_now_playing', {
    payload: {
      enabled: !!prefs.osCover,
      playing,
      title: name,
      artist,
      album,
      coverUrl: published,
    },
  });
  if (sent) sent.catch((e) => console.warn('[ORVANE] set_os_now_playing failed', e));

  // The player shows "…" until the station has named its track.
  const known = line.trim() === '…' ? '' : line.trim();
  // A cover that has an address but does not show yet is still loading (or failed: then the
  // notification waits its limit out and goes without it).
  const coverPending = !published && !!prefs.osCover && !!oc && !!oc.absoluteCoverUrl(cover.lastCoverUrl, ORIGIN);
  noteTrack(
    {
      key: known ? `${station.id}:${known}` : '',
      title: name,
      artist,
      channel: station.name,
      coverUrl: published,
      coverPending,
      playing,
    },
    sent,
  );
}
