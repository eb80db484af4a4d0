import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain, rejectWith } from './support/app-harness.js';

const O = 'https://station.test';
const BASS = 6; // 'DRUM & BASS'

// The web view's media session, as far as the document uses it.
function installMediaSession(window) {
  const session = { metadata: null, handlers: {} };
  session.setActionHandler = (action, fn) => {
    session.handlers[action] = fn;
  };
  Object.defineProperty(window.navigator, 'mediaSession', { configurable: true, value: session });
  window.MediaMetadata = class MediaMetadata {
    constructor(init) {
      Object.assign(this, init);
    }
  };
  return session;
}

// jsdom loads no images and draws nothing: each cover address gets a solid colour here, and a
// 2D context reads it back, as WebKit would for a cover served with cross-origin permission.
function installPixels(window, colourOf, { failReads = () => false } = {}) {
  const reads = [];
  window.HTMLCanvasElement.prototype.getContext = function getContext() {
    let drawn = null;
    return {
      drawImage(img) {
        drawn = addressOf(img);
      },
      getImageData(x, y, w, h) {
        reads.push(drawn);
        if (failReads(drawn, reads.length)) throw new window.DOMException('tainted', 'SecurityError');
        const [r, g, b] = colourOf(drawn);
        const data = new Uint8ClampedArray(w * h * 4);
        for (let i = 0; i < data.length; i += 4) data.set([r, g, b, 255], i);
        return { data };
      },
    };
  };
  return reads;
}

// The image has arrived and decoded (or failed), as the web view reports it.
function decode(window, img, ok = true) {
  Object.defineProperty(img, 'naturalWidth', { configurable: true, value: ok ? 600 : 0 });
  Object.defineProperty(img, 'naturalHeight', { configurable: true, value: ok ? 600 : 0 });
  Object.defineProperty(img, 'complete', { configurable: true, value: true });
  img.dispatchEvent(new window.Event(ok ? 'load' : 'error'));
}

// Images outside the document (the list rows' covers) load as soon as they are asked for; `asked`
// hears each address.
function loadRowCoversAtOnce(window, asked = () => {}) {
  const desc = Object.getOwnPropertyDescriptor(window.HTMLImageElement.prototype, 'src');
  Object.defineProperty(window.HTMLImageElement.prototype, 'src', {
    configurable: true,
    get: desc.get,
    set(v) {
      desc.set.call(this, v);
      if (this.isConnected) return;
      asked(v);
      window.Promise.resolve().then(() => decode(window, this));
    },
  });
}

// Strong, distinct colours per cover address.
const COLOURS = [[200, 30, 40], [30, 160, 60], [40, 60, 200], [220, 180, 20], [150, 40, 170], [20, 170, 180]];
const colourOf = (src) => {
  const m = /track=(\d+)|sid=(\d+)/.exec(src || '');
  const n = m ? Number(m[1] || m[2]) : 0;
  return COLOURS[n % COLOURS.length];
};

const payloads = (app) => app.host.commands('set_os_now_playing').map((c) => plain(c.args.payload));
const lastPayload = (app) => payloads(app).at(-1);
const rootVar = (app, name) => app.document.documentElement.style.getPropertyValue(name);

// The player fetches its cover and shows the picture through a blob address: each blob made
// from a cover answer remembers the cover's address.
const blobAddress = new WeakMap();
let liveBlobs = null; // app.blobs of the test running

// The cover address behind an image (a row's image has it as its source).
function addressOf(img) {
  const src = img.getAttribute('src');
  const blob = src && liveBlobs ? liveBlobs.get(src) : null;
  return blob ? blobAddress.get(blob) : src;
}

// The station's answers to cover requests: a small picture, or none until the request is
// aborted when hold(url) says so.
function coverFetch(getWindow, hold = () => false) {
  return (url, init) => {
    const w = getWindow();
    if (!url.startsWith(`${O}/cover.php`)) return Promise.reject(new TypeError('offline'));
    if (hold(url)) {
      return new Promise((_, reject) => {
        init.signal.addEventListener('abort', () => reject(new w.DOMException('aborted', 'AbortError')));
      });
    }
    const blob = new w.Blob(['picture'], { type: 'image/jpeg' });
    blobAddress.set(blob, url);
    return { ok: true, status: 200, blob: async () => blob };
  };
}

async function openBass(opts = {}) {
  let session = null;
  let win = null;
  const app = await loadApp({
    prefs: { lastStation: BASS, randomColors: false, ...(opts.prefs || {}) },
    fetch: coverFetch(() => win, opts.holdCover),
    host: {
      answers: {
        fetch_nowplaying: opts.nowplaying || (() => ({ songtitle: 'Voltfold - Night Bus 174', cover: '/cover.php?sid=6&track=3#big' })),
        ...(opts.answers || {}),
      },
    },
    beforeBoot: (window) => {
      win = window;
      session = opts.mediaSession ? opts.mediaSession(window) : installMediaSession(window);
      if (opts.beforeBoot) opts.beforeBoot(window);
    },
    modules: opts.modules,
  });
  liveBlobs = app.blobs;
  await app.settle();
  return { app, session, cover: app.byId('pCover') };
}

describe('the player\'s cover and what is published', () => {
  test('the cover loads hidden from the origin and is published only once it shows', async () => {
    const { app, session, cover } = await openBass();
    assert.equal(addressOf(cover), `${O}/cover.php?sid=6&track=3`);
    const asked = app.fetchCalls.filter((c) => c.url.startsWith(`${O}/cover.php`));
    assert.deepEqual(asked.map((c) => [c.url, c.init.mode, c.init.credentials]), [[`${O}/cover.php?sid=6&track=3`, 'cors', 'omit']]);
    assert.equal(cover.hidden, true);
    const before = lastPayload(app);
    assert.deepEqual(Object.keys(before), ['enabled', 'playing', 'title', 'artist', 'album', 'coverUrl']);
    assert.deepEqual(before, {
      enabled: true,
      playing: false,
      title: 'Night Bus 174',
      artist: 'Voltfold',
      album: 'ORVANE · DRUM & BASS',
      coverUrl: '',
    });

    decode(app.window, cover);
    await app.settle();
    assert.equal(cover.hidden, false);
    assert.equal(lastPayload(app).coverUrl, `${O}/cover.php?sid=6&track=3`);
    assert.deepEqual(plain(session.metadata), {
      title: 'Night Bus 174',
      artist: 'Voltfold',
      album: 'ORVANE · DRUM & BASS',
      artwork: [{ src: `${O}/cover.php?sid=6&track=3`, sizes: '600x600', type: 'image/jpeg' }],
    });
    assert.deepEqual(app.errors(), []);
  });

  test('play, pause and stop from the system all toggle playback; pause while stopped starts it', async () => {
    const { app, session } = await openBass();
    assert.deepEqual(Object.keys(session.handlers).sort(), ['pause', 'play', 'stop']);
    const audio = app.byId('audio');
    const plays = () => app.audio.calls.filter((c) => c.method === 'play').length;
    // Each action from each state: the player starts when stopped and stops when playing.
    const steps = [['pause', true], ['play', false], ['stop', true], ['stop', false], ['play', true], ['pause', false]];
    for (const [action, starts] of steps) {
      const before = plays();
      session.handlers[action]();
      await app.settle();
      if (starts) {
        assert.equal(plays(), before + 1, `${action} while stopped starts`);
        app.audio.fire(audio, 'playing');
        await app.clock.advance(600);
      } else {
        await app.clock.advance(1000);
        assert.equal(plays(), before, `${action} while playing starts nothing`);
        assert.equal(audio.paused, true, `${action} while playing stops`);
      }
      assert.equal(lastPayload(app).playing, starts, action);
    }
  });

  test('a cover that fails to load is hidden and not published', async () => {
    const { app, session, cover } = await openBass();
    decode(app.window, cover, false);
    await app.settle();
    assert.equal(cover.hidden, true);
    assert.equal(lastPayload(app).coverUrl, '');
    assert.deepEqual(plain(session.metadata.artwork), []);
  });

  test('a cover that failed is asked for again on the next refresh, and sampled only once it has loaded', async () => {
    let reads = null;
    const { app, cover } = await openBass({
      prefs: { coverColors: true },
      beforeBoot: (w) => {
        reads = installPixels(w, colourOf);
      },
    });
    const src = `${O}/cover.php?sid=6&track=3`;
    const requests = () => app.fetchCalls.filter((c) => c.url === src).length;
    assert.equal(addressOf(cover), src);
    decode(app.window, cover, false);
    await app.settle();
    assert.equal(cover.hasAttribute('src'), false, 'a failed image shows nothing');
    assert.equal(app.blobs.size, 0, 'and holds no picture');
    await app.clock.advance(12000);
    assert.equal(requests(), 2, 'asked for again on the next refresh');
    assert.equal(addressOf(cover), src);
    assert.equal(cover.hidden, true);
    // Its size is known before the rest is decoded; a refresh then must not sample half a picture.
    Object.defineProperty(cover, 'naturalWidth', { configurable: true, value: 600 });
    Object.defineProperty(cover, 'naturalHeight', { configurable: true, value: 600 });
    Object.defineProperty(cover, 'complete', { configurable: true, value: false });
    await app.clock.advance(12000);
    assert.equal(requests(), 2, 'not asked again while it loads');
    assert.deepEqual(reads, [], 'nothing sampled from an image still loading');
    decode(app.window, cover);
    await app.settle();
    assert.equal(cover.hidden, false);
    assert.deepEqual(reads, [src]);
    assert.equal(lastPayload(app).coverUrl, src);
    await app.clock.advance(12000);
    assert.equal(requests(), 2, 'a cover on show is not asked for again');
  });

  test('a cover request that runs longer than 15 s is aborted, and made again on a later refresh', async () => {
    let holding = true;
    const { app, cover } = await openBass({ holdCover: () => holding });
    const src = `${O}/cover.php?sid=6&track=3`;
    const requests = () => app.fetchCalls.filter((c) => c.url === src);
    // The idle refresh at 12 s names the same cover: its request goes on.
    await app.clock.advance(14900);
    assert.equal(requests().length, 1);
    assert.equal(requests()[0].init.signal.aborted, false);
    await app.clock.advance(100);
    assert.equal(requests()[0].init.signal.aborted, true, 'what came is dropped');
    assert.equal(cover.hidden, true);
    assert.equal(lastPayload(app).coverUrl, '');
    holding = false;
    await app.clock.advance(9000);
    assert.equal(requests().length, 2);
    decode(app.window, cover);
    await app.settle();
    assert.equal(cover.hidden, false);
    await app.clock.advance(20000);
    assert.equal(cover.hidden, false, 'a cover that loaded stays');
    assert.equal(lastPayload(app).coverUrl, src);
  });

  test('a cover the station refuses is not shown, and each new cover frees the last one\'s picture', async () => {
    let track = 3;
    const { app, cover } = await openBass({
      nowplaying: () => ({ songtitle: `Voltfold - Night Bus ${track}`, cover: `/cover.php?sid=6&track=${track}` }),
    });
    decode(app.window, cover);
    await app.settle();
    assert.equal(app.blobs.size, 1);
    track = 4;
    await app.clock.advance(12000);
    assert.equal(addressOf(cover), `${O}/cover.php?sid=6&track=4`);
    assert.equal(app.blobs.size, 1, 'the old picture is freed');
    app.window.fetch = () => Promise.resolve({ ok: false, status: 404, blob: async () => new app.window.Blob([]) });
    track = 5;
    await app.clock.advance(12000);
    assert.equal(cover.hasAttribute('src'), false);
    assert.equal(cover.hidden, true);
    assert.equal(app.blobs.size, 0);
    assert.deepEqual(app.errors(), []);
  });

  test('a cover larger than any picture is refused: an endless body is cut off, a declared one never read', async () => {
    let track = 3;
    const { app, cover } = await openBass({
      nowplaying: () => ({ songtitle: `Voltfold - Night Bus ${track}`, cover: `/cover.php?sid=6&track=${track}` }),
    });
    decode(app.window, cover);
    await app.settle();
    let sent = 0;
    let cancelled = false;
    const endless = () => new ReadableStream({
      pull(controller) {
        sent += 65536;
        controller.enqueue(new Uint8Array(65536));
      },
      cancel() {
        cancelled = true;
      },
    });
    const headers = (length) => ({ get: (name) => (name === 'content-length' ? length : null) });
    app.window.fetch = () => Promise.resolve({ ok: true, status: 200, headers: headers(null), body: endless() });
    track = 4;
    await app.clock.advance(12000);
    await app.settle();
    assert.equal(cancelled, true, 'the endless body is cancelled');
    assert.ok(sent <= 2 * 1024 * 1024 + 2 * 65536, `read no more than the bound (${sent} bytes)`);
    assert.equal(cover.hidden, true);
    assert.equal(cover.hasAttribute('src'), false);
    assert.equal(app.blobs.size, 0, 'and no picture is kept');

    sent = 0;
    cancelled = false;
    app.window.fetch = () => Promise.resolve({ ok: true, status: 200, headers: headers('5000000'), body: endless() });
    track = 5;
    await app.clock.advance(12000);
    await app.settle();
    assert.equal(sent <= 65536, true, 'a declared oversize body is not read');
    assert.equal(cover.hidden, true);
    assert.equal(app.blobs.size, 0);
    assert.deepEqual(app.errors(), []);
  });

  test('with the cover switched off nothing is shown or published and artwork is off', async () => {
    const { app, session, cover } = await openBass({ prefs: { osCover: false } });
    assert.equal(cover.hasAttribute('src'), false);
    assert.equal(cover.hidden, true);
    assert.equal(lastPayload(app).enabled, false);
    assert.equal(lastPayload(app).coverUrl, '');
    assert.equal(lastPayload(app).title, 'Night Bus 174');
    assert.deepEqual(plain(session.metadata.artwork), []);
  });

  test('a cover named on another host gives no cover, and the title is not tried instead', async () => {
    const { app, cover } = await openBass({
      nowplaying: () => ({ songtitle: 'A - B', cover: 'https://cdn.example/cover.php?sid=6' }),
    });
    assert.equal(cover.hasAttribute('src'), false);
    assert.equal(lastPayload(app).coverUrl, '');
  });

  test('without a cover member the address is built from the title', async () => {
    const { cover } = await openBass({ nowplaying: () => ({ songtitle: 'Kat Mercer - Amen Harbour' }) });
    assert.equal(addressOf(cover), `${O}/cover.php?sid=6&k=Kat%20Mercer%20-%20Amen%20Harbour`);
  });

  // The web view may have no media session, or one that takes nothing: the desktop's media
  // controls get the track and the cover all the same.
  test('without a working media session in the web view the track still reaches the system', async () => {
    const refusing = (window) => {
      const session = installMediaSession(window);
      Object.defineProperty(session, 'metadata', { set() { throw new window.DOMException('no', 'NotSupportedError'); } });
      session.setActionHandler = () => {
        throw new window.DOMException('no', 'NotSupportedError');
      };
      return session;
    };
    for (const [kind, mediaSession] of [['missing', () => null], ['refusing', refusing]]) {
      const { app, cover } = await openBass({ mediaSession });
      decode(app.window, cover);
      await app.settle();
      const { title, artist, coverUrl } = lastPayload(app);
      assert.deepEqual({ title, artist, coverUrl },
        { title: 'Night Bus 174', artist: 'Voltfold', coverUrl: `${O}/cover.php?sid=6&track=3` }, kind);
      assert.equal(cover.hidden, false, kind);
      assert.deepEqual(app.errors(), [], kind);
    }
  });

  test('a refused publication changes nothing on screen', async () => {
    const { app, cover } = await openBass({ answers: { set_os_now_playing: rejectWith('join: worker lost') } });
    decode(app.window, cover);
    await app.settle();
    assert.equal(cover.hidden, false);
    assert.deepEqual(app.errors(), []);
  });

  test('the artwork switch takes the cover away and brings the remembered one back', async () => {
    const { app, cover } = await openBass({ modules: ['cover', 'prefs'] });
    decode(app.window, cover);
    await app.settle();
    const { applyOsCoverChoice } = app.modules.cover;
    app.modules.prefs.prefs.osCover = false;
    applyOsCoverChoice();
    assert.equal(cover.hidden, true);
    assert.equal(cover.hasAttribute('src'), false);
    assert.deepEqual([lastPayload(app).enabled, lastPayload(app).coverUrl], [false, '']);

    app.modules.prefs.prefs.osCover = true;
    applyOsCoverChoice();
    await app.settle();
    assert.equal(addressOf(cover), `${O}/cover.php?sid=6&track=3`);
    decode(app.window, cover);
    await app.settle();
    assert.deepEqual([lastPayload(app).enabled, lastPayload(app).coverUrl], [true, `${O}/cover.php?sid=6&track=3`]);
  });

  test('closing the player hides its cover; the system keeps the last track', async () => {
    const { app, cover } = await openBass();
    decode(app.window, cover);
    await app.settle();
    const sent = payloads(app).length;
    app.click('backBtn');
    await app.clock.advance(300);
    assert.equal(cover.hidden, true);
    assert.equal(cover.hasAttribute('src'), false);
    assert.equal(payloads(app).length, sent);
  });
});

describe('cover colours', () => {
  // The sampler's pair for a cover's solid colour.
  let pairOf = null;
  const usePairsOf = (app) => {
    pairOf = (src) => plain(app.window.ORVN_COLOR.pairFromRgb(colourOf(src)));
  };

  test('the player takes its cover\'s colour; off gives the station\'s back, on again takes it at once', async () => {
    let reads = null;
    const { app, cover } = await openBass({
      prefs: { coverColors: true },
      nowplaying: (args) => ({ songtitle: 'A - B', cover: `/cover.php?sid=${args.sid}&track=${args.sid}` }),
      beforeBoot: (w) => {
        reads = installPixels(w, colourOf);
      },
    });
    usePairsOf(app);
    decode(app.window, cover);
    await app.settle();
    const pair = pairOf(addressOf(cover));
    assert.equal(rootVar(app, '--bg'), pair.bg);
    assert.equal(rootVar(app, '--fg'), pair.fg);

    const match = app.byId('pCoverMatch');
    app.click(match);
    await app.settle();
    assert.equal(app.storedPrefs().coverColors, false);
    assert.equal(match.getAttribute('aria-pressed'), 'false');
    assert.equal(rootVar(app, '--bg'), '#E11B22');

    const readsBefore = reads.length;
    app.click(match);
    await app.settle();
    assert.equal(app.storedPrefs().coverColors, true);
    assert.ok(match.classList.contains('is-on'));
    assert.equal(rootVar(app, '--bg'), pair.bg);
    assert.equal(reads.length, readsBefore, 'the cached pair is used, nothing is read again');
    assert.deepEqual(app.errors(), []);
  });

  test('every row takes the colour of its own current cover, refreshed every 20 s', async () => {
    const images = [];
    const { app } = await openBass({
      prefs: { coverColors: true, resumeStation: false },
      nowplaying: (args) => ({ songtitle: 'A - B', cover: `/cover.php?sid=${args.sid}&track=${args.sid}` }),
      beforeBoot: (w) => {
        installPixels(w, colourOf);
        loadRowCoversAtOnce(w, (v) => images.push(v));
      },
    });
    usePairsOf(app);
    await app.clock.advance(80);
    await app.settle(6);
    const asked = app.host.commands('fetch_nowplaying').map((c) => c.args.sid);
    assert.deepEqual(asked, [1, 2, 3, 4, 5, 6]);
    for (let sid = 1; sid <= 6; sid += 1) {
      const band = app.document.querySelector(`.band[data-sid="${sid}"]`);
      const pair = pairOf(`/cover.php?sid=${sid}&track=${sid}`);
      assert.equal(band.style.getPropertyValue('--band-bg'), pair.bg, `row ${sid}`);
    }
    assert.equal(images.length, 6);

    // Nothing new before the next cycle; the next cycle asks again but loads nothing known.
    await app.clock.advance(19000);
    assert.equal(app.host.commands('fetch_nowplaying').length, 6);
    await app.clock.advance(1200);
    await app.settle(6);
    assert.equal(app.host.commands('fetch_nowplaying').length, 12);
    assert.equal(images.length, 6);
  });

  test('the shared cache never holds more than 49 pairs', async () => {
    let round = 0;
    const { app } = await openBass({
      prefs: { coverColors: true, resumeStation: false },
      modules: ['cover-state'],
      nowplaying: (args) => ({ songtitle: 'A - B', cover: `/cover.php?sid=${args.sid}&track=${round * 6 + args.sid}` }),
      beforeBoot: (w) => {
        installPixels(w, colourOf);
        loadRowCoversAtOnce(w);
      },
    });
    const { cover } = app.modules['cover-state'];
    const cache = cover.coverThemeCache;
    const sizes = [];
    const set = cache.set.bind(cache);
    cache.set = (k, v) => {
      const r = set(k, v);
      sizes.push(cache.size);
      return r;
    };
    for (round = 0; round < 12; round += 1) {
      await app.clock.advance(20100);
      await app.settle(6);
    }
    assert.ok(sizes.length > 60, `${sizes.length} insertions`);
    assert.equal(Math.max(...sizes), 49, 'filled to 49 and never beyond, at any insertion');
    assert.ok(sizes.lastIndexOf(1) > sizes.indexOf(49), 'emptied once full');
  });

  test('a cover whose pixels cannot be read is tried ten times within a second, then left alone', async () => {
    let reads = null;
    const { app, cover } = await openBass({
      prefs: { coverColors: true, resumeStation: true },
      beforeBoot: (w) => {
        reads = installPixels(w, colourOf, { failReads: () => true });
      },
    });
    // Sampling began when the address was first shown; let that give up before the image arrives.
    await app.clock.advance(1200);
    decode(app.window, cover);
    await app.settle();
    await app.clock.advance(1100);
    const playerReads = reads.filter((src) => src === addressOf(cover)).length;
    assert.equal(playerReads, 10);
    await app.clock.advance(5000);
    assert.equal(reads.filter((src) => src === addressOf(cover)).length, 10);
    assert.equal(rootVar(app, '--bg'), '#E11B22');
  });

  test('pixels that become readable on a retry colour the player', async () => {
    const { app, cover } = await openBass({
      prefs: { coverColors: true },
      beforeBoot: (w) => {
        installPixels(w, colourOf, { failReads: (src, n) => n <= 3 });
      },
    });
    usePairsOf(app);
    decode(app.window, cover);
    await app.settle();
    await app.clock.advance(200);
    assert.equal(rootVar(app, '--bg'), pairOf(addressOf(cover)).bg);
  });
});
