// Track-change notifications as the document decides them: the whole player in jsdom, the
// window hidden (the page's visibility), in mini mode (on a fake display) or shown, the station's
// now-playing answers changing, and the notify_track calls the host receives.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain } from './support/app-harness.js';
import { fakeScreen, monitor } from './support/fake-screen.js';

const O = 'https://station.test';
const BASS = 6;
const FIRST = 'Voltfold - Night Bus 174';
const SECOND = 'Kessel Run - Low Orbit';
const THIRD = 'Marrow - Tidewater';
const GAP = 5000;
// The cover address the player makes from a track line when the station names none.
const titleCover = (line) => `${O}/cover.php?sid=${BASS}&k=${encodeURIComponent(line)}`;

// The image has arrived and decoded (or failed), as the web view reports it.
function decode(window, img, ok = true) {
  Object.defineProperty(img, 'naturalWidth', { configurable: true, value: ok ? 600 : 0 });
  Object.defineProperty(img, 'complete', { configurable: true, value: true });
  img.dispatchEvent(new window.Event(ok ? 'load' : 'error'));
}

// Covers answer at once with a small picture; anything else is offline.
const coverFetch = (getWindow) => (url) => {
  if (!url.startsWith(`${O}/cover.php`)) return Promise.reject(new TypeError('offline'));
  const blob = new (getWindow().Blob)(['picture'], { type: 'image/jpeg' });
  return { ok: true, status: 200, blob: async () => blob };
};

// The player on BASS, its track line answered from `now`, the window on one fake display.
async function player(opts = {}) {
  const screen = fakeScreen({ x: 300, y: 50, monitors: [monitor(0, 0, 1280, 800, 1, 24)] });
  const now = { line: FIRST, cover: '' };
  let hidden = false;
  let win = null;
  const app = await loadApp({
    modules: ['mini', 'nowplaying'],
    prefs: { lastStation: BASS, fade: false, randomColors: false, notifyTrack: true, ...(opts.prefs || {}) },
    fetch: coverFetch(() => win),
    host: {
      answers: {
        ...screen.answers,
        fetch_nowplaying: () => ({ songtitle: now.line, ...(now.cover ? { cover: now.cover } : {}) }),
        ...(opts.answers || {}),
      },
      windowAnswers: screen.windowAnswers,
    },
    beforeBoot: (w) => {
      win = w;
      Object.defineProperty(w.document, 'visibilityState', {
        configurable: true,
        get: () => (hidden ? 'hidden' : 'visible'),
      });
    },
  });
  screen.now = app.clock.now;
  const m = app.modules;
  const p = {
    app,
    now,
    notices: () => plain(app.host.commands('notify_track').map((c) => c.args)),
    // Hidden or minimised: the web view reports the page hidden.
    setHidden(value) {
      hidden = value;
      app.document.dispatchEvent(new app.window.Event('visibilitychange'));
    },
    async play() {
      app.click('playBtn');
      app.audio.fire(app.byId('audio'), 'playing');
      await app.settle();
    },
    async stop() {
      app.click('playBtn');
      await app.clock.advance(0);
    },
    // The station names another track, seen by a now-playing refresh; its cover (the address
    // the player makes from the title when the station names none) loads unless `loads` says
    // otherwise: true, false (it fails) or null (still loading).
    async track(line, { cover = '', loads = true } = {}) {
      now.line = line;
      now.cover = cover;
      await m.nowplaying.refreshNowPlaying();
      await app.settle();
      if (loads !== null) {
        decode(app.window, app.byId('pCover'), loads);
        await app.settle();
      }
    },
    async mini() {
      const entered = m.mini.enterMiniMode();
      await app.clock.advance(1000);
      await entered;
    },
    // Playing with the window hidden, the first track seen while it was shown.
    async playingAway() {
      await p.play();
      p.setHidden(true);
    },
  };
  return p;
}

describe('when a new track is notified', () => {
  // The window, the player, the track and the time since the last notification; whether the
  // track shows at once, and whether it shows once the 5 s since the last one have passed.
  const WINDOWS = ['shown', 'hidden', 'mini'];
  const PLAYBACK = ['playing', 'stopped'];
  const TRACKS = ['same', 'new'];
  const TIMING = ['within 5 s', 'after 5 s'];
  const cases = [];
  for (const windowState of WINDOWS) {
    for (const playback of PLAYBACK) {
      for (const track of TRACKS) {
        for (const timing of TIMING) {
          const wanted = windowState !== 'shown' && playback === 'playing' && track === 'new';
          cases.push({ windowState, playback, track, timing, atOnce: wanted && timing === 'after 5 s', afterGap: wanted });
        }
      }
    }
  }

  for (const c of cases) {
    const name = `${c.windowState}, ${c.playback}, ${c.track} track, ${c.timing}: ${c.atOnce ? 'at once' : c.afterGap ? 'after the gap' : 'never'}`;
    test(name, async () => {
      const p = await player();
      await p.playingAway();
      await p.track(SECOND);
      assert.equal(p.notices().length, 1, 'the first change while away is notified');
      const since = p.app.clock.now();

      if (c.windowState !== 'hidden') p.setHidden(false);
      if (c.windowState === 'mini') await p.mini();
      if (c.playback === 'stopped') await p.stop();
      const at = c.timing === 'within 5 s' ? 2000 : GAP + 1000;
      await p.app.clock.advance(since + at - p.app.clock.now());
      await p.track(c.track === 'same' ? SECOND : THIRD);
      assert.equal(p.notices().length, c.atOnce ? 2 : 1, 'at once');

      await p.app.clock.advance(GAP);
      assert.equal(p.notices().length, c.afterGap ? 2 : 1, 'after the gap');
      if (c.afterGap) {
        assert.deepEqual(p.notices()[1], { title: 'Tidewater', artist: 'Marrow', channel: 'BASS', coverUrl: titleCover(THIRD) });
      }
      assert.deepEqual(p.app.errors(), []);
    });
  }
});

describe('track notifications', () => {
  test('are off by default, and the switch alone turns them on', async () => {
    const p = await player({ prefs: { notifyTrack: undefined } });
    await p.playingAway();
    await p.track(SECOND);
    await p.app.clock.advance(GAP);
    await p.track(THIRD);
    await p.app.clock.advance(GAP);
    assert.equal(p.notices().length, 0);

    p.setHidden(false);
    p.app.click('winSettings');
    p.app.click(p.app.document.querySelector('#settings [data-pref="notifyTrack"]'));
    assert.equal(p.app.storedPrefs().notifyTrack, true);
    p.app.press('Escape');
    await p.app.clock.advance(GAP);
    p.setHidden(true);
    await p.track('Fourth Wall - Outro');
    assert.deepEqual(p.notices().map((n) => n.title), ['Outro']);
  });

  test('a track the window showed is no news once it is hidden; none while stopped, then the new one on play', async () => {
    const p = await player();
    await p.play();
    await p.track(SECOND);
    p.setHidden(true);
    await p.app.clock.advance(GAP * 3);
    assert.equal(p.notices().length, 0, 'the track shown before the window went');

    await p.stop();
    await p.track(THIRD);
    await p.app.clock.advance(GAP * 3);
    assert.equal(p.notices().length, 0, 'none while stopped');
    await p.play();
    assert.deepEqual(p.notices().map((n) => n.title), ['Tidewater'], 'the track it plays now is news');
    // Stopping and playing the same track again says nothing.
    await p.stop();
    await p.play();
    await p.app.clock.advance(GAP * 3);
    assert.equal(p.notices().length, 1);
  });

  test('tracks that change faster than the gap are shown once each gap, the latest one only', async () => {
    const p = await player();
    await p.playingAway();
    await p.track(SECOND);
    const start = p.app.clock.now();
    await p.app.clock.advance(1000);
    await p.track(THIRD);
    await p.app.clock.advance(1000);
    await p.track('Fourth Wall - Outro');
    assert.equal(p.notices().length, 1);
    await p.app.clock.advance(start + GAP - p.app.clock.now() - 1);
    assert.equal(p.notices().length, 1, 'not a moment before the gap');
    await p.app.clock.advance(1);
    assert.deepEqual(p.notices().map((n) => n.title), ['Low Orbit', 'Outro']);
  });

  test('another station played from the tray is news with its own channel', async () => {
    const p = await player();
    await p.playingAway();
    p.app.host.emit('station-next');
    await p.app.clock.advance(500);
    p.app.audio.fire(p.app.byId('audio'), 'playing');
    await p.app.clock.advance(GAP);
    const last = p.notices().at(-1);
    assert.equal(last.channel, 'ORVN');
    assert.equal(last.title, 'Night Bus 174');
  });

  test('the notice goes after the cover of its track has been published, with that address', async () => {
    let release = null;
    const p = await player({
      answers: {
        set_os_now_playing: (a) => (a.payload.coverUrl.includes('track=2') ? new Promise((r) => { release = r; }) : null),
      },
    });
    await p.track(FIRST, { cover: '/cover.php?sid=6&track=1' });
    await p.playingAway();
    // The old cover still shows: the new address is published at once, and the host downloads it.
    await p.track(SECOND, { cover: '/cover.php?sid=6&track=2', loads: null });
    assert.equal(p.notices().length, 0, 'not before the host holds the cover');
    release(null);
    await p.app.settle();
    assert.deepEqual(p.notices(), [{ title: 'Low Orbit', artist: 'Kessel Run', channel: 'BASS', coverUrl: `${O}/cover.php?sid=6&track=2` }]);
    const calls = p.app.host.calls.map((c) => c.name);
    assert.ok(calls.lastIndexOf('set_os_now_playing') < calls.indexOf('notify_track'));
  });

  test('a new track waits for its cover to show, and goes without one that fails', async () => {
    const p = await player();
    await p.playingAway();
    await p.app.clock.advance(GAP);
    // No cover shows yet: the track waits for its own, which fails.
    await p.track(SECOND, { cover: '/cover.php?sid=6&track=2', loads: false });
    assert.equal(p.notices().length, 0);
    await p.app.clock.advance(4000);
    assert.deepEqual(p.notices().map((n) => [n.title, n.coverUrl]), [['Low Orbit', '']]);

    await p.app.clock.advance(GAP);
    await p.track(THIRD, { cover: '/cover.php?sid=6&track=3', loads: null });
    assert.equal(p.notices().length, 1, 'waits while the cover loads');
    decode(p.app.window, p.app.byId('pCover'));
    await p.app.settle();
    assert.deepEqual(p.notices().map((n) => [n.title, n.coverUrl]), [
      ['Low Orbit', ''],
      ['Tidewater', `${O}/cover.php?sid=6&track=3`],
    ]);
  });

  test('texts go as one clean line of at most 200 characters; a line without an artist names the station', async () => {
    const p = await player();
    await p.playingAway();
    await p.track(`Voltfold - ${'Ж'.repeat(300)}\u0007`);
    await p.app.clock.advance(GAP);
    await p.track('Station ident');
    const [long, bare] = p.notices();
    assert.equal(Array.from(long.title).length, 200);
    assert.ok(long.title.endsWith('Ж…'), long.title.slice(-3));
    assert.deepEqual(bare, { title: 'Station ident', artist: 'BASS', channel: 'BASS', coverUrl: titleCover('Station ident') });
  });

  test('a refused call is logged and changes nothing else', async () => {
    const p = await player({ answers: { notify_track: { __reject: 'command notify_track: argument title must not be empty' } } });
    await p.playingAway();
    await p.track(SECOND);
    await p.app.settle();
    assert.equal(p.notices().length, 1);
    assert.ok(p.app.logs.some((l) => l.level === 'warn' && l.text.includes('notify_track failed')));
    assert.equal(p.app.byId('pTrack').textContent, SECOND);
    assert.equal(p.app.byId('audio').paused, false);
  });
});
