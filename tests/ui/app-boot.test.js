import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain, rejectWith } from './support/app-harness.js';
import { fakeScreen, monitor } from './support/fake-screen.js';

const openStation = (app) =>
  app.byId('player').classList.contains('is-open') ? app.byId('pWordmark').textContent : null;

describe('the start station', () => {
  // plays: the address the boot starts (the station's relay address), or none.
  const cases = [
    { name: 'resume on, last station 4, autoplay off: station 4 opens', prefs: { resumeStation: true, lastStation: 4, autoplay: false }, want: 'MESA', plays: null },
    { name: 'resume on, last station 4, autoplay on: station 4 opens and plays', prefs: { resumeStation: true, lastStation: 4, autoplay: true }, want: 'MESA', plays: 'mesa' },
    { name: 'resume off, autoplay on: the first station opens and plays', prefs: { resumeStation: false, lastStation: 4, autoplay: true }, want: 'ORVN', plays: 'orvn' },
    { name: 'resume on with a last station that matches none, autoplay off: the list shows', prefs: { lastStation: 9 }, want: null, plays: null },
    { name: 'resume on with no station ever opened, autoplay on: the first station opens and plays', prefs: { autoplay: true }, want: 'ORVN', plays: 'orvn' },
    { name: 'a last station stored as text matches no station', prefs: { lastStation: '4' }, want: null, plays: null },
    { name: 'resume and autoplay both off: the list shows', prefs: { resumeStation: false, lastStation: 2 }, want: null, plays: null },
    { name: 'first run: the list shows', prefs: undefined, want: null, plays: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const app = await loadApp({ prefs: c.prefs });
      assert.equal(openStation(app), c.want);
      if (c.want) {
        assert.equal(app.byId('list').getAttribute('aria-hidden'), 'true');
        assert.equal(app.byId('player').getAttribute('aria-hidden'), 'false');
        assert.equal(app.byId('pTrack').textContent, '…');
      } else {
        assert.equal(app.byId('player').classList.contains('is-visible'), false);
      }
      const plays = app.audio.calls.filter((c) => c.method === 'play').map((c) => c.src);
      assert.deepEqual(plays, c.plays ? [`http://127.0.0.1:18765/live/${c.plays}`] : []);
      assert.equal(app.byId('pListeners').textContent, c.plays ? 'CONNECTING…' : '');
      if (c.want) assert.equal(app.byId('playBtn').getAttribute('aria-label'), c.plays ? 'Stop' : 'Play');
      assert.deepEqual(app.errors(), []);
    });
  }

  test('opening the start station neither plays nor stops anything by itself', async () => {
    const app = await loadApp({ prefs: { lastStation: 3 } });
    assert.equal(openStation(app), 'FEN');
    assert.equal(app.audio.calls.length, 0);
    assert.equal(app.byId('audio').getAttribute('preload'), 'none');
  });
});

describe('the desktop start', () => {
  const relayCases = [
    { name: 'a loopback answer with a trailing slash loses the slash', answer: 'http://127.0.0.1:18766/', base: 'http://127.0.0.1:18766', log: true },
    { name: 'a loopback answer is taken as is', answer: 'http://127.0.0.1:40123', base: 'http://127.0.0.1:40123', log: true },
    { name: 'the loopback host by name is ignored', answer: 'http://localhost:18766', base: 'http://127.0.0.1:18765' },
    { name: 'an empty answer keeps the default', answer: '', base: 'http://127.0.0.1:18765' },
    { name: 'a non-text answer keeps the default', answer: { url: 'http://127.0.0.1:1' }, base: 'http://127.0.0.1:18765' },
    { name: 'a refusal keeps the default with a console warning', answer: rejectWith('relay down'), base: 'http://127.0.0.1:18765', warn: true },
  ];
  for (const c of relayCases) {
    test(`relay base: ${c.name}`, async () => {
      const app = await loadApp({ host: { answers: { stream_proxy_base: c.answer } } });
      assert.equal(app.host.commands('stream_proxy_base').length, 1);
      assert.deepEqual(plain(app.host.commands('stream_proxy_base')[0].args), {});
      // The warm-up request goes to the base in force.
      assert.deepEqual(app.fetchCalls.map((f) => [f.url, f.init.method, f.init.cache]), [
        [`${c.base}/live/orvn`, 'HEAD', 'no-store'],
      ]);
      const logged = (re) => app.logs.some((l) => re.test(l.text));
      assert.equal(logged(/^\[ORVANE\] stream proxy http/), !!c.log);
      assert.equal(logged(/^\[ORVANE\] stream_proxy_base failed/), !!c.warn);
    });
  }

  test('the window gets its minimum size and title', async () => {
    const app = await loadApp();
    assert.deepEqual(plain(app.host.windowCalls('setMinSize').map((c) => c.args)), [
      [{ type: 'Logical', width: 360, height: 600 }],
    ]);
    assert.deepEqual(plain(app.host.windowCalls('setTitle').map((c) => c.args)), [['ORVANE v.1.4.10']]);
    assert.equal(app.document.title, 'ORVANE v.1.4.10');
    assert.equal(app.byId('tbVersion').textContent, 'v.1.4.10');
    assert.equal(app.host.windowCalls('onMoved').length, 1);
  });

  test('a start in mini mode waits for the host\'s capabilities, then sets each frame in one call', async () => {
    let answer;
    const screen = fakeScreen({ x: 300, y: 50, monitors: [monitor(0, 0, 1280, 800)], oneCall: true });
    const app = await loadApp({
      prefs: { startMini: true, lastStation: 1 },
      host: {
        answers: { ...screen.answers, host_capabilities: () => new Promise((resolve) => { answer = resolve; }) },
        windowAnswers: screen.windowAnswers,
      },
    });
    await app.clock.advance(500);
    assert.equal(app.document.body.classList.contains('is-mini'), false);
    assert.deepEqual(screen.log, []);
    answer({ trayHost: true, sessionType: 'wayland', frameInOneCall: true });
    await app.clock.advance(1000);
    assert.equal(app.document.body.classList.contains('is-mini'), true);
    assert.deepEqual(screen.frame(), { x: 1280 - 434 - 8, y: 8, w: 434, h: 56 });
    assert.ok(screen.log.length >= 5 && screen.log.every((e) => e.name === 'set_outer_frame'), JSON.stringify(screen.log.map((e) => e.name)));
  });

  test('capabilities the host leaves out or sends in another shape keep their defaults', async () => {
    const cases = [
      [{ trayHost: false, sessionType: 'wayland', frameInOneCall: true }, [false, 'wayland', true]],
      [{ sessionType: 'mir', frameInOneCall: 'yes' }, [true, 'x11', false]],
      [null, [true, 'x11', false]],
    ];
    for (const [answer, want] of cases) {
      const app = await loadApp({ host: { answers: { host_capabilities: answer } }, modules: ['host-capabilities'] });
      await app.settle();
      const caps = app.modules['host-capabilities'];
      assert.deepEqual([caps.hasTrayHost(), caps.sessionType(), caps.canSetFrameInOneCall()], want, JSON.stringify(answer));
    }
  });

  test('refused window operations are logged and the later steps still run', async () => {
    const app = await loadApp({
      prefs: { lastStation: 2 },
      host: { windowAnswers: { setMinSize: rejectWith('no'), setTitle: rejectWith('no') } },
    });
    assert.ok(app.logs.some((l) => /^\[ORVANE\] setTitle failed/.test(l.text)));
    assert.equal(openStation(app), 'LUMA');
    assert.equal(app.host.windowCalls('setTitle').length, 1);
  });

  test('the audio element starts at the stored volume', async () => {
    const app = await loadApp({ prefs: { volume: 35 } });
    assert.equal(app.byId('audio').volume, 0.35);
  });
});

describe('without a host', () => {
  test('the document lists, opens and closes stations with no errors', async () => {
    const app = await loadApp({ host: false, prefs: { lastStation: 5 } });
    assert.equal(app.window.__ORVANE__, undefined);
    assert.equal(openStation(app), '126');
    app.click('backBtn');
    await app.clock.advance(280);
    assert.equal(openStation(app), null);
    app.click(app.document.querySelector('.band[data-sid="1"]'));
    assert.equal(openStation(app), 'ORVN');
    await app.clock.advance(3000);
    assert.equal(app.document.title, 'ORVANE v.1.4.10');
    assert.deepEqual(app.errors(), []);
  });

  test('the close button opens the quit dialog directly', async () => {
    const app = await loadApp({ host: false });
    app.click('winClose');
    assert.equal(app.byId('quitModal').hidden, false);
    app.click('quitConfirm');
    assert.equal(app.byId('quitModal').hidden, true);
    assert.deepEqual(app.errors(), []);
  });
});
