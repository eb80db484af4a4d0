// The demo station's six channels and their playlists. Titles are "Artist - Title"; one is Cyrillic and one
// holds "&" so that encoding paths get exercised. Listener counts move a little from track to track.

export const STATIONS = [
  {
    sid: 1,
    mount: 'orvn',
    name: 'ORVN',
    genre: 'ELECTRONIC / HIP-HOP / DOWNTEMPO',
    tracks: [
      { title: 'Kora Vale - Slow Lanterns', listeners: 128 },
      { title: 'Mid Atlas - Concrete Honey', listeners: 131 },
      { title: 'Сирин - Полдень', listeners: 126 },
      { title: 'Dusk Method - Paper Planes & Smoke', listeners: 134 },
    ],
  },
  {
    sid: 2,
    mount: 'luma',
    name: 'LUMA',
    genre: 'IDM / ELECTRONIC',
    tracks: [
      { title: 'Ilse Nord - Prism Relay', listeners: 42 },
      { title: 'Quiet Lattice - Halftone Rain', listeners: 45 },
      { title: 'Tamsin Gray - Glass Orchard', listeners: 39 },
      { title: 'Nodeweaver - Bloom Index', listeners: 47 },
    ],
  },
  {
    sid: 3,
    mount: 'fen',
    name: 'FEN',
    genre: 'AMBIENT / ANALOG',
    tracks: [
      { title: 'Moor Static - Peat Light', listeners: 9 },
      { title: 'Elsa Rowan - Tape Fog', listeners: 11 },
      { title: 'Analog Heron - Low Tide Organ', listeners: 8 },
      { title: 'Vetla - Lichen Hours', listeners: 12 },
    ],
  },
  {
    sid: 4,
    mount: 'mesa',
    name: 'MESA',
    genre: 'HOUSE / BREAKS',
    tracks: [
      { title: 'Sol Parade - Terracotta', listeners: 77 },
      { title: 'Breakline Duo - Hot Pavement', listeners: 81 },
      { title: 'Marisol K - Rooftop Jack', listeners: 74 },
      { title: 'Dune Circuit - Mesa Sunrise', listeners: 79 },
    ],
  },
  {
    sid: 5,
    mount: '126',
    name: '126',
    genre: 'MINIMAL / TECHNO',
    tracks: [
      { title: 'Unit 126 - Grid Nine', listeners: 56 },
      { title: 'Kessler Loop - Steel Dial', listeners: 53 },
      { title: 'Onna Fray - Minimal Weather', listeners: 58 },
      { title: 'Cold Relay - Pulse Width', listeners: 60 },
    ],
  },
  {
    sid: 6,
    mount: 'bassline',
    name: 'BASS',
    genre: 'DRUM & BASS',
    tracks: [
      { title: 'Rinse Theory - Sub Division', listeners: 93 },
      { title: 'Kat Mercer - Amen Harbour', listeners: 97 },
      { title: 'Voltfold - Night Bus 174', listeners: 90 },
      { title: 'Drift Signal - Rolling Static', listeners: 99 },
    ],
  },
];

// How track K (1-based) announces its cover in now-playing data, so that a player meets every form a
// station may write: a path from the root; a path without its slash ("cover.php?...", on stations with an
// even sid "./cover.php?..."); an absolute address on the origin with a fragment; none at all (the player
// then builds a title-based address).
export const COVER_FORMS = ['path', 'relative', 'absolute', 'none'];

/** The `cover` member of now-playing data for track K of a station, or undefined for none. */
export function coverMember(origin, sid, k) {
  const image = `/cover.php?sid=${sid}&track=${k}`;
  switch (COVER_FORMS[(k - 1) % COVER_FORMS.length]) {
    case 'path':
      return image;
    case 'relative':
      return sid % 2 === 0 ? `.${image}` : image.slice(1);
    case 'absolute':
      return `${origin}${image}#cover`;
    default:
      return undefined;
  }
}

/** File name of the cover image of track K: odd tracks PNG, even tracks JPEG. */
export function coverFile(mount, k) {
  return `${mount}-${k}.${k % 2 === 1 ? 'png' : 'jpg'}`;
}
