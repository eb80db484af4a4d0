import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { bundleApp } from '../../ui/build.mjs';
import {
  loadApp, rejectWith, jsonResponse, plain, UI_DIR, withTestConfig,
} from './support/app-harness.js';

// The now-playing module on its own, bundled against the test station and run inside an app's
// window, so it talks to that window's fake host, fetch and clock. Its return values (which the
// screen does not show) can then be checked directly.
let moduleSource = null;
function nowPlayingSource() {
  if (!moduleSource) {
    moduleSource = withTestConfig((config) =>
      bundleApp({
        config,
        write: false,
        entry: path.join(UI_DIR, 'app', 'nowplaying.js'),
        globalName: '__nowPlaying',
      }),
    );
  }
  return moduleSource;
}

async function nowPlayingIn(app) {
  app.window.eval(await nowPlayingSource());
  return app.window.__nowPlaying;
}

const FEN = { id: 3, name: 'FEN', mount: 'fen' };
// The document's own now-playing requests: not the relay's probe (HEAD), nor the cover's.
const directCalls = (app) => app.fetchCalls.filter((f) => f.init.method !== 'HEAD' && !f.url.includes('/cover.php'));
const notJson = () => ({ ok: true, status: 200, json: async () => { throw new SyntaxError('Unexpected token <'); } });
const deferred = () => {
  let resolve;
  const promise = new Promise((r) => { resolve = r; });
  return { promise, resolve };
};

describe('addresses', () => {
  test('now-playing addresses: origin over HTTPS, the same over plain HTTP, then the streaming server', async () => {
    const app = await loadApp();
    const np = await nowPlayingIn(app);
    assert.deepEqual(plain(np.nowPlayingCandidates(FEN, 1234)), [
      'https://station.test/nowplaying.php?sid=3&_=1234',
      'http://station.test/nowplaying.php?sid=3&_=1234',
      'http://station.test:8000/stats?sid=3&json=1',
    ]);
    assert.equal(np.ORIGIN, 'https://station.test');
    assert.equal(np.SHOUTCAST, 'http://station.test:8000');
  });

  test('stream addresses: the relay first, then the origin\'s two, then the streaming server', async () => {
    const app = await loadApp();
    const np = await nowPlayingIn(app);
    assert.deepEqual(plain(np.streamCandidates(FEN)), [
      'http://127.0.0.1:18765/live/fen',
      'https://station.test/stream.php?mount=fen',
      'https://station.test/live/fen',
      'http://station.test:8000/fen',
    ]);
  });
});

describe('track line from now-playing data', () => {
  const shared = JSON.parse(readFileSync(new URL('../rules/track-title.json', import.meta.url), 'utf8')).cases;
  const notObjects = [['a text', 'Artist - Title'], ['an array', ['Artist - Title']], ['none', null]];

  test('extractTitle follows the track-title table the host shares', async () => {
    const app = await loadApp();
    const np = await nowPlayingIn(app);
    for (const c of shared) assert.equal(np.extractTitle(c.data), c.title, c.name);
    for (const [name, data] of notObjects) assert.equal(np.extractTitle(data), '', name);
  });
});

describe('fetching now-playing data', () => {
  test('the host answer with a track comes back with its cleaned songtitle and no direct requests', async () => {
    const app = await loadApp({
      host: { answers: { fetch_nowplaying: { songtitle: '  A   -  B ', title: 'kept', cover: '/c.jpg' } } },
    });
    const np = await nowPlayingIn(app);
    const data = await np.fetchStats(FEN);
    assert.deepEqual(plain(data), { songtitle: 'A - B', title: 'kept', cover: '/c.jpg' });
    assert.deepEqual(plain(app.host.commands('fetch_nowplaying').map((c) => c.args)), [{ sid: 3 }]);
    assert.deepEqual(directCalls(app), []);
  });

  test('a host answer without a track is returned unchanged, without asking further', async () => {
    const app = await loadApp({ host: { answers: { fetch_nowplaying: { currentlisteners: 12 } } } });
    const np = await nowPlayingIn(app);
    assert.deepEqual(plain(await np.fetchStats(FEN)), { currentlisteners: 12 });
    assert.deepEqual(directCalls(app), []);
  });

  const fallThrough = [
    { name: 'a refusal warns and', answer: rejectWith('nowplaying unavailable'), warns: true },
    { name: 'an answer that is not an object', answer: 'text' },
    { name: 'an array answer', answer: ['x'] },
  ];
  for (const c of fallThrough) {
    test(`${c.name} falls back to the direct addresses in order`, async () => {
      const answers = [
        jsonResponse({ error: 'down' }, 503),
        notJson(),
        jsonResponse({ songtitle: ' Direct \t Hit ' }),
      ];
      const app = await loadApp({
        host: { answers: { fetch_nowplaying: c.answer } },
        fetch: (url, init) => (init.method === 'HEAD' ? jsonResponse({}) : answers.shift()),
      });
      const np = await nowPlayingIn(app);
      const t = app.window.Date.now();
      assert.deepEqual(plain(await np.fetchStats(FEN)), { songtitle: 'Direct Hit' });
      assert.deepEqual(
        directCalls(app).map((f) => [f.url, f.init.cache, f.init.mode]),
        [
          [`https://station.test/nowplaying.php?sid=3&_=${t}`, 'no-store', 'cors'],
          [`http://station.test/nowplaying.php?sid=3&_=${t}`, 'no-store', 'cors'],
          ['http://station.test:8000/stats?sid=3&json=1', 'no-store', 'cors'],
        ],
      );
      const warned = app.logs.filter((l) => l.text.startsWith('[ORVANE] invoke nowplaying failed'));
      assert.equal(warned.length, c.warns ? 1 : 0);
      if (c.warns) assert.match(warned[0].text, /nowplaying unavailable/);
    });
  }

  test('without a host only the direct addresses are asked', async () => {
    const app = await loadApp({
      host: false,
      fetch: (url, init) => (init.method === 'HEAD' ? jsonResponse({}) : jsonResponse({ songtitle: 'First' })),
    });
    const np = await nowPlayingIn(app);
    assert.deepEqual(plain(await np.fetchStats(FEN)), { songtitle: 'First' });
    assert.equal(directCalls(app).length, 1);
  });

  const choices = JSON.parse(readFileSync(new URL('../rules/answer-choice.json', import.meta.url), 'utf8')).cases;
  test('direct requests choose an answer by the table the host shares', async () => {
    for (const c of choices) {
      const replies = [...c.answers];
      const app = await loadApp({
        host: false,
        fetch: (url, init) => {
          if (init.method === 'HEAD') return jsonResponse({});
          const r = replies.shift();
          return r === null ? Promise.reject(new TypeError('Failed to fetch')) : jsonResponse(r);
        },
      });
      const np = await nowPlayingIn(app);
      const want = c.document || c;
      const expected = want.chosen === null ? null : { ...c.answers[want.chosen] };
      if (expected && 'songtitle' in want) expected.songtitle = want.songtitle;
      assert.deepEqual(plain(await np.fetchStats(FEN)), expected, c.name);
      assert.equal(directCalls(app).length, want.asked, c.name);
    }
  });

  test('a direct request that hangs is aborted after 3000 ms and the next address is asked', async () => {
    const app = await loadApp({
      host: false,
      fetch: (url, init) => {
        if (init.method === 'HEAD') return jsonResponse({});
        if (url.startsWith('https://')) {
          return new Promise((_, reject) =>
            init.signal.addEventListener('abort', () => reject(new Error('AbortError'))),
          );
        }
        return jsonResponse({ songtitle: 'Second' });
      },
    });
    const np = await nowPlayingIn(app);
    const result = np.fetchStats(FEN);
    await app.clock.advance(2999);
    assert.equal(directCalls(app).length, 1);
    assert.equal(directCalls(app)[0].init.signal.aborted, false);
    await app.clock.advance(1);
    assert.equal(directCalls(app)[0].init.signal.aborted, true);
    assert.deepEqual(plain(await result), { songtitle: 'Second' });
    assert.equal(directCalls(app).length, 2);
    // The answered request's limit was cleared: nothing is left waiting to abort it.
    assert.equal(directCalls(app)[1].init.signal.aborted, false);
    await app.clock.advance(5000);
    assert.equal(directCalls(app)[1].init.signal.aborted, false);
  });
});

describe('the player screen from now-playing data', () => {
  test('a host answer with a track shows the cleaned line and the listener count', async () => {
    const app = await loadApp({
      prefs: { lastStation: 2 },
      host: { answers: { fetch_nowplaying: { songtitle: '  Artist   -  Title ', currentlisteners: '12' } } },
    });
    assert.equal(app.byId('pTrack').textContent, 'Artist - Title');
    assert.equal(app.byId('pListeners').textContent, '12 ON AIR');
    assert.ok(app.host.commands('fetch_nowplaying').every((c) => c.args.sid === 2));
    assert.deepEqual(directCalls(app), []);
    assert.deepEqual(app.errors(), []);
  });

  test('an answer without a track leaves the track line as it was', async () => {
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: { answers: { fetch_nowplaying: { currentlisteners: 12 } } },
    });
    assert.equal(app.byId('pTrack').textContent, '…');
    assert.equal(app.byId('pListeners').textContent, '12 ON AIR');
  });

  const listenerCases = [
    { name: 'zero', value: 0 },
    { name: 'missing', value: undefined },
    { name: 'not numeric', value: 'many' },
    { name: 'negative', value: -3 },
  ];
  for (const c of listenerCases) {
    test(`a listener count that is ${c.name} empties the status line`, async () => {
      const app = await loadApp({
        prefs: { lastStation: 1 },
        host: { answers: { fetch_nowplaying: { songtitle: 'X', currentlisteners: c.value } } },
      });
      assert.equal(app.byId('pTrack').textContent, 'X');
      assert.equal(app.byId('pListeners').textContent, '');
    });
  }

  test('in a plain browser the first direct address that answers is shown', async () => {
    const app = await loadApp({
      host: false,
      prefs: { lastStation: 4 },
      fetch: (url, init) =>
        init.method === 'HEAD' ? jsonResponse({}) : jsonResponse({ songtitle: ' Plain   Browser ', currentlisteners: 5 }),
    });
    assert.equal(app.byId('pTrack').textContent, 'Plain Browser');
    assert.equal(app.byId('pListeners').textContent, '5 ON AIR');
    assert.ok(directCalls(app).every((f) => f.url.startsWith('https://station.test/nowplaying.php?sid=4&_=')));
  });

  test('offline: the screen keeps what it shows and nothing is reported as an error', async () => {
    const app = await loadApp({ host: false, prefs: { lastStation: 1 } });
    assert.equal(app.byId('pTrack').textContent, '…');
    await app.clock.advance(12000 * 3);
    assert.equal(app.byId('pTrack').textContent, '…');
    assert.deepEqual(app.errors(), []);
  });

  test('a late answer for a station no longer open changes nothing', async () => {
    const late = [];
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: {
        answers: {
          fetch_nowplaying: ({ sid }) => {
            if (sid !== 1) return { songtitle: 'Two', currentlisteners: 2 };
            const d = deferred();
            late.push(d);
            return d.promise;
          },
        },
      },
    });
    assert.ok(late.length > 0);
    app.byId('list').querySelector('[data-sid="2"]').click();
    await app.settle();
    assert.equal(app.byId('pWordmark').textContent, 'LUMA');
    assert.equal(app.byId('pTrack').textContent, 'Two');
    for (const d of late) d.resolve({ songtitle: 'One', currentlisteners: 99 });
    await app.settle();
    assert.equal(app.byId('pTrack').textContent, 'Two');
    assert.equal(app.byId('pListeners').textContent, '2 ON AIR');
  });

  test('a late answer after the player closed changes nothing', async () => {
    const late = [];
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: { answers: { fetch_nowplaying: () => { const d = deferred(); late.push(d); return d.promise; } } },
    });
    app.click('backBtn');
    await app.clock.advance(300);
    assert.equal(app.byId('player').classList.contains('is-open'), false);
    for (const d of late) d.resolve({ songtitle: 'Gone', currentlisteners: 7 });
    await app.settle();
    assert.equal(app.byId('pTrack').textContent, '…');
    assert.equal(app.byId('pListeners').textContent, '');
  });

  test('the loudness engine hears of a track change only when the line changes', async () => {
    let title = 'A - One';
    let notes = 0;
    const app = await loadApp({
      prefs: { lastStation: 1 },
      scripts: [],
      beforeBoot: (w) => {
        w.OrvaneLoudness = { noteTrackChange: () => { notes += 1; }, isAttached: () => false };
      },
      host: { answers: { fetch_nowplaying: () => ({ songtitle: title }) } },
    });
    assert.equal(app.byId('pTrack').textContent, 'A - One');
    assert.equal(notes, 1, 'from "…" to the first title');
    await app.clock.advance(12000);
    assert.equal(notes, 1, 'same title again');
    title = '  B -   Two ';
    await app.clock.advance(12000);
    assert.equal(app.byId('pTrack').textContent, 'B - Two');
    assert.equal(notes, 2);
  });
  test('polls that repeat the same track and count leave both lines untouched, so nothing repaints', async () => {
    let title = 'A - One';
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: { answers: { fetch_nowplaying: () => ({ songtitle: title, currentlisteners: 7 }) } },
    });
    const writes = [];
    const observer = new app.window.MutationObserver((records) => writes.push(...records));
    for (const id of ['pTrack', 'pListeners']) {
      observer.observe(app.byId(id), { childList: true, characterData: true, subtree: true });
    }
    await app.clock.advance(12000);
    await app.clock.advance(12000);
    assert.equal(observer.takeRecords().length + writes.length, 0);
    title = 'B - Two';
    await app.clock.advance(12000);
    assert.equal(app.byId('pTrack').textContent, 'B - Two');
    assert.ok(observer.takeRecords().length + writes.length > 0);
  });
});

describe('the status line during playback', () => {
  // The answers are held until the player has reached the state, then all land at once.
  const cases = [
    { name: 'is left alone while connecting', reach: async (app) => app.click('playBtn'), want: 'CONNECTING…' },
    {
      name: 'is left alone while reconnecting',
      reach: async (app) => {
        app.click('playBtn');
        app.audio.fire(app.byId('audio'), 'playing');
        app.audio.fire(app.byId('audio'), 'pause');
        app.audio.fire(app.byId('audio'), 'ended');
      },
      want: 'RECONNECTING…',
    },
    {
      name: 'is left alone on a stream error',
      reach: async (app) => {
        app.click('playBtn');
        for (let i = 0; i < 4; i += 1) app.audio.fire(app.byId('audio'), 'error');
      },
      want: 'STREAM ERROR',
    },
    {
      name: 'replaces "CLICK PLAY AGAIN" with the listener count',
      reach: async (app) => {
        app.audio.nextPlay = app.audio.reject('NotAllowedError', 'The request is not allowed by the user agent');
        app.click('playBtn');
        await app.settle();
        assert.equal(app.byId('pListeners').textContent, 'CLICK PLAY AGAIN');
      },
      want: '12 ON AIR',
    },
    {
      name: 'shows the listener count once sound plays',
      reach: async (app) => {
        app.click('playBtn');
        app.audio.fire(app.byId('audio'), 'playing');
      },
      want: '12 ON AIR',
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const held = [];
      const app = await loadApp({
        prefs: { lastStation: 1 },
        host: { answers: { fetch_nowplaying: () => { const d = deferred(); held.push(d); return d.promise; } } },
      });
      await c.reach(app);
      await app.settle();
      assert.ok(held.length > 0, 'refreshes are waiting for their answers');
      for (const d of held) d.resolve({ songtitle: 'T', currentlisteners: 12 });
      await app.settle();
      assert.equal(app.byId('pListeners').textContent, c.want);
    });
  }
});

describe('polling cadence', () => {
  test('5 s while sound plays, 12 s otherwise, switching when sound starts and stops', async () => {
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: { answers: { fetch_nowplaying: { songtitle: 'T' } } },
    });
    const asked = () => app.host.commands('fetch_nowplaying').length;
    const audio = app.byId('audio');

    // Idle: one request per 12 s.
    let n = asked();
    await app.clock.advance(11999);
    assert.equal(asked(), n);
    await app.clock.advance(1);
    assert.equal(asked(), n + 1);

    // Sound starts: a refresh at once, then one per 5 s.
    app.click('playBtn');
    app.audio.fire(audio, 'playing');
    await app.settle();
    n = asked();
    await app.clock.advance(4999);
    assert.equal(asked(), n);
    await app.clock.advance(1);
    assert.equal(asked(), n + 1);
    await app.clock.advance(5000);
    assert.equal(asked(), n + 2);

    // Sound stops: back to 12 s.
    app.audio.fire(audio, 'pause');
    await app.settle();
    n = asked();
    await app.clock.advance(11999);
    assert.equal(asked(), n);
    await app.clock.advance(1);
    assert.equal(asked(), n + 1);
  });

  test('closing the player stops the loop', async () => {
    const app = await loadApp({
      prefs: { lastStation: 1 },
      host: { answers: { fetch_nowplaying: { songtitle: 'T' } } },
    });
    app.click('backBtn');
    await app.clock.advance(300);
    const n = app.host.commands('fetch_nowplaying').length;
    await app.clock.advance(60000);
    assert.equal(app.host.commands('fetch_nowplaying').length, n);
  });
});
