import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const SRC_PATH = fileURLToPath(new URL('../../ui/os-cover.js', import.meta.url));
const SRC = readFileSync(SRC_PATH, 'utf8');

function load(window = {}) {
  const module = { exports: {} };
  vm.compileFunction(SRC, ['module', 'window'], { filename: SRC_PATH })(module, window);
  assert.equal(window.ORVN_OS_COVER, module.exports, 'the global and the export are one object');
  return module.exports;
}

const C = load();
const O = 'https://orvane.ru';
const DEMO = 'http://127.0.0.1:18080';

describe('cover address from now-playing data', () => {
  const cases = [
    ['a path on the origin', { cover: '/cover.php?sid=6&track=1' }, 6, O, `${O}/cover.php?sid=6&track=1`],
    ['the same path without its slash', { cover: 'cover.php?sid=6&track=2' }, 6, O, `${O}/cover.php?sid=6&track=2`],
    ['the same path with a leading ./', { cover: './cover.php?sid=6' }, 6, O, `${O}/cover.php?sid=6`],
    ['an absolute address on the origin', { cover: `${O}/cover.php?sid=1` }, 1, O, `${O}/cover.php?sid=1`],
    ['the plain-HTTP form becomes the secure one', { cover: 'http://orvane.ru/cover.php?sid=1' }, 1, O, `${O}/cover.php?sid=1`],
    ['a fragment is dropped', { cover: ' /cover.php?sid=1#big ' }, 1, O, `${O}/cover.php?sid=1`],
    ['the demo origin with its port', { cover: '/cover.php?sid=2&track=1' }, 2, DEMO, `${DEMO}/cover.php?sid=2&track=1`],
    // A cover named but refused: the title is not tried instead.
    ['another host', { cover: 'https://cdn.example/cover.php?sid=1', songtitle: 'A - B' }, 1, O, ''],
    ['another path on the origin', { cover: '/images/1.jpg', songtitle: 'A - B' }, 1, O, ''],
    ['a data address', { cover: 'data:image/png;base64,AAAA', songtitle: 'A - B' }, 1, O, ''],
    ['a blob address', { cover: 'blob:https://orvane.ru/12', songtitle: 'A - B' }, 1, O, ''],
    ['a protocol-relative address', { cover: '//cdn.example/cover.php', songtitle: 'A' }, 1, O, ''],
    ['a path that leaves the script', { cover: '/cover.php/../downloads/latest.json' }, 1, O, ''],
    // No cover member: the address is built from the title.
    ['from songtitle, blanks collapsed', { songtitle: '  Kat  Mercer -\tAmen  ' }, 6, O, `${O}/cover.php?sid=6&k=Kat%20Mercer%20-%20Amen`],
    ['from title when songtitle is blank', { songtitle: '  ', title: 'Ünïcode & co' }, '4', O, `${O}/cover.php?sid=4&k=%C3%9Cn%C3%AFcode%20%26%20co`],
    ['from song', { song: 'S' }, 2, O, `${O}/cover.php?sid=2&k=S`],
    ['an empty cover member falls back to the title', { cover: '   ', songtitle: 'T' }, 2, O, `${O}/cover.php?sid=2&k=T`],
    ['track alone is not a title', { track: 'T' }, 2, O, ''],
    ['no station id', { songtitle: 'T' }, null, O, ''],
    ['a station id that is no number', { songtitle: 'T' }, 'x', O, ''],
    ['not an object', 'A - B', 1, O, ''],
    ['an array', ['A - B'], 1, O, ''],
    ['null', null, 1, O, ''],
  ];
  for (const [name, data, sid, origin, want] of cases) {
    test(name, () => assert.equal(C.coverUrlFromNowPlaying(data, sid, origin), want));
  }

  test('the station origin is the default', () => {
    assert.equal(C.STATION_ORIGIN, O);
    assert.equal(C.coverUrlFromNowPlaying({ cover: '/cover.php?a' }, 1), `${O}/cover.php?a`);
    assert.equal(C.absoluteCoverUrl('cover.php?a'), `${O}/cover.php?a`);
  });
});

test('sanitizeCoverUrl lets only the origin\'s cover script through', () => {
  const cases = [
    [`${O}/cover.php?sid=1`, `${O}/cover.php?sid=1`],
    [`${O}/cover.php`, `${O}/cover.php`],
    [`  ${O}/cover.php?sid=1#frag  `, `${O}/cover.php?sid=1`],
    ['http://orvane.ru/cover.php?sid=1', `${O}/cover.php?sid=1`],
    ['http://orvane.ru/other.php', ''],
    [`${O}/cover.phpx`, ''],
    [`${O}/cover.php/x`, ''],
    [`${O}.evil.example/cover.php`, ''],
    [`${O}@evil.example/cover.php`, ''],
    ['/cover.php?sid=1', ''],
    [`${O}/cover.php?k=a b`, ''],
    [`${O}/cover.php?k=a\nb`, ''],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [given, want] of cases) assert.equal(C.sanitizeCoverUrl(given), want, JSON.stringify(given));
  assert.equal(C.sanitizeCoverUrl(`${DEMO}/cover.php?x`, DEMO), `${DEMO}/cover.php?x`);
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
