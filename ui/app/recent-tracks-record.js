// What a stored record of recently played tracks may hold. The stored copy is outside input
// like any file: readRecentTracks keeps only what has the right shape and cuts what is too long,
// so a damaged record costs some history, never the boot. Pure: the preferences read it at load.
export const RECENT_LIMIT = 30;
// Longer than any track line a station sends; a longer stored text is cut, not trusted.
export const TEXT_LIMIT = 300;
const COVER_LIMIT = 2048;

// Station ids as the record's keys: small whole numbers. A record naming more stations than
// this is not one the player wrote.
const ID_KEY = /^[1-9][0-9]?$/;
const STATION_LIMIT = 12;

export const isPlainObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export function readEntry(v) {
  if (!isPlainObject(v)) return null;
  const { at, text, cover } = v;
  if (typeof at !== 'number' || !Number.isFinite(at) || at <= 0) return null;
  if (typeof text !== 'string') return null;
  const line = text.trim().slice(0, TEXT_LIMIT);
  if (!line) return null;
  const coverOk = typeof cover === 'string' && cover.length <= COVER_LIMIT && /^https?:\/\//i.test(cover);
  return { at, text: line, cover: coverOk ? cover : '' };
}

// A stored value of any shape in, a clean record out: station ids only, entries of the right
// shape, newest first, each track once, at most RECENT_LIMIT per station.
export function readRecentTracks(stored) {
  const out = {};
  if (!isPlainObject(stored)) return out;
  const ids = Object.keys(stored).filter((k) => ID_KEY.test(k)).slice(0, STATION_LIMIT);
  for (const id of ids) {
    const list = stored[id];
    if (!Array.isArray(list)) continue;
    // Looked at no further than a full list could need, whatever the stored length.
    const entries = list.slice(0, RECENT_LIMIT * 4).map(readEntry).filter(Boolean);
    entries.sort((a, b) => b.at - a.at);
    const seen = new Set();
    const kept = [];
    for (const e of entries) {
      if (seen.has(e.text)) continue;
      seen.add(e.text);
      kept.push(e);
      if (kept.length === RECENT_LIMIT) break;
    }
    if (kept.length) out[id] = kept;
  }
  return out;
}
