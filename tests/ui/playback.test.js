import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, CLASSIC_SCRIPTS } from './support/app-harness.js';

const RELAY = 'http://127.0.0.1:18765';
const streams = (mount, relay = RELAY) => [
  `${relay}/live/${mount}`,
  `https://station.test/stream.php?mount=${mount}`,
  `https://station.test/live/${mount}`,
  `http://station.test:8000/${mount}`,
];
const ORVN = streams('orvn');
const LUMA = streams('luma');
const FEN = streams('fen');

// The player opened on station 1 (or prefs.lastStation), nothing playing yet.
async function player(opts = {}) {
  const app = await loadApp({ ...opts, prefs: { lastStation: 1, ...(opts.prefs || {}) } });
  const audio = app.byId('audio');
  return {
    app,
    audio,
    plays: () => app.audio.calls.filter((c) => c.method === 'play').map((c) => c.src),
    status: () => app.byId('pListeners').textContent,
    fire: (type) => app.audio.fire(audio, type),
    band: (sid) => app.byId('list').querySelector(`[data-sid="${sid}"]`),
    logged: (prefix) => app.logs.filter((l) => l.text.startsWith(prefix)).map((l) => l.text),
    // The shape drawn in the play button: "play" or "stop".
    icon: (id = 'playIcon') => {
      const shape = app.byId(id).firstElementChild;
      if (shape.tagName === 'path' && shape.getAttribute('d') === 'M8 5v14l11-7z') return 'play';
      const box = ['x', 'y', 'width', 'height'].map((k) => shape.getAttribute(k)).join(',');
      return shape.tagName === 'rect' && box === '6,6,12,12' ? 'stop' : `other ${shape.tagName}`;
    },
  };
}

function assertIdle(p, { marked }) {
  assert.equal(p.audio.hasAttribute('src'), false, 'the source is removed');
  assert.equal(p.audio.paused, true);
  assert.equal(p.app.byId('playBtn').classList.contains('playing'), false);
  assert.equal(p.app.byId('playBtn').getAttribute('aria-label'), 'Play');
  assert.equal(p.icon(), 'play');
  for (const band of p.app.byId('list').querySelectorAll('.band')) {
    assert.equal(band.classList.contains('is-live'), band.dataset.sid === String(marked));
    assert.equal(band.classList.contains('is-playing'), false);
    assert.equal(band.getAttribute('aria-pressed'), 'false');
  }
}

function assertPlaying(p, sid) {
  assert.equal(p.app.byId('playBtn').classList.contains('playing'), true);
  assert.equal(p.app.byId('playBtn').getAttribute('aria-label'), 'Stop');
  assert.equal(p.icon(), 'stop');
  assert.equal(p.band(sid).classList.contains('is-playing'), true);
  assert.equal(p.band(sid).getAttribute('aria-pressed'), 'true');
}

describe('starting a stream', () => {
  test('Play tries the relay first, with anonymous cross-origin set before the source', async () => {
    const p = await player();
    const seen = [];
    const observer = new p.app.window.MutationObserver((records) => {
      for (const r of records) seen.push(r.attributeName);
    });
    observer.observe(p.audio, { attributes: true, attributeFilter: ['src', 'crossorigin'] });
    p.app.click('playBtn');
    seen.push(...observer.takeRecords().map((r) => r.attributeName));
    assert.deepEqual(p.plays(), [ORVN[0]], 'play() runs inside the click, with no wait');
    assert.equal(p.audio.crossOrigin, 'anonymous');
    assert.ok(seen.indexOf('crossorigin') >= 0 && seen.indexOf('crossorigin') < seen.indexOf('src'), seen.join());
    assert.equal(p.status(), 'CONNECTING…');
    assert.equal(p.band(1).classList.contains('is-live'), true);
    assert.deepEqual(p.logged('[ORVANE] try stream'), [`[ORVANE] try stream ${ORVN[0]}`]);
  });

  test('the relay address follows the base the host reported', async () => {
    const p = await player({ host: { answers: { stream_proxy_base: 'http://127.0.0.1:40123/' } } });
    p.app.click('playBtn');
    assert.deepEqual(p.plays(), ['http://127.0.0.1:40123/live/orvn']);
    await p.app.clock.advance(4000);
    assert.deepEqual(p.plays(), streams('orvn', 'http://127.0.0.1:40123').slice(0, 2));
  });

  test('the first audible frame marks the station playing and empties the status line', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('playing');
    assert.equal(p.status(), '');
    assertPlaying(p, 1);
    assert.equal(p.app.byId('list').classList.contains('has-live'), true);
  });

  test('the mini strip\'s play button follows the open station', async () => {
    const p = await player();
    assert.equal(p.icon('miniPlayIcon'), 'play');
    p.app.click('playBtn'); // a try that is still connecting counts as playing: Play stops it
    assert.equal(p.icon('miniPlayIcon'), 'stop');
    p.fire('playing');
    assert.equal(p.icon('miniPlayIcon'), 'stop');
    assert.equal(p.app.byId('miniPlay').classList.contains('playing'), true);
    p.fire('pause');
    await p.app.settle();
    assert.equal(p.icon('miniPlayIcon'), 'play');
    assert.equal(p.app.byId('miniPlay').classList.contains('playing'), false);
  });
});

describe('moving through the candidates before the first sound', () => {
  test('each candidate has 4000 ms at the relay and 5000 ms elsewhere, then STREAM ERROR', async () => {
    const p = await player();
    p.app.click('playBtn');
    const steps = [
      [3999, 1],
      [1, 2],
      [4999, 2],
      [1, 3],
      [4999, 3],
      [1, 4],
      [4999, 4],
    ];
    for (const [ms, count] of steps) {
      await p.app.clock.advance(ms);
      assert.equal(p.plays().length, count, `after ${p.app.clock.now()} ms`);
    }
    assert.deepEqual(p.plays(), ORVN);
    assert.equal(p.status(), 'CONNECTING…');
    await p.app.clock.advance(1);
    assert.equal(p.status(), 'STREAM ERROR');
    assertIdle(p, { marked: 1 });
    assert.deepEqual(p.logged('[ORVANE] advance'), ORVN.map((u) => `[ORVANE] advance timeout ${u}`));
  });

  test('a time limit finding the element with data and not paused does not move on', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.app.audio.set(p.audio, { readyState: 2, paused: false });
    await p.app.clock.advance(10000);
    assert.deepEqual(p.plays(), [ORVN[0]]);
  });

  test('relay down: one error moves to the origin\'s stream, skipping nothing', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('error');
    assert.deepEqual(p.plays(), ORVN.slice(0, 2));
    assert.deepEqual(p.logged('[ORVANE] advance'), [`[ORVANE] advance audio.error ${ORVN[0]}`]);
    assert.equal(p.status(), 'CONNECTING…');
  });

  test('every candidate failing: STREAM ERROR, a full stop, the open station marked but not playing', async () => {
    const p = await player({ prefs: { lastStation: 3 } });
    p.app.click('playBtn');
    for (let i = 0; i < 4; i += 1) p.fire('error');
    await p.app.settle();
    assert.deepEqual(p.plays(), FEN);
    assert.equal(p.status(), 'STREAM ERROR');
    assertIdle(p, { marked: 3 });
    // A late error of the dead stream changes nothing.
    p.fire('error');
    await p.app.clock.advance(10000);
    assert.equal(p.plays().length, 4);
    assert.equal(p.status(), 'STREAM ERROR');
  });

  test('a play refusal that is not about user action moves to the next candidate', async () => {
    const p = await player();
    p.app.audio.nextPlay = p.app.audio.reject('NotSupportedError', 'The operation is not supported.');
    p.app.click('playBtn');
    p.app.audio.nextPlay = 'resolve';
    await p.app.settle();
    assert.deepEqual(p.plays(), ORVN.slice(0, 2));
    assert.deepEqual(p.logged('[ORVANE] advance'), [
      `[ORVANE] advance play()-reject: NotSupportedError: The operation is not supported. ${ORVN[0]}`,
    ]);
    assert.equal(p.logged('[ORVANE] play() reject').length, 1);
  });
});

describe('a refusal for want of a user action', () => {
  const refusals = [
    { name: 'a NotAllowedError', error: ['NotAllowedError', 'The request is not allowed by the user agent or the platform'] },
    { name: 'a message about user interaction', error: ['Error', "play() failed because the user didn't interact with the document first."] },
    { name: 'a message saying not allowed, in any case', error: ['Error', 'Playback NOT ALLOWED here'] },
  ];
  for (const r of refusals) {
    test(`${r.name} asks to click again and leaves the time limit armed`, async () => {
      const p = await player();
      p.app.audio.nextPlay = p.app.audio.reject(...r.error);
      p.app.click('playBtn');
      p.app.audio.nextPlay = 'resolve';
      await p.app.settle();
      assert.equal(p.status(), 'CLICK PLAY AGAIN');
      assert.deepEqual(p.plays(), [ORVN[0]]);
      assert.equal(p.app.byId('playBtn').getAttribute('aria-label'), 'Play');
      assert.equal(p.logged('[ORVANE] play() reject').length, 1);
      assert.equal(p.logged('[ORVANE] advance').length, 0);
      await p.app.clock.advance(4000);
      assert.deepEqual(p.plays(), ORVN.slice(0, 2));
      assert.equal(p.status(), 'CONNECTING…');
    });
  }

  test('the user\'s Play after a refusal starts over at the first candidate', async () => {
    const p = await player();
    p.app.audio.nextPlay = p.app.audio.reject('NotAllowedError', 'not allowed');
    p.app.click('playBtn');
    p.app.audio.nextPlay = 'resolve';
    await p.app.settle();
    p.app.click('playBtn');
    assert.deepEqual(p.plays(), [ORVN[0], ORVN[0]]);
    assert.equal(p.status(), 'CONNECTING…');
    p.fire('playing');
    assertPlaying(p, 1);
  });
});

describe('reconnecting a stream that had sounded', () => {
  const drops = [
    { name: 'an end of stream', events: ['pause', 'ended'], reason: 'ended' },
    { name: 'an error', events: ['error'], reason: 'audio.error' },
    { name: 'a stall while paused', events: ['pause', 'stalled'], reason: 'stalled' },
  ];
  for (const d of drops) {
    test(`${d.name} retries the same address after 900 ms`, async () => {
      const p = await player();
      p.app.click('playBtn');
      p.fire('error'); // the relay is down; the origin's stream sounds
      p.fire('playing');
      for (const e of d.events) p.fire(e);
      assert.equal(p.status(), 'RECONNECTING…');
      assert.deepEqual(p.logged('[ORVANE] reconnect'), [`[ORVANE] reconnect ${d.reason} ${ORVN[1]}`]);
      await p.app.clock.advance(899);
      assert.deepEqual(p.plays(), ORVN.slice(0, 2));
      await p.app.clock.advance(1);
      assert.deepEqual(p.plays(), [ORVN[0], ORVN[1], ORVN[1]]);
      assert.equal(p.status(), 'CONNECTING…');
      p.fire('playing');
      assert.equal(p.status(), '');
      assertPlaying(p, 1);
    });
  }

  test('a stall while the element still plays is no drop', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('playing');
    p.fire('stalled');
    await p.app.clock.advance(10000);
    assert.deepEqual(p.plays(), [ORVN[0]]);
    assert.equal(p.logged('[ORVANE] reconnect').length, 0);
  });

  test('a retry that times out moves on down the list; an error there returns to the address that had sounded', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('error');
    p.fire('playing'); // candidate 1 sounds
    p.fire('ended');
    await p.app.clock.advance(900);
    assert.deepEqual(p.plays(), [ORVN[0], ORVN[1], ORVN[1]]);
    await p.app.clock.advance(5000); // the retry stays silent
    assert.deepEqual(p.plays(), [ORVN[0], ORVN[1], ORVN[1], ORVN[2]]);
    p.fire('error'); // candidate 2 fails
    assert.equal(p.status(), 'RECONNECTING…');
    await p.app.clock.advance(900);
    assert.deepEqual(p.plays().slice(4), [ORVN[1]]);
  });

  test('a drop while the list is shown ends, after 900 ms, in a stop with STREAM ERROR', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('playing');
    p.app.click('backBtn');
    await p.app.clock.advance(300);
    assert.equal(p.app.byId('player').classList.contains('is-open'), false);
    p.fire('error'); // ignored without an open station
    assert.equal(p.logged('[ORVANE] reconnect').length, 0);
    p.fire('pause');
    p.fire('ended');
    await p.app.clock.advance(900);
    assert.equal(p.status(), 'STREAM ERROR');
    assertIdle(p, { marked: 1 });
    assert.equal(p.plays().length, 1);
  });
});

describe('late work of an earlier try does nothing', () => {
  test('a late time limit of an earlier start', async () => {
    const p = await player();
    p.app.click('playBtn');
    await p.app.clock.advance(3000);
    p.band(2).click();
    p.app.click('playBtn');
    await p.app.clock.advance(1500); // station 1's limit would have run out here
    assert.deepEqual(p.plays(), [ORVN[0], LUMA[0]]);
    await p.app.clock.advance(2500);
    assert.deepEqual(p.plays(), [ORVN[0], LUMA[0], LUMA[1]]);
  });

  test('a late reconnect after a new start', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('playing');
    p.fire('ended');
    await p.app.clock.advance(500);
    p.band(2).click();
    p.app.click('playBtn');
    await p.app.clock.advance(1000);
    assert.deepEqual(p.plays(), [ORVN[0], LUMA[0]]);
    assert.equal(p.status(), 'CONNECTING…');
  });

  const lateRefusals = [
    { name: 'for want of a user action', error: ['NotAllowedError', 'not allowed'] },
    { name: 'of another kind', error: ['AbortError', 'The operation was aborted.'] },
  ];
  for (const r of lateRefusals) {
    test(`a late play refusal ${r.name}`, async () => {
      const held = [];
      const p = await player({
        beforeBoot: (w) => {
          const proto = w.HTMLMediaElement.prototype;
          const fakePlay = proto.play;
          proto.play = function play() {
            fakePlay.call(this);
            return new w.Promise((resolve, reject) => held.push({ resolve, reject }));
          };
        },
      });
      p.app.click('playBtn');
      p.band(2).click();
      p.app.click('playBtn');
      const e = new p.app.window.Error(r.error[1]);
      e.name = r.error[0];
      held[0].reject(e);
      await p.app.settle();
      assert.deepEqual(p.plays(), [ORVN[0], LUMA[0]]);
      assert.equal(p.status(), 'CONNECTING…');
      assert.equal(p.logged('[ORVANE] play() reject').length, 0);
    });
  }
});

describe('stopping', () => {
  // Reached with fade off; every state ends idle and nothing scheduled before acts later.
  const states = [
    { name: 'connecting', reach: (p) => p.app.click('playBtn') },
    {
      name: 'refused',
      reach: async (p) => {
        p.app.audio.nextPlay = p.app.audio.reject('NotAllowedError', 'not allowed');
        p.app.click('playBtn');
        p.app.audio.nextPlay = 'resolve';
        await p.app.settle();
      },
    },
    { name: 'playing', reach: (p) => { p.app.click('playBtn'); p.fire('playing'); } },
    {
      name: 'reconnecting',
      reach: (p) => {
        p.app.click('playBtn');
        p.fire('playing');
        p.fire('pause');
        p.fire('ended');
      },
    },
  ];
  for (const s of states) {
    test(`a stop while ${s.name} leads to idle, and its pending timers do nothing`, async () => {
      const p = await player({ prefs: { fade: false } });
      await s.reach(p);
      const plays = p.plays().length;
      p.app.window.dispatchEvent(new p.app.window.Event('pagehide'));
      await p.app.settle();
      assertIdle(p, { marked: 1 });
      assert.notEqual(p.status(), 'CONNECTING…');
      assert.notEqual(p.status(), 'RECONNECTING…');
      await p.app.clock.advance(20000);
      assert.equal(p.plays().length, plays);
      assert.equal(p.audio.hasAttribute('src'), false);
    });
  }

  test('pressing Play while the station is still connecting stops it', async () => {
    const p = await player();
    p.app.click('playBtn');
    assert.equal(p.status(), 'CONNECTING…');
    p.app.click('playBtn');
    await p.app.settle();
    assertIdle(p, { marked: 1 });
    assert.equal(p.status(), '');
    await p.app.clock.advance(10000);
    assert.deepEqual(p.plays(), [ORVN[0]]);
  });

  test('with fade off, Stop stops at once', async () => {
    const p = await player({ prefs: { fade: false, volume: 70 } });
    p.app.click('playBtn');
    p.fire('playing');
    p.app.click('playBtn');
    assertIdle(p, { marked: 1 });
    assert.equal(p.audio.volume, 0.7);
  });
});

describe('the play/stop toggle', () => {
  test('with the list shown it opens and starts the first station', async () => {
    const p = await player({ prefs: { lastStation: null } });
    assert.equal(p.app.byId('player').classList.contains('is-open'), false);
    p.app.host.emit('toggle-playback');
    assert.deepEqual(p.plays(), [ORVN[0]]);
    assert.equal(p.app.byId('player').classList.contains('is-open'), true);
    assert.equal(p.app.byId('pWordmark').textContent, 'ORVN');
    assert.equal(p.status(), 'CONNECTING…');
  });

  test('from the tray with the list shown while station 3 plays, station 1 opens and starts', async () => {
    const p = await player({ prefs: { lastStation: 3 } });
    p.app.click('playBtn');
    p.fire('playing');
    p.app.click('backBtn');
    await p.app.clock.advance(300);
    assert.equal(p.band(3).classList.contains('is-playing'), true);
    p.app.host.emit('toggle-playback');
    assert.equal(p.app.byId('pWordmark').textContent, 'ORVN');
    assert.deepEqual(p.plays(), [FEN[0], ORVN[0]]);
    p.fire('playing');
    assertPlaying(p, 1);
    assert.equal(p.band(3).classList.contains('is-live'), false);
  });

  test('Play on another open station switches to it without stopping first', async () => {
    const p = await player();
    p.app.click('playBtn');
    p.fire('playing');
    p.band(2).click();
    assert.equal(p.app.byId('playBtn').getAttribute('aria-label'), 'Play', 'the new screen offers Play');
    assert.equal(p.band(1).classList.contains('is-playing'), true, 'station 1 goes on playing');
    p.app.click('playBtn');
    assert.deepEqual(p.plays(), [ORVN[0], LUMA[0]]);
  });
});

describe('output level and fades', () => {
  test('with fade on, a start is silent and the first sound rises to the volume in 240 ms', async () => {
    const p = await player({ prefs: { volume: 80 } });
    p.app.click('playBtn');
    assert.equal(p.audio.volume, 0);
    assert.equal(p.audio.muted, true);
    p.fire('playing');
    const levels = [];
    for (let t = 0; t < 250; t += 25) {
      await p.app.clock.advance(25);
      levels.push(p.audio.volume);
    }
    assert.ok(levels[0] > 0 && levels[0] < 0.2, `first step ${levels[0]}`);
    assert.equal(p.audio.muted, false);
    for (let i = 1; i < levels.length; i += 1) assert.ok(levels[i] >= levels[i - 1], levels.join());
    assert.equal(levels.at(-1), 0.8);
    assert.ok(levels.filter((v) => v < 0.8).length >= 8, 'it rises in steps');
  });

  test('with fade off, a start sets the volume before playing and stays there', async () => {
    const p = await player({ prefs: { fade: false, volume: 60 } });
    p.app.click('playBtn');
    assert.equal(p.audio.volume, 0.6);
    assert.equal(p.audio.muted, false);
    p.fire('playing');
    await p.app.clock.advance(500);
    assert.equal(p.audio.volume, 0.6);
  });

  const levels = [
    { name: 'volume 0 mutes the element', volume: 0, muted: true, level: 0 },
    { name: 'volume 1 % is not muted', volume: 1, muted: false, level: 0.01 },
    { name: 'volume 100 plays at full level', volume: 100, muted: false, level: 1 },
  ];
  for (const c of levels) {
    test(c.name, async () => {
      const p = await player({ prefs: { volume: c.volume } });
      p.app.click('playBtn');
      p.fire('playing');
      await p.app.clock.advance(300);
      assert.equal(p.audio.muted, c.muted);
      assert.equal(p.audio.volume, c.level);
    });
  }

  test('Stop fades out over 180 ms and then stops, leaving the volume ready for the next start', async () => {
    const p = await player({ prefs: { volume: 80 } });
    p.app.click('playBtn');
    p.fire('playing');
    await p.app.clock.advance(300);
    p.app.click('playBtn');
    await p.app.clock.advance(150);
    assert.equal(p.audio.hasAttribute('src'), true, 'still playing while the fade runs');
    assert.ok(p.audio.volume > 0 && p.audio.volume < 0.8, `level ${p.audio.volume}`);
    await p.app.clock.advance(100);
    assertIdle(p, { marked: 1 });
    assert.equal(p.audio.volume, 0.8);
    assert.equal(p.audio.muted, false);
  });

  test('a start during the fade-out cancels it and the stop never happens', async () => {
    const p = await player({ prefs: { volume: 80 } });
    p.app.click('playBtn');
    p.fire('playing');
    await p.app.clock.advance(300);
    p.app.click('playBtn'); // fade-out begins
    await p.app.clock.advance(100);
    p.band(2).click();
    p.app.click('playBtn');
    await p.app.clock.advance(1000);
    assert.equal(p.audio.getAttribute('src'), LUMA[0]);
    assert.equal(p.band(2).classList.contains('is-live'), true);
    assert.equal(p.audio.volume, 0, 'the new station waits silent for its first sound');
    p.fire('playing');
    await p.app.clock.advance(300);
    assert.equal(p.audio.volume, 0.8);
    assertPlaying(p, 2);
  });

  test('a second Stop during the fade-out fades again from the level reached', async () => {
    const p = await player({ prefs: { volume: 80 } });
    p.app.click('playBtn');
    p.fire('playing');
    await p.app.clock.advance(300);
    p.app.click('playBtn');
    await p.app.clock.advance(100);
    const reached = p.audio.volume;
    p.app.click('playBtn');
    await p.app.clock.advance(25);
    assert.ok(p.audio.volume < reached, 'it goes on down from where it was');
    await p.app.clock.advance(125); // the first fade would have ended by now
    assert.equal(p.audio.hasAttribute('src'), true);
    await p.app.clock.advance(100);
    assertIdle(p, { marked: 1 });
  });
  test('the fade-in rises in a straight line over 240 ms, the fade-out falls over 180 ms', async () => {
    const p = await player({ prefs: { volume: 80 } });
    const near = (a, b) => Math.abs(a - b) < 1e-9;
    p.app.click('playBtn');
    p.fire('playing');
    for (let t = 25; t <= 250; t += 25) {
      await p.app.clock.advance(25);
      const want = 0.8 * Math.min(1, t / 240);
      assert.ok(near(p.audio.volume, want), `fade-in at ${t} ms: ${p.audio.volume}, want ${want}`);
    }
    await p.app.clock.advance(100);
    p.app.click('playBtn');
    for (let t = 25; t <= 175; t += 25) {
      await p.app.clock.advance(25);
      const want = 0.8 * (1 - t / 180);
      assert.ok(near(p.audio.volume, want), `fade-out at ${t} ms: ${p.audio.volume}, want ${want}`);
      assert.equal(p.audio.hasAttribute('src'), true, `still playing at ${t} ms`);
    }
    await p.app.clock.advance(25);
    assertIdle(p, { marked: 1 });
  });
});

describe('a Stop wins over what was already scheduled', () => {
  // Playing at volume 80 on the origin's stream (the relay was down), faded in.
  async function playingOnCandidate1(opts = {}) {
    const p = await player({ prefs: { volume: 80 }, ...opts });
    p.app.click('playBtn');
    p.fire('error');
    p.fire('playing');
    await p.app.clock.advance(300);
    return p;
  }

  test('a reconnect that comes due during the fade-out does not bring the station back', async () => {
    const p = await playingOnCandidate1();
    p.fire('error'); // the stream drops; the reconnect is due in 900 ms
    assert.equal(p.status(), 'RECONNECTING…');
    await p.app.clock.advance(800);
    p.app.click('playBtn'); // Stop, 100 ms before the reconnect
    await p.app.clock.advance(150);
    assert.equal(p.audio.getAttribute('src'), ORVN[1], 'still fading out');
    await p.app.clock.advance(50);
    assertIdle(p, { marked: 1 });
    await p.app.clock.advance(20000);
    assert.deepEqual(p.plays(), ORVN.slice(0, 2));
    assert.equal(p.audio.hasAttribute('src'), false);
  });

  test('sound resuming after buffering during the fade-out does not raise the level again', async () => {
    const p = await playingOnCandidate1();
    p.app.click('playBtn'); // Stop
    await p.app.clock.advance(50);
    const reached = p.audio.volume;
    p.fire('playing'); // the element sounds again after a buffering pause
    await p.app.clock.advance(25);
    assert.ok(p.audio.volume < reached, `the level goes on down: ${p.audio.volume} after ${reached}`);
    await p.app.clock.advance(125);
    assertIdle(p, { marked: 1 });
    await p.app.clock.advance(20000);
    assert.deepEqual(p.plays(), ORVN.slice(0, 2));
  });

  test('a volume change during the fade-out keeps the music, and a reconnect held meanwhile goes on', async () => {
    const p = await playingOnCandidate1({ modules: ['output-level', 'prefs'] });
    const level = p.app.modules['output-level'];
    const { prefs } = p.app.modules.prefs;
    p.fire('error');
    await p.app.clock.advance(800);
    p.app.click('playBtn');
    await p.app.clock.advance(150); // the reconnect came due and waits for the stop
    assert.deepEqual(p.plays(), ORVN.slice(0, 2));
    // What the volume controls do: the user's level wins over a fade in progress.
    prefs.volume = 50;
    level.cancelFade();
    level.writeOutput(level.targetVolume());
    assert.deepEqual(p.plays(), [ORVN[0], ORVN[1], ORVN[1]]);
    assert.equal(p.status(), 'CONNECTING…');
    p.fire('playing');
    await p.app.clock.advance(1000);
    assertPlaying(p, 1);
    assert.equal(p.audio.volume, 0.5);
  });
});

describe('the loudness engine carries the level when present', () => {
  function fakeEngine({ attachable = true } = {}) {
    return {
      attached: false,
      volume: 1,
      attaches: 0,
      resumes: 0,
      attach() {
        this.attaches += 1;
        if (!attachable) throw new Error('no audio context');
        this.attached = true;
        return this;
      },
      isAttached() { return this.attached; },
      setVolume(v) { this.volume = v; return this.attached; },
      getVolume() { return this.volume; },
      resume() { this.resumes += 1; },
    };
  }
  // The mode is chosen before Play: a stored mode is never restored at start.
  const withEngine = async (engine, prefs, mode = 'dry') => {
    const p = await player({
      prefs,
      modules: ['loud-lab'],
      scripts: CLASSIC_SCRIPTS.filter((s) => s !== 'loudness.js'),
      beforeBoot: (w) => { w.OrvaneLoudness = engine; },
    });
    p.app.modules['loud-lab'].setLoudLab(mode);
    return p;
  };

  test('in flat no graph is built: the element alone carries the level and the fade', async () => {
    const engine = fakeEngine();
    const p = await withEngine(engine, { volume: 50 }, 'flat');
    p.app.click('playBtn');
    assert.equal(p.audio.volume, 0);
    p.fire('playing');
    await p.app.clock.advance(25);
    assert.ok(p.audio.volume > 0 && p.audio.volume < 0.5);
    await p.app.clock.advance(300);
    assert.equal(p.audio.volume, 0.5);
    assert.equal(engine.attaches, 0);
    assert.equal(engine.volume, 1, 'an unattached engine is not driven');
  });

  test('with processing the level goes to the engine and to the element, and fades read the engine', async () => {
    const engine = fakeEngine();
    const p = await withEngine(engine, { volume: 50 });
    p.app.click('playBtn');
    assert.equal(engine.attaches, 1);
    assert.equal(engine.volume, 0);
    p.fire('playing');
    await p.app.clock.advance(25);
    assert.ok(engine.volume > 0 && engine.volume < 0.5);
    assert.equal(p.audio.volume, engine.volume);
    await p.app.clock.advance(300);
    assert.equal(engine.volume, 0.5);
    assert.equal(p.audio.volume, 0.5);
    assert.ok(engine.resumes > 0);
    assert.equal(engine.attaches, 1, 'attached once');
  });

  test('an engine that cannot attach leaves the level on the element alone', async () => {
    const engine = fakeEngine({ attachable: false });
    const p = await withEngine(engine, { volume: 50, fade: false });
    p.app.click('playBtn');
    p.fire('playing');
    assert.equal(p.audio.volume, 0.5);
    assert.equal(engine.volume, 1, 'an unattached engine is not driven');
    assert.deepEqual(p.app.errors(), []);
  });
});
