// Cover addresses, track lines and artwork for the player and the system's media controls.
// A classic script: it publishes the one global ORVN_OS_COVER (and module.exports for Node).
// Every function is pure. Covers come only from the station origin's /cover.php: any other
// address gives the empty text, whatever the now-playing data says.
(function publish(root) {
  'use strict';

  const STATION_ORIGIN = 'https://orvane.ru';
  const COVER_PATH = '/cover.php';
  const TITLE_FIELDS = ['songtitle', 'title', 'song'];
  const FALLBACK_NAME = 'ORVANE';
  const MAX_URL_LENGTH = 2048;

  const text = (v) => (v === undefined || v === null ? '' : String(v));
  const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

  // "http://" and the origin's host: how the station's pages sometimes write its addresses.
  function plainForm(origin) {
    const m = /^[a-z][a-z0-9+.-]*:\/\/([^/:?#]+)/i.exec(origin);
    return m ? `http://${m[1]}` : '';
  }

  // Only a query may follow the script's name: "/cover.php/../x" leaves the script once the
  // dot segments are resolved, and "/cover.phpx" is another file. Blanks and control
  // characters do not belong in an address the host would fetch either.
  function sanitizeCoverUrl(url, origin = STATION_ORIGIN) {
    let s = text(url).trim();
    const hash = s.indexOf('#');
    if (hash >= 0) s = s.slice(0, hash).trim();
    const plain = plainForm(origin);
    if (plain && s.startsWith(plain + COVER_PATH)) s = origin + s.slice(plain.length);
    const allowed = origin + COVER_PATH;
    if (!s.startsWith(allowed)) return '';
    if (s.length > allowed.length && s[allowed.length] !== '?') return '';
    if (/[\u0000-\u0020\u007f]/.test(s) || s.length > MAX_URL_LENGTH) return '';
    return s;
  }

  function absoluteCoverUrl(raw, origin = STATION_ORIGIN) {
    let s = text(raw).trim();
    if (!s) return '';
    const plain = plainForm(origin);
    if (plain && s.startsWith(plain + '/')) s = origin + s.slice(plain.length);
    else if (s.startsWith('/')) s = origin + s;
    else if (!s.includes('://')) s = `${origin}/${s.replace(/^\.\//, '')}`;
    return sanitizeCoverUrl(s, origin);
  }

  // The Unicode White_Space property: the host and the track line clean titles the same way.
  const WHITE_SPACE = /[\t\n\v\f\r \u0085\u00a0\u1680\u2000-\u200a\u2028\u2029\u202f\u205f\u3000]+/;
  const squash = (v) => text(v).split(WHITE_SPACE).filter(Boolean).join(' ');

  // As the track line picks its field: a blank `songtitle` still wins, so a cover is never
  // keyed by a title the player does not show.
  function trackTitle(data) {
    for (const key of TITLE_FIELDS) {
      const v = data[key];
      if (v !== undefined && v !== null && v !== '') return squash(v);
    }
    return '';
  }

  function coverUrlFromNowPlaying(data, sid, origin = STATION_ORIGIN) {
    if (!isRecord(data)) return '';
    const given = text(data.cover).trim();
    if (given) return absoluteCoverUrl(given, origin);
    const title = trackTitle(data);
    const id = Number(sid);
    if (!title || !Number.isInteger(id) || id <= 0) return '';
    return `${origin}${COVER_PATH}?sid=${id}&k=${encodeURIComponent(title)}`;
  }

  // "Artist - Title" with a spaced hyphen-minus; a long dash is part of a name, not a split.
  function splitTrack(raw, stationName) {
    const line = squash(raw);
    const fallback = text(stationName).trim() || FALLBACK_NAME;
    if (!line) return { artist: fallback, title: fallback };
    const parts = line.split(' - ');
    if (parts.length >= 2) return { artist: parts[0], title: parts.slice(1).join(' - ') };
    return { artist: fallback, title: line };
  }

  function artworkList(coverAbs, osCoverOn, origin = STATION_ORIGIN) {
    if (!osCoverOn) return [];
    const src = sanitizeCoverUrl(coverAbs, origin);
    return src ? [{ src, sizes: '600x600', type: 'image/jpeg' }] : [];
  }

  const ORVN_OS_COVER = {
    STATION_ORIGIN,
    coverUrlFromNowPlaying,
    absoluteCoverUrl,
    sanitizeCoverUrl,
    splitTrack,
    artworkList,
  };

  root.ORVN_OS_COVER = ORVN_OS_COVER;
  if (typeof module !== 'undefined' && module && module.exports) module.exports = ORVN_OS_COVER;
})(typeof window !== 'undefined' ? window : globalThis);
