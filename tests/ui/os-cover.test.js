import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadClassicScript } from './support/classic-script.js';

function load(window = {}) {
  const exports = loadClassicScript('os-cover.js', { window });
  assert.equal(window.ORVN_OS_COVER, exports, 'the global and the export are one object');
  return exports;
}

const C = load();
const O = 'https://orvane.ru';
const DEMO = 'http://127.0.0.1:18080';

const table = (name) => JSON.parse(readFileSync(new URL(`../rules/${name}`, import.meta.url), 'utf8'));
const ADDRESSES = table('cover-address.json');
const TITLES = table('track-title.json').cases;
const documentAddress = (c) => ('document' in c ? c.document : c.address);

describe('cover address from now-playing data', () => {
  test('a cover member follows the cover-address table the host shares', () => {
    for (const c of ADDRESSES.cases) {
      const origin = c.origin || ADDRESSES.origin;
      const want = documentAddress(c);
      assert.equal(C.absoluteCoverUrl(c.given, origin), want, c.name);
      // A cover named but refused: the title is not tried instead.
      if (c.given.trim()) assert.equal(C.coverUrlFromNowPlaying({ cover: c.given, songtitle: 'A - B' }, 6, origin), want, c.name);
    }
  });

  test('without a cover member the address is keyed by the track title of the shared table', () => {
    for (const c of TITLES) {
      const title = 'cover' in c ? c.cover : c.title;
      const want = title ? `${O}/cover.php?sid=6&k=${encodeURIComponent(title)}` : '';
      assert.equal(C.coverUrlFromNowPlaying(c.data, 6, O), want, c.name);
    }
  });

  const cases = [
    ['a station id given as text', { songtitle: 'Ünïcode & co' }, '4', `${O}/cover.php?sid=4&k=%C3%9Cn%C3%AFcode%20%26%20co`],
    ['an empty cover member falls back to the title', { cover: '   ', songtitle: 'T' }, 2, `${O}/cover.php?sid=2&k=T`],
    ['no station id', { songtitle: 'T' }, null, ''],
    ['a station id that is no number', { songtitle: 'T' }, 'x', ''],
    ['not an object', 'A - B', 1, ''],
    ['an array', ['A - B'], 1, ''],
    ['null', null, 1, ''],
  ];
  for (const [name, data, sid, want] of cases) {
    test(name, () => assert.equal(C.coverUrlFromNowPlaying(data, sid, O), want));
  }

  test('the station origin is the default', () => {
    assert.equal(C.STATION_ORIGIN, O);
    assert.equal(C.coverUrlFromNowPlaying({ cover: '/cover.php?a' }, 1), `${O}/cover.php?a`);
    assert.equal(C.absoluteCoverUrl('cover.php?a'), `${O}/cover.php?a`);
  });
});

test('sanitizeCoverUrl lets only absolute addresses of the origin\'s cover script through', () => {
  for (const c of ADDRESSES.cases) {
    const want = c.given.includes('://') ? documentAddress(c) : '';
    assert.equal(C.sanitizeCoverUrl(c.given, c.origin || ADDRESSES.origin), want, c.name);
  }
  assert.equal(C.sanitizeCoverUrl(null), '');
  assert.equal(C.sanitizeCoverUrl(undefined), '');
  assert.equal(C.sanitizeCoverUrl(`${O}/cover.php?x`, DEMO), '');
});

test('splitTrack: artist before the first spaced hyphen, the station name otherwise', () => {
  const cases = [
    ['Voltfold - Night Bus 174', 'BASS', { artist: 'Voltfold', title: 'Night Bus 174' }],
    ['A - B - C', 'BASS', { artist: 'A', title: 'B - C' }],
    ['Just a title', 'BASS', { artist: 'BASS', title: 'Just a title' }],
    ['Artist — Title', 'BASS', { artist: 'BASS', title: 'Artist — Title' }],
    ['Artist-Title', 'BASS', { artist: 'BASS', title: 'Artist-Title' }],
    ['\u00a0Artist\u00a0-\u00a0Title  ', 'BASS', { artist: 'Artist', title: 'Title' }],
    ['  A  \t-   B ', 'BASS', { artist: 'A', title: 'B' }],
    ['', 'BASS', { artist: 'BASS', title: 'BASS' }],
    ['   ', '', { artist: 'ORVANE', title: 'ORVANE' }],
    [null, undefined, { artist: 'ORVANE', title: 'ORVANE' }],
    ['Solo', undefined, { artist: 'ORVANE', title: 'Solo' }],
  ];
  for (const [raw, name, want] of cases) assert.deepEqual(C.splitTrack(raw, name), want, JSON.stringify(raw));
});

test('artworkList: one 600x600 entry for an allowed cover with the switch on, else none', () => {
  const entry = { src: `${O}/cover.php?sid=1`, sizes: '600x600', type: 'image/jpeg' };
  assert.deepEqual(C.artworkList(`${O}/cover.php?sid=1`, true), [entry]);
  assert.deepEqual(C.artworkList(`${O}/cover.php?sid=1#x`, true), [entry]);
  assert.deepEqual(C.artworkList(`${O}/cover.php?sid=1`, false), []);
  assert.deepEqual(C.artworkList('https://cdn.example/cover.php', true), []);
  assert.deepEqual(C.artworkList('', true), []);
  assert.deepEqual(C.artworkList(`${DEMO}/cover.php?a`, true, DEMO), [{ ...entry, src: `${DEMO}/cover.php?a` }]);
});
