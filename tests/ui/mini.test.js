// Mini mode and its volume drawer on the real window geometry, against a fake host window on
// fake displays: where the window goes, in which order and with which limits, and what the
// strip shows (label, marquee, reveal), steps to and plays.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, CLASSIC_SCRIPTS, plain, rejectWith } from './support/app-harness.js';
import { fakeScreen, monitor } from './support/fake-screen.js';

// One display with a 24 px panel at its top: its work area is 0, 24, 1280 x 776.
const DISPLAY = monitor(0, 0, 1280, 800, 1, 24);
const FULL = { x: 300, y: 50, w: 390, h: 700 };
// Long enough for any frame animation and the position pinned after it.
const SETTLE_MS = 1000;

// jsdom lays nothing out: the label is `labelW` wide and a span 10 px per character.
function fakeLayout(window, labelW) {
  const layout = { labelW };
  Object.defineProperty(window.HTMLElement.prototype, 'clientWidth', {
    configurable: true,
    get() {
      return this.id === 'miniName' ? layout.labelW : 0;
    },
  });
  window.HTMLSpanElement.prototype.getBoundingClientRect = function rect() {
    const width = this.textContent.length * 10;
    return { width, height: 20, left: 0, top: 0, right: width, bottom: 20 };
  };
  return layout;
}

// opts.screen: the fake window and displays (frame in physical pixels; FULL on DISPLAY unless
// given); opts.noClampScript: the geometry script is missing.
async function mini(opts = {}) {
  let layout = null;
  const tracks = opts.tracks || {};
  const screen = fakeScreen({ ...FULL, monitors: [DISPLAY], ...(opts.screen || {}) });
  const nowPlaying = { fetch_nowplaying: (a) => tracks[a.sid] || {} };
  const app = await loadApp({
    modules: ['mini', 'mini-volume', 'mini-label', 'volume', 'volume-popover'],
    scripts: opts.noClampScript ? CLASSIC_SCRIPTS.filter((s) => s !== 'screen-clamp.js') : CLASSIC_SCRIPTS,
    host: opts.host === false ? false : { answers: { ...screen.answers, ...nowPlaying }, windowAnswers: screen.windowAnswers },
    prefs: { lastStation: 1, fade: false, ...(opts.prefs || {}) },
    beforeBoot: (w) => {
      layout = fakeLayout(w, opts.labelW === undefined ? 300 : opts.labelW);
    },
  });
  screen.now = app.clock.now;
  const m = app.modules;
  // Runs a transition to its end: the window's frame changes wait for display frames.
  const run = async (promise) => {
    await app.clock.advance(SETTLE_MS);
    await promise;
  };
  return {
    app,
    screen,
    layout,
    tracks,
    m,
    run,
    wait: () => app.clock.advance(SETTLE_MS),
    enter: () => run(m.mini.enterMiniMode()),
    exit: () => run(m.mini.exitMiniMode()),
    openDrawer: () => run(m['mini-volume'].openMiniVolume()),
    closeDrawer: () => run(m['mini-volume'].closeMiniVolume()),
    frame: () => screen.frame(),
    isMini: () => app.document.body.classList.contains('is-mini'),
    label: () => app.byId('miniName'),
    limits: () =>
      app.host
        .windowCalls()
        .filter((c) => ['setMinSize', 'setMaxSize', 'setResizable'].includes(c.name))
        .map((c) => [c.name, c.name === 'setResizable' ? c.args[0] : c.args[0] && [c.args[0].width, c.args[0].height]]),
    frames: () => plain(app.host.commands('set_outer_frame').map((c) => c.args)),
    plays: () => app.audio.calls.filter((c) => c.method === 'play').map((c) => c.src),
  };
}

// The sizes set on the way from one frame to the other: each a step on from the last, the last
// the target's, and the first and the last of them `ms` apart (one display frame either way).
// Separate size requests, or whole frames in one call (`by`: 'set_outer_frame').
function assertAnimated(log, from, to, ms, by = 'setSize') {
  const sizes = log
    .filter((e) => e.name === by)
    .map((e) => (by === 'setSize' ? e : { ...e, value: { width: e.value.w, height: e.value.h } }));
  assert.ok(sizes.length >= 5, `${sizes.length} steps`);
  const [first, last] = [sizes[0], sizes.at(-1)];
  assert.deepEqual([last.value.width, last.value.height], [to.w, to.h]);
  for (const k of ['width', 'height']) {
    const f = k === 'width' ? 'w' : 'h';
    const sign = Math.sign(to[f] - from[f]);
    assert.ok(sizes.every((e, i) => i === 0 || sign * (e.value[k] - sizes[i - 1].value[k]) >= 0), `${k} goes one way`);
  }
  const between = (v, a, b) => v > Math.min(a, b) && v < Math.max(a, b);
  assert.ok(between(first.value.height, from.h, to.h), `the first step is on the way: ${first.value.height}`);
  assert.ok(Math.abs(last.t - first.t - ms) <= 16, `lasted ${last.t - first.t} ms`);
}

describe('entering and leaving mini mode', () => {
  const cases = [
    { w: 390, strip: 434 },
    { w: 470, strip: 470 },
    { w: 600, strip: 480 },
    // A display of scale factor 2: the same logical frames, the host's values doubled.
    { w: 390, strip: 434, scale: 2 },
  ];
  for (const { w, strip, scale = 1 } of cases) {
    test(`a ${w} px window becomes a ${strip} px strip docked 8 px inside the work area's top-right corner${scale > 1 ? ' (scale 2)' : ''}`, async () => {
      const k = scale;
      const p = await mini({
        screen: { x: FULL.x * k, y: FULL.y * k, w: w * k, h: FULL.h * k, scale, monitors: [monitor(0, 0, 1280 * k, 800 * k, k, 24 * k)] },
      });
      await p.enter();
      const target = { x: 1280 - strip - 8, y: 32, w: strip, h: 56 };
      assert.deepEqual(p.frame(), target);
      const limitsAt = p.app.host.calls.findIndex((c) => c.name === 'setMaxSize');
      assertAnimated(p.screen.log, { ...FULL, w }, target, 280);
      // Narrowed to the strip before the animation, its maximum after it, then the position once more.
      assert.deepEqual(p.limits().slice(1), [['setResizable', false], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]]]);
      const lastMove = p.app.host.calls.findLastIndex((c) => c.name === 'setPosition');
      assert.ok(lastMove > limitsAt, 'the position is set again after the limits');
      assert.deepEqual(p.screen.log.at(-1).value, { type: 'Logical', x: target.x, y: target.y });
      assert.equal(p.isMini(), true);
      assert.equal(p.app.byId('miniPlayer').getAttribute('aria-hidden'), 'false');
      assert.equal(p.app.byId('miniPlayer').classList.contains('is-ready'), true);
      assert.equal(p.app.document.body.classList.contains('is-mini-animating'), false);
    });
  }

  test('leaving restores the old frame exactly, also after the strip was dragged to another display', async () => {
    const p = await mini({ screen: { monitors: [DISPLAY, monitor(1280, 0, 1920, 1080)] } });
    await p.enter();
    Object.assign(p.screen, { x: 2100, y: 300 });
    p.screen.log.length = 0;
    await p.exit();
    assert.deepEqual(p.frame(), FULL);
    assertAnimated(p.screen.log, { x: 2100, y: 300, w: 434, h: 56 }, FULL, 280);
    assert.deepEqual(p.limits().slice(-3), [['setMaxSize', null], ['setMinSize', [360, 600]], ['setResizable', true]]);
    assert.equal(p.isMini(), false);
    assert.equal(p.app.byId('miniPlayer').getAttribute('aria-hidden'), 'true');
    await p.enter();
    assert.equal(p.frame().h, 56, 'and mini mode can be entered again');
  });

  test('the strip docks on the display the window is on; an old place that now touches no display is moved onto one', async () => {
    const p = await mini({ screen: { x: 1500, monitors: [DISPLAY, monitor(1280, 0, 1920, 1080)] } });
    await p.enter();
    assert.deepEqual(p.frame(), { x: 1280 + 1920 - 434 - 8, y: 8, w: 434, h: 56 });
    // The second display goes away; the strip is put on the first.
    p.screen.monitors = [DISPLAY];
    Object.assign(p.screen, { x: 838, y: 32 });
    await p.exit();
    assert.deepEqual(p.frame(), { x: 1280 - 390, y: 50, w: 390, h: 700 });
  });

  test('a saved window below the full minimum comes back at the default size', async () => {
    const p = await mini({ screen: { w: 300, h: 400 } });
    await p.enter();
    await p.exit();
    assert.deepEqual(p.frame(), { ...FULL, w: 390, h: 700 });
  });

  test('a work area narrower than the strip keeps the whole strip inside it', async () => {
    const area = { x: 100, y: 0, w: 300, h: 200 };
    const p = await mini({ screen: { monitors: [monitor(area.x, area.y, area.w, area.h)] } });
    await p.enter();
    const f = p.frame();
    assert.ok(f.x >= area.x && f.x + f.w <= area.x + area.w && f.y >= area.y && f.h === 56, JSON.stringify(f));
  });

  test('on a host that sets the frame in one call, each animation step is one set_outer_frame and the limits are as before', async () => {
    const p = await mini({ screen: { oneCall: true } });
    await p.enter();
    const target = { x: 838, y: 32, w: 434, h: 56 };
    assert.deepEqual(p.frame(), target);
    assertAnimated(p.screen.log, FULL, target, 280, 'set_outer_frame');
    assert.deepEqual(p.screen.log.at(-1).value, target, 'the target once more after the limits');
    assert.deepEqual(p.limits().slice(1), [['setResizable', false], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]]]);
    p.screen.log.length = 0;
    await p.exit();
    assert.deepEqual(p.frame(), FULL);
    assertAnimated(p.screen.log, target, FULL, 280, 'set_outer_frame');
    assert.deepEqual(p.limits().slice(-3), [['setMaxSize', null], ['setMinSize', [360, 600]], ['setResizable', true]]);
    assert.deepEqual(p.app.host.windowCalls().filter((c) => ['setSize', 'setPosition'].includes(c.name)), []);
    assert.ok(p.frames().every((f) => Object.keys(f).join() === 'x,y,w,h'), 'no limits in the frames');
  });

  test('set_outer_frame counts from the primary display\'s corner, which need not be the origin', async () => {
    for (const k of [1, 2]) {
      // The window is on the left display; the primary one lies right of it.
      const monitors = [monitor(0, 0, 1280 * k, 800 * k, k, 24 * k), monitor(1280 * k, 0, 1920 * k, 1080 * k, k)];
      const p = await mini({ screen: { x: FULL.x * k, y: FULL.y * k, w: FULL.w * k, h: FULL.h * k, scale: k, monitors, primary: 1, oneCall: true } });
      await p.enter();
      assert.deepEqual(p.frame(), { x: 838, y: 32, w: 434, h: 56 }, `scale ${k}`);
      assert.deepEqual(p.frames().at(-1), { x: 838 - 1280, y: 32, w: 434, h: 56 }, `scale ${k}`);
      await p.exit();
      assert.deepEqual(p.frame(), FULL, `scale ${k}`);
    }
  });

  test('a frame change that fails is logged and the mode changes anyway', async () => {
    const p = await mini({ screen: { oneCall: true } });
    p.app.host.answers.set_outer_frame = rejectWith('no native window');
    await p.enter();
    assert.equal(p.isMini(), true);
    assert.equal(p.app.byId('miniPlayer').classList.contains('is-ready'), true, 'shown at once');
    assert.ok(p.app.logs.some((l) => l.text.startsWith('[ORVANE] enterMiniMode failed')));
    await p.exit();
    assert.equal(p.isMini(), false);
    assert.ok(p.app.logs.some((l) => l.text.startsWith('[ORVANE] exitMiniMode failed')));
  });

  test('without a host window only the look changes; without the geometry script the strip stays in place', async () => {
    const bare = await mini({ host: false });
    await bare.enter();
    assert.equal(bare.isMini(), true);
    await bare.exit();
    assert.equal(bare.isMini(), false);
    assert.deepEqual(bare.app.errors(), []);

    const p = await mini({ noClampScript: true });
    await p.enter();
    assert.equal(p.isMini(), true);
    assert.deepEqual(p.frame(), { x: FULL.x, y: FULL.y, w: 434, h: 56 });
    await p.exit();
    assert.deepEqual(p.frame(), FULL);
    assert.deepEqual(p.app.errors(), []);
  });

  test('requests during a transition are ignored', async () => {
    const p = await mini();
    const first = p.m.mini.enterMiniMode();
    p.app.host.emit('toggle-mini');
    p.m.mini.enterMiniMode();
    await p.run(first);
    assert.equal(p.app.host.windowCalls('setResizable').length, 1, 'one transition');
    assert.deepEqual(p.frame(), { x: 838, y: 32, w: 434, h: 56 });
    p.app.host.emit('toggle-mini');
    p.app.host.emit('toggle-mini');
    await p.wait();
    assert.equal(p.isMini(), false);
    assert.deepEqual(p.frame(), FULL);
  });

  test('a hidden or minimised window, which gets no display frames, finishes each transition at once', async () => {
    const p = await mini();
    const { window: w, document: doc } = p.app;
    let hidden = false;
    Object.defineProperty(doc, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
    const hide = () => {
      hidden = true;
      doc.dispatchEvent(new w.Event('visibilitychange'));
    };
    // From here on no frame ever comes, as for a page nobody sees.
    w.requestAnimationFrame = () => 1;
    const busy = () => doc.body.classList.contains('is-mini-animating');
    const DOCKED = { x: 838, y: 32, w: 434, h: 56 };

    const entering = p.m.mini.enterMiniMode();
    await p.app.settle();
    assert.equal(busy(), true, 'a shown window waits for its frames');
    hide();
    await p.app.settle();
    assert.equal(busy(), false, 'hidden on the way: the transition ends');
    await entering;
    assert.deepEqual(p.frame(), DOCKED);
    assert.equal(p.app.byId('miniPlayer').classList.contains('is-ready'), true);

    // Hidden all along: the drawer, station steps and leaving, without a frame or a timer.
    await p.m['mini-volume'].openMiniVolume();
    assert.deepEqual(p.frame(), { ...DOCKED, h: 188 });
    p.app.host.emit('station-next');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, 'LUMA');
    p.app.host.emit('toggle-mini');
    await p.app.settle();
    assert.equal(p.isMini(), false);
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.deepEqual(p.frame(), FULL);
    p.app.host.emit('toggle-mini');
    await p.app.settle();
    assert.equal(p.isMini(), true);
    assert.deepEqual(p.frame(), DOCKED);
    assert.equal(busy(), false);
  });

  test('the strip\'s own moves start no keep-on-screen pass', async () => {
    const p = await mini();
    const before = p.app.host.commands('left_mouse_down').length;
    const entering = p.m.mini.enterMiniMode();
    await p.app.clock.advance(100);
    p.app.host.emit('window-moved', { x: 600, y: 40 });
    // Its pass would fall due after the transition, within the quiet time that follows it.
    await p.run(entering);
    assert.equal(p.app.host.commands('left_mouse_down').length, before);
  });

  test('the title bar button and toggle-mini enter; toggle-mini and the expand button leave', async () => {
    const p = await mini();
    p.app.click('winMini');
    await p.wait();
    assert.equal(p.isMini(), true);
    p.app.host.emit('toggle-mini');
    await p.wait();
    assert.equal(p.isMini(), false);
    p.app.host.emit('toggle-mini');
    await p.wait();
    assert.equal(p.isMini(), true);
    p.app.click('miniExpand');
    await p.wait();
    assert.equal(p.isMini(), false);
    assert.deepEqual(p.frame(), FULL);
  });

  test('from the list, the strip opens the last station\'s player', async () => {
    const p = await mini({ prefs: { lastStation: null } });
    await p.enter();
    assert.equal(p.app.byId('pWordmark').textContent, 'ORVN');
    assert.equal(p.label().textContent, 'ORVN');
  });

  test('entering closes the volume popover, which cannot open in mini mode', async () => {
    const p = await mini();
    p.m['volume-popover'].openVolPopover();
    await p.enter();
    assert.equal(p.m['volume-popover'].isVolPopoverOpen(), false);
    p.m['volume-popover'].openVolPopover();
    assert.equal(p.m['volume-popover'].isVolPopoverOpen(), false);
  });

  test('the dark strip darkens the native background in mini mode only', async () => {
    const p = await mini({ prefs: { miniDark: true } });
    const lastBackground = () => p.app.host.windowCalls('setBackgroundColor').at(-1).args[0];
    assert.equal(p.app.byId('miniPlayer').classList.contains('is-dark'), true);
    assert.equal(p.app.byId('miniVol').classList.contains('is-dark'), true);
    assert.notEqual(lastBackground(), '#0A0A0A');
    await p.enter();
    assert.equal(lastBackground(), '#0A0A0A');
    await p.exit();
    assert.notEqual(lastBackground(), '#0A0A0A');
  });
});

describe('the strip\'s label', () => {
  const LONG = 'Orchestra of the Long Evening - A Title Far Too Long For The Strip';

  test('with the track shown, a long track scrolls, a short one does not, and no track shows the station', async () => {
    const p = await mini({ prefs: { miniTrack: true }, tracks: { 1: { songtitle: 'Kora - Dusk' } } });
    await p.enter();
    const label = p.label();
    assert.equal(label.textContent, 'Kora - Dusk');
    assert.equal(label.classList.contains('is-track'), true);
    assert.equal(label.classList.contains('is-scrolling'), false);
    assert.equal(label.firstElementChild.className, '');

    p.tracks[1] = { songtitle: LONG };
    p.app.host.emit('toggle-playback');
    p.app.audio.fire(p.app.byId('audio'), 'playing');
    await p.app.settle();
    const span = label.firstElementChild;
    assert.equal(label.classList.contains('is-scrolling'), true);
    assert.equal(span.className, 'mini__marquee');
    const copy = `${LONG}    ·    `;
    assert.equal(span.textContent, copy + copy);
    assert.equal(span.style.getPropertyValue('--marquee-ms'), `${Math.max(8000, copy.length * 2 * 10 * 8)}ms`);

    p.tracks[1] = { songtitle: '…' };
    await p.m.mini.switchMiniStation(0);
    await p.app.clock.advance(3000);
    assert.equal(label.textContent, 'ORVN');
    assert.equal(label.classList.contains('is-track'), false);
  });

  test('without the track option the station name shows whatever plays', async () => {
    const p = await mini({ tracks: { 1: { songtitle: 'Kora - Dusk' } } });
    await p.enter();
    await p.app.settle();
    assert.equal(p.label().textContent, 'ORVN');
  });

  test('a label measured while hidden is measured again on the next update', async () => {
    const p = await mini({ prefs: { miniTrack: true }, labelW: 0, tracks: { 1: { songtitle: LONG } } });
    await p.enter();
    await p.app.settle();
    assert.equal(p.label().classList.contains('is-scrolling'), false);
    p.layout.labelW = 280;
    p.m['mini-label'].syncMiniUi();
    assert.equal(p.label().classList.contains('is-scrolling'), true);
  });
});

describe('stepping stations from the strip', () => {
  test('stepping wraps around the list both ways', async () => {
    const p = await mini({ prefs: { lastStation: 6 } });
    await p.enter();
    p.app.host.emit('station-next');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, 'ORVN');
    p.app.press('ArrowLeft');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, 'BASS');
    p.app.host.emit('station-prev');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, '126');
  });

  test('the player\'s Play button does not pulse behind the strip, and pulses again after it', async () => {
    const p = await mini();
    p.app.click('playBtn');
    p.app.audio.fire(p.app.byId('audio'), 'playing');
    const sizes = async () => {
      const seen = new Set();
      for (let t = 0; t < 1100; t += 50) {
        seen.add(p.app.byId('playBtn').style.getPropertyValue('--pulse'));
        await p.app.clock.advance(50);
      }
      return [...seen];
    };
    await p.enter();
    assert.deepEqual(await sizes(), ['']);
    await p.exit();
    assert.ok((await sizes()).length >= 4);
  });

  test('a stopped player stays stopped; a playing one plays the new station', async () => {
    const p = await mini();
    await p.enter();
    p.app.click('miniNext');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, 'LUMA');
    assert.deepEqual(p.plays(), []);
    p.app.click('miniPlay');
    assert.equal(p.plays().length, 1);
    p.app.audio.fire(p.app.byId('audio'), 'playing');
    p.app.press('ArrowRight');
    await p.app.settle();
    assert.equal(p.app.byId('pWordmark').textContent, 'FEN');
    assert.match(p.plays().at(-1), /\/live\/fen$/);
    p.app.click('miniPrev');
    await p.app.settle();
    assert.match(p.plays().at(-1), /\/live\/luma$/);
  });

  test('a second step during a reveal restarts it for the newer station', async () => {
    const p = await mini({ prefs: { miniTrack: true } });
    await p.enter();
    const label = p.label();
    p.app.click('miniNext');
    await p.app.clock.advance(600);
    assert.equal(label.textContent, 'LUMA');
    p.app.click('miniNext');
    await p.app.clock.advance(300);
    assert.equal(label.style.opacity, '0', 'the newer reveal fades out first');
    p.tracks[3] = { songtitle: 'Fen - Marsh' };
    await p.app.clock.advance(150);
    assert.equal(label.textContent, 'FEN', 'the station name, not the older reveal\'s');
    await p.app.clock.advance(1000);
    assert.equal(label.textContent, 'FEN', 'the older reveal\'s end does nothing');
    p.m.mini.switchMiniStation(0);
    await p.app.settle();
    p.app.byId('pTrack').textContent = 'Fen - Marsh';
    await p.app.clock.advance(400 + 1200);
    assert.equal(label.style.opacity, '0', 'a track to show: fades out again');
    await p.app.clock.advance(400);
    assert.equal(label.textContent, 'Fen - Marsh');
    assert.equal(label.style.opacity, '1');
  });
});

describe('the mini volume drawer', () => {
  const DOCKED = { x: 838, y: 32, w: 434, h: 56 };

  test('it grows the window by its height below the strip and shrinks it back, limits widened around each change', async () => {
    const p = await mini();
    await p.enter();
    const before = p.limits().length;
    p.screen.log.length = 0;
    p.app.click('miniVolume');
    await p.wait();
    assert.deepEqual(p.frame(), { ...DOCKED, h: 188 });
    assertAnimated(p.screen.log, DOCKED, { ...DOCKED, h: 188 }, 190);
    assert.ok(p.screen.log.every((e) => e.name !== 'setSize' || e.value.width === 434), 'the width stays');
    assert.deepEqual(p.limits().slice(before), [
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 188]], ['setMaxSize', [640, 188]],
    ]);
    const body = p.app.document.body;
    assert.equal(body.classList.contains('is-vol'), true);
    assert.equal(p.app.byId('miniVol').getAttribute('aria-hidden'), 'false');
    assert.equal(p.app.byId('miniVol').classList.contains('is-ready'), true);
    assert.equal(p.app.byId('miniVolume').getAttribute('aria-expanded'), 'true');
    assert.equal(p.app.document.activeElement, p.app.byId('miniVolTrack'));

    p.screen.log.length = 0;
    p.app.click('miniVolume');
    await p.wait();
    assert.deepEqual(p.frame(), DOCKED);
    assertAnimated(p.screen.log, { ...DOCKED, h: 188 }, DOCKED, 190);
    assert.deepEqual(p.limits().slice(-4), [
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]],
    ]);
    assert.equal(body.classList.contains('is-vol'), false);
    assert.equal(p.app.byId('miniVol').getAttribute('aria-hidden'), 'true');
    assert.equal(p.app.byId('miniVolume').getAttribute('aria-expanded'), 'false');
  });

  test('a strip that must move up to make room goes back down when the drawer closes', async () => {
    const p = await mini();
    await p.enter();
    // Dropped 40 px below the display's bottom edge: near enough to stay, but the grown window
    // would touch no display, so it is lifted onto it.
    const dropped = { x: 600, y: 840 };
    Object.assign(p.screen, dropped);
    await p.openDrawer();
    assert.deepEqual(p.frame(), { x: 600, y: 800 - 188, w: 434, h: 188 });
    await p.closeDrawer();
    assert.deepEqual(p.frame(), { ...dropped, w: 434, h: 56 });
  });

  test('on a host that sets the frame in one call, it grows and shrinks in set_outer_frame steps with the same limits', async () => {
    const p = await mini({ screen: { oneCall: true } });
    await p.enter();
    const before = p.limits().length;
    p.screen.log.length = 0;
    await p.openDrawer();
    assert.deepEqual(p.frame(), { ...DOCKED, h: 188 });
    assertAnimated(p.screen.log, DOCKED, { ...DOCKED, h: 188 }, 190, 'set_outer_frame');
    p.screen.log.length = 0;
    await p.closeDrawer();
    assert.deepEqual(p.frame(), DOCKED);
    assertAnimated(p.screen.log, { ...DOCKED, h: 188 }, DOCKED, 190, 'set_outer_frame');
    assert.deepEqual(p.limits().slice(before), [
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 188]], ['setMaxSize', [640, 188]],
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]],
    ]);
    assert.deepEqual(p.app.host.windowCalls().filter((c) => ['setSize', 'setPosition'].includes(c.name)), []);
  });

  test('it opens only in mini mode, and a click on a muted button restores the level and never closes it', async () => {
    const p = await mini({ prefs: { volume: 0 } });
    await p.openDrawer();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.deepEqual(p.frame(), FULL);
    await p.enter();
    p.app.click('miniVolume');
    await p.wait();
    assert.equal(p.m.volume.currentVolume(), 80);
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
    p.app.host.emit('volume-mute');
    p.app.click('miniVolume');
    await p.wait();
    assert.equal(p.m.volume.currentVolume(), 80);
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
  });

  test('switching away closes it, except in the middle of a drag on its rail', async () => {
    const p = await mini();
    await p.enter();
    await p.openDrawer();
    const track = p.app.byId('miniVolTrack');
    track.getBoundingClientRect = () => ({ top: 70, height: 100, bottom: 170, left: 0, right: 32, width: 32 });
    track.dispatchEvent(new p.app.window.PointerEvent('pointerdown', { bubbles: true, cancelable: true, clientY: 120 }));
    p.app.window.dispatchEvent(new p.app.window.Event('blur'));
    await p.wait();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
    p.app.window.dispatchEvent(new p.app.window.PointerEvent('pointerup', { clientY: 120 }));
    p.app.window.dispatchEvent(new p.app.window.Event('blur'));
    await p.wait();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.deepEqual(p.frame(), DOCKED);
    assert.equal(p.m.volume.currentVolume(), 50);
  });

  test('keys: arrows step the volume while it is open, Escape closes it before leaving mini mode', async () => {
    const p = await mini({ prefs: { volume: 50 } });
    await p.enter();
    assert.equal(p.app.press('ArrowUp').defaultPrevented, false, 'closed: the arrows are not the volume\'s');
    await p.openDrawer();
    p.app.press('ArrowUp');
    assert.equal(p.app.storedPrefs().volume, 55, 'saved at once');
    p.app.press('ArrowDown');
    p.app.press('ArrowDown');
    assert.equal(p.app.storedPrefs().volume, 45);
    p.app.press('Escape');
    await p.wait();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.equal(p.isMini(), true);
    assert.deepEqual(p.frame(), DOCKED);
    p.app.press('Escape');
    await p.wait();
    assert.equal(p.isMini(), false);
    assert.deepEqual(p.frame(), FULL);
  });

  // Both dialogs as the host opens them.
  const DIALOGS = [
    ['quit', 'quitModal', (p) => p.app.host.emit('ask-quit')],
    [
      'update',
      'updateModal',
      (p) => {
        p.app.host.answers.check_update = { version: '1.5.0' };
        p.app.host.emit('check-update');
      },
    ],
  ];

  for (const [name, modal, show] of DIALOGS) {
    test(`the ${name} dialog closes the drawer (or the popover) under it, and Escape is then the dialog's`, async () => {
      const p = await mini();
      p.m['volume-popover'].openVolPopover();
      show(p);
      await p.wait();
      assert.equal(p.app.byId(modal).hidden, false);
      assert.equal(p.m['volume-popover'].isVolPopoverOpen(), false, 'the popover closed');
      p.app.press('Escape');
      assert.equal(p.app.byId(modal).hidden, true);

      await p.enter();
      await p.openDrawer();
      show(p);
      await p.wait();
      assert.equal(p.app.byId(modal).hidden, false);
      assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false, 'the drawer closed');
      assert.deepEqual(p.frame(), DOCKED);
      p.app.press('Escape');
      await p.wait();
      assert.equal(p.app.byId(modal).hidden, true);
      assert.equal(p.isMini(), true);
    });
  }

  test('leaving mini mode closes the drawer first and restores the full frame', async () => {
    const p = await mini();
    await p.enter();
    await p.openDrawer();
    await p.exit();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.equal(p.app.document.body.classList.contains('is-vol'), false);
    assert.deepEqual(p.frame(), FULL);
  });
});
