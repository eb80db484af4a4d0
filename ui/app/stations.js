import { APP_VERSION } from 'orvane-config';

export { APP_VERSION };

// Fixed order: list order, previous/next order and palette order.
export const STATIONS = Object.freeze(
  [
    { id: 1, name: 'ORVN', genre: 'ELECTRONIC / HIP-HOP / DOWNTEMPO', mount: 'orvn', bg: '#C6F000', fg: '#E6007E' },
    { id: 2, name: 'LUMA', genre: 'IDM / ELECTRONIC', mount: 'luma', bg: '#0E1B3A', fg: '#F3ECD9' },
    { id: 3, name: 'FEN', genre: 'AMBIENT / ANALOG', mount: 'fen', bg: '#0A0A0A', fg: '#FFFFFF' },
    { id: 4, name: 'MESA', genre: 'HOUSE / BREAKS', mount: 'mesa', bg: '#F26A1B', fg: '#141414' },
    { id: 5, name: '126', genre: 'MINIMAL / TECHNO', mount: '126', bg: '#B98CE8', fg: '#3A1D5B' },
    { id: 6, name: 'BASS', genre: 'DRUM & BASS', mount: 'bassline', bg: '#E11B22', fg: '#F3ECD9' },
  ].map((s) => Object.freeze(s)),
);

// Strict comparison on purpose: a stored id of "4" is not station 4.
export function stationById(id) {
  return STATIONS.find((s) => s.id === id) || null;
}
