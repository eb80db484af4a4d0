// Track-change notifications: while the window is away (hidden, minimised or in mini mode) and
// the player plays, each new track is shown by the desktop's notification service, through the
// host, which replaces its previous notification with it. The decision is made here: only the
// document knows the switch, the playing state, the track and mini mode, and it learns that the
// window is hidden or minimised from its page's visibility.
import { state } from './state.js';
import { prefs } from './prefs.js';
import { pageHidden } from './dom.js';
import { hostInvoke } from './host.js';

// At most one notification this often; a track that comes sooner waits for the gap to pass.
export const NOTIFY_GAP_MS = 5000;
// How long a new track waits for its cover to be published before it goes without one.
export const COVER_WAIT_MS = 4000;
// Characters of each text sent; the desktop shows a line or two.
export const NOTICE_TEXT_MAX = 200;

// What a published track calls for, from where the player stands:
//   enabled    the settings' switch is on
//   away       the window is hidden, minimised or in mini mode
//   playing    the player plays (or is starting to)
//   fresh      the track is neither the last one shown nor one the window showed
//   sinceLast  milliseconds since the last notification
// 'seen': the window shows the track, so it is no news later; 'none': nothing; 'show': now;
// 'later': once the gap since the last notification has passed.
export function noticeDecision({ enabled, away, playing, fresh, sinceLast }) {
  if (!away) return 'seen';
  if (!enabled) return 'none';
  if (!playing || !fresh) return 'none';
  return sinceLast < NOTIFY_GAP_MS ? 'later' : 'show';
}

const CONTROL = /[\u0000-\u001f\u007f-\u009f]+/g;

// One line of plain text, as the host accepts it: no control characters, no runs of blanks,
// at most NOTICE_TEXT_MAX characters.
export function noticeText(text) {
  const line = String(text || '')
    .replace(CONTROL, ' ')
    .replace(/\s+/g, ' ')
    .trim();
  const chars = Array.from(line);
  return chars.length > NOTICE_TEXT_MAX ? `${chars.slice(0, NOTICE_TEXT_MAX - 1).join('')}…` : line;
}

const windowAway = () => pageHidden() || state.isMini;

let lastKey = null; // the track last notified, or last shown by the window
let lastAt = -Infinity; // when the last notification went
let held = null; // { track, published, since }: the newest track, until it is decided
let timer = null;

function drop() {
  held = null;
  if (timer !== null) clearTimeout(timer);
  timer = null;
}

function send({ track, published }) {
  lastKey = track.key;
  lastAt = Date.now();
  const notify = () => {
    const sent = hostInvoke('notify_track', {
      title: noticeText(track.title) || noticeText(track.channel),
      artist: noticeText(track.artist),
      channel: noticeText(track.channel),
      coverUrl: track.coverUrl,
    });
    if (sent) sent.catch((e) => console.warn('[ORVANE] notify_track failed', e));
  };
  // The host shows the cover it has published for the track: once that call has finished.
  if (published) published.then(notify, notify);
  else notify();
}

function decide() {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  if (!held) return;
  const now = Date.now();
  const { track } = held;
  const verdict = noticeDecision({
    enabled: !!prefs.notifyTrack,
    away: windowAway(),
    playing: track.playing,
    fresh: track.key !== lastKey,
    sinceLast: now - lastAt,
  });
  if (verdict === 'seen') lastKey = track.key;
  if (verdict === 'seen' || verdict === 'none') {
    drop();
    return;
  }
  let due = track.coverPending ? held.since + COVER_WAIT_MS : now;
  if (verdict === 'later') due = Math.max(due, lastAt + NOTIFY_GAP_MS);
  if (due > now) {
    timer = setTimeout(decide, due - now);
    return;
  }
  const ready = held;
  drop();
  send(ready);
}

// Every publication of the open station's track comes here: the track (key, title, artist,
// channel, coverUrl, coverPending: its cover is still loading, playing) and the promise of the
// host's publishing call, if any. A track without a line is no track yet.
export function noteTrack(track, published) {
  if (!track || !track.key) {
    drop();
    return;
  }
  const since = held && held.track.key === track.key ? held.since : Date.now();
  held = { track, published, since };
  decide();
}
