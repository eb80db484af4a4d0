import { test, describe, beforeEach, afterEach, mock } from 'node:test';
import assert from 'node:assert/strict';
import {
  PREFS_KEY,
  DEFAULT_PREFS,
  prefs,
  loadPrefs,
  initPrefs,
  savePrefs,
  savePrefsSoon,
} from '../../ui/app/prefs.js';

// A local storage stand-in that records writes and can refuse them.
function fakeStorage(initial) {
  const data = new Map(initial === undefined ? [] : [[PREFS_KEY, initial]]);
  return {
    writes: [],
    refuse: false,
    failRead: false,
    getItem(k) {
      if (this.failRead) throw new Error('SecurityError: storage disabled');
      return data.has(k) ? data.get(k) : null;
    },
    setItem(k, v) {
      if (this.refuse) throw new Error('QuotaExceededError');
      this.writes.push(v);
      data.set(k, String(v));
    },
    raw: () => (data.has(PREFS_KEY) ? data.get(PREFS_KEY) : null),
  };
}

let warnings;
beforeEach(() => {
  warnings = [];
  mock.method(console, 'warn', (...args) => warnings.push(args.map(String).join(' ')));
});
afterEach(() => {
  mock.restoreAll();
  delete globalThis.window;
});

function withStored(text) {
  const storage = fakeStorage(text);
  globalThis.window = { localStorage: storage };
  return storage;
}

const defaultsPlus = (changes) => ({ ...structuredClone(DEFAULT_PREFS), ...changes });

describe('reading the stored preferences', () => {
  const cases = [
    { name: 'nothing stored gives every default, lang none', stored: undefined, want: defaultsPlus({}) },
    {
      name: 'a stored null keeps the default, except lastStation, which takes the null',
      stored: { volume: null, lastStation: null, fade: null },
      want: defaultsPlus({}),
    },
    {
      name: 'stored values replace defaults unchanged and unvalidated',
      stored: { volume: '55', lastStation: '4', lang: 'fr', paletteSeed: 'x', closeToTray: 1 },
      want: defaultsPlus({ volume: '55', lastStation: '4', lang: 'fr', paletteSeed: 'x', closeToTray: 1 }),
    },
    {
      name: 'the loudness mode is never restored',
      stored: { loudLab: 'agc' },
      want: defaultsPlus({}),
    },
    {
      name: 'stored hotkeys lacking a slot keep that slot default',
      stored: { hotkeys: { prev: 'Ctrl+Alt+ArrowLeft' } },
      want: defaultsPlus({
        hotkeys: { toggle: 'CmdOrCtrl+Shift+Space', prev: 'Ctrl+Alt+ArrowLeft', next: '', mini: '' },
      }),
    },
    {
      name: 'an empty stored toggle slot means no play/stop shortcut',
      stored: { hotkeys: { toggle: '' } },
      want: defaultsPlus({ hotkeys: { toggle: '', prev: '', next: '', mini: '' } }),
    },
    {
      name: 'hotkeys stored as text are ignored instead of spread into slots',
      stored: { hotkeys: 'Ctrl+P' },
      want: defaultsPlus({}),
    },
    {
      name: 'a key the defaults do not have is not read',
      stored: { volume: 20, bogus: true },
      want: defaultsPlus({ volume: 20 }),
    },
    { name: 'a stored JSON null counts as an empty record', storedText: 'null', want: defaultsPlus({}) },
    {
      name: 'a stored hotkey slot named __proto__ is not read: it would change what the record is',
      storedText: '{"hotkeys":{"__proto__":{"mini":"F9"},"prev":"F8"}}',
      want: defaultsPlus({ hotkeys: { toggle: 'CmdOrCtrl+Shift+Space', prev: 'F8', next: '', mini: '' } }),
    },
  ];
  for (const c of cases) {
    test(c.name, () => {
      withStored(c.storedText !== undefined ? c.storedText : c.stored === undefined ? undefined : JSON.stringify(c.stored));
      assert.deepEqual(loadPrefs(), c.want);
      assert.equal(warnings.length, 0);
    });
  }

  test('text that is not JSON gives the defaults with a console warning', () => {
    withStored('{"volume": 40,');
    assert.deepEqual(loadPrefs(), defaultsPlus({}));
    assert.equal(warnings.length, 1);
    assert.match(warnings[0], /^\[ORVANE\] prefs unreadable, using defaults/);
  });

  test('storage that cannot be read gives the defaults with a console warning', () => {
    withStored(undefined).failRead = true;
    assert.deepEqual(loadPrefs(), defaultsPlus({}));
    assert.match(warnings[0], /^\[ORVANE\] prefs unreadable, using defaults/);
  });

  test('changing the loaded record never changes the defaults', () => {
    withStored(undefined);
    const rec = loadPrefs();
    rec.hotkeys.toggle = 'F5';
    rec.stationColors['2'] = { bg: '#000000', fg: '#FFFFFF' };
    assert.equal(DEFAULT_PREFS.hotkeys.toggle, 'CmdOrCtrl+Shift+Space');
    assert.deepEqual(DEFAULT_PREFS.stationColors, {});
    assert.deepEqual(loadPrefs().stationColors, {});
  });
});

describe('writing the preferences', () => {
  test('a write stores the whole record, 24 keys in order, loudLab included, stray keys gone', () => {
    const storage = withStored(JSON.stringify({ bogus: 1, volume: 30, loudLab: 'trim6' }));
    initPrefs();
    prefs.loudLab = 'agc';
    savePrefs();
    const written = JSON.parse(storage.raw());
    assert.deepEqual(Object.keys(written), Object.keys(DEFAULT_PREFS));
    // The 22 of the preferences, the track-notification switch and the recently played tracks.
    assert.equal(Object.keys(written).length, 24);
    assert.equal(written.volume, 30);
    assert.equal(written.loudLab, 'agc');
    assert.equal('bogus' in written, false);
  });

  test('the next write replaces unreadable stored text', () => {
    const storage = withStored('not json');
    initPrefs();
    savePrefs();
    assert.deepEqual(JSON.parse(storage.raw()), defaultsPlus({}));
  });

  test('a refused write is ignored silently and the record keeps its value', () => {
    const storage = withStored(undefined);
    initPrefs();
    storage.refuse = true;
    prefs.volume = 10;
    assert.doesNotThrow(() => savePrefs());
    assert.equal(prefs.volume, 10);
    assert.equal(warnings.length, 0);
  });

  describe('delayed writes', () => {
    beforeEach(() => mock.timers.enable({ apis: ['setTimeout'] }));
    afterEach(() => mock.timers.reset());

    test('three changes within 300 ms make one write of the last value', () => {
      const storage = withStored(undefined);
      initPrefs();
      for (const v of [90, 80, 70]) {
        prefs.volume = v;
        savePrefsSoon();
        mock.timers.tick(120);
      }
      assert.equal(storage.writes.length, 0);
      mock.timers.tick(299 - 120);
      assert.equal(storage.writes.length, 0);
      mock.timers.tick(1);
      assert.equal(storage.writes.length, 1);
      assert.equal(JSON.parse(storage.writes[0]).volume, 70);
      mock.timers.tick(1000);
      assert.equal(storage.writes.length, 1);
    });

    test('an immediate write cancels the pending delayed one', () => {
      const storage = withStored(undefined);
      initPrefs();
      prefs.volume = 40;
      savePrefsSoon();
      prefs.fade = false;
      savePrefs();
      mock.timers.tick(1000);
      assert.equal(storage.writes.length, 1);
      assert.equal(JSON.parse(storage.writes[0]).volume, 40);
    });
  });
});
