// Mini mode and its volume drawer against a small stand-in for the window geometry operations:
// which frames the document asks for, in which order and with which limits, and what the strip
// shows (label, marquee, reveal), steps to and plays.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, CLASSIC_SCRIPTS, plain } from './support/app-harness.js';

const AREA = { x: 0, y: 24, w: 1280, h: 776 };
const FULL = { x: 300, y: 50, w: 390, h: 700 };

const touches = (b, a) => b.x < a.x + a.w && b.x + b.w > a.x && b.y < a.y + a.h && b.y + b.h > a.y;

// The geometry operations, as the window placement publishes them, over one window frame in
// logical units. clampBox moves a box only when it touches no work area; `clampTo` replaces that.
function fakeGeometry(window, { frame, area = AREA, failApply = false, clampTo = null }) {
  const calls = [];
  const geo = {
    frame: { ...frame },
    calls,
    readWindowBox: async () => ({ ...geo.frame, scale: 1 }),
    workAreaForWindow: async () => (area ? { ...area } : null),
    clampBox: async (_win, box) => {
      calls.push(['clamp', plain(box)]);
      if (clampTo) return { ...box, ...clampTo(box) };
      if (!area || touches(box, area)) return { ...box };
      return { ...box, x: area.x, y: area.y };
    },
    topRightDock: (a, w, h, pad) => {
      const dw = Math.min(w, Math.max(32, a.w - 2 * pad));
      const dh = Math.min(h, Math.max(32, a.h - 2 * pad));
      return { x: a.x + a.w - dw - pad, y: a.y + pad, w: dw, h: dh };
    },
    applyWindowBox: async (_win, box, opts = {}) => {
      calls.push(['apply', plain(box), plain(opts)]);
      if (failApply) throw new window.Error('no ns_window');
      if (opts.size !== false) Object.assign(geo.frame, { w: box.w, h: box.h });
      if (opts.position !== false) Object.assign(geo.frame, { x: box.x, y: box.y });
    },
    animateWindowBox: async (_win, from, to, ms) => {
      calls.push(['animate', plain(from), plain(to), ms]);
      Object.assign(geo.frame, { x: to.x, y: to.y, w: to.w, h: to.h });
    },
  };
  window.ORVN_SCREEN_CLAMP = geo;
  return geo;
}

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

async function mini(opts = {}) {
  let geo = null;
  let layout = null;
  const tracks = opts.tracks || {};
  const app = await loadApp({
    modules: ['mini', 'mini-volume', 'mini-label', 'volume', 'volume-popover'],
    scripts: CLASSIC_SCRIPTS.filter((s) => s !== 'screen-clamp.js'),
    platform: opts.platform,
    host: opts.host === false ? false : { answers: { fetch_nowplaying: (a) => tracks[a.sid] || {} } },
    prefs: { lastStation: 1, fade: false, ...(opts.prefs || {}) },
    beforeBoot: (w) => {
      if (opts.geometry !== false) geo = fakeGeometry(w, { frame: FULL, ...(opts.geometry || {}) });
      layout = fakeLayout(w, opts.labelW === undefined ? 300 : opts.labelW);
    },
  });
  const m = app.modules;
  return {
    app,
    geo,
    layout,
    tracks,
    m,
    enter: async () => {
      await m.mini.enterMiniMode();
      await app.clock.advance(20);
    },
    exit: () => m.mini.exitMiniMode(),
    label: () => app.byId('miniName'),
    limits: () =>
      app.host
        .windowCalls()
        .filter((c) => ['setMinSize', 'setMaxSize', 'setResizable'].includes(c.name))
        .map((c) => [c.name, c.name === 'setResizable' ? c.args[0] : c.args[0] && [c.args[0].width, c.args[0].height]]),
    plays: () => app.audio.calls.filter((c) => c.method === 'play').map((c) => c.src),
  };
}

describe('entering and leaving mini mode', () => {
  for (const [w, strip] of [[390, 434], [470, 470], [600, 480]]) {
    test(`a ${w} px window becomes a ${strip} px strip docked 8 px inside the work area's top-right corner`, async () => {
      const p = await mini({ geometry: { frame: { ...FULL, w } } });
      await p.enter();
      const target = { x: 1280 - strip - 8, y: 32, w: strip, h: 56 };
      assert.deepEqual(p.geo.frame, target);
      const [animate, position] = p.geo.calls.filter((c) => c[0] !== 'clamp');
      assert.deepEqual(animate, ['animate', { ...FULL, w, scale: 1 }, target, 280]);
      assert.deepEqual(position, ['apply', target, { size: false }]);
      assert.deepEqual(p.limits().slice(1), [['setResizable', false], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]]]);
      assert.equal(p.app.document.body.classList.contains('is-mini'), true);
      assert.equal(p.app.byId('miniPlayer').getAttribute('aria-hidden'), 'false');
      assert.equal(p.app.byId('miniPlayer').classList.contains('is-ready'), true);
      assert.equal(p.app.document.body.classList.contains('is-mini-animating'), false);
    });
  }

  test('leaving restores the old frame exactly, also after the strip was dragged elsewhere', async () => {
    const p = await mini();
    await p.enter();
    Object.assign(p.geo.frame, { x: 2100, y: 300 });
    await p.exit();
    assert.deepEqual(p.geo.frame, FULL);
    assert.deepEqual(p.limits().slice(-3), [['setMaxSize', null], ['setMinSize', [360, 600]], ['setResizable', true]]);
    assert.equal(p.app.document.body.classList.contains('is-mini'), false);
    assert.equal(p.app.byId('miniPlayer').getAttribute('aria-hidden'), 'true');
    await p.enter();
    assert.equal(p.geo.frame.h, 56, 'and mini mode can be entered again');
  });

  test('an old place that now touches no display is moved onto one', async () => {
    const p = await mini({ geometry: { frame: { ...FULL, x: 5000 } } });
    await p.enter();
    await p.exit();
    assert.deepEqual(p.geo.frame, { x: 0, y: 24, w: 390, h: 700 });
  });

  test('a saved window below the full minimum comes back at the default size', async () => {
    const p = await mini({ geometry: { frame: { ...FULL, w: 300, h: 400 } } });
    await p.enter();
    await p.exit();
    assert.deepEqual(p.geo.frame, { ...FULL, w: 390, h: 700 });
  });

  test('a work area narrower than the strip keeps the whole strip inside it', async () => {
    const area = { x: 100, y: 0, w: 300, h: 200 };
    const p = await mini({ geometry: { area } });
    await p.enter();
    const f = p.geo.frame;
    assert.ok(f.x >= area.x && f.x + f.w <= area.x + area.w && f.y >= area.y, JSON.stringify(f));
  });

  test('on a Mac-like host each way is one frame change with the mode\'s limits', async () => {
    const p = await mini({ platform: 'MacIntel' });
    await p.enter();
    const target = { x: 838, y: 32, w: 434, h: 56 };
    assert.deepEqual(p.geo.calls.filter((c) => c[0] !== 'clamp'), [
      ['apply', target, { minW: 434, minH: 56, maxW: 434, maxH: 56 }],
    ]);
    await p.exit();
    assert.deepEqual(p.geo.calls.filter((c) => c[0] !== 'clamp').at(-1), [
      'apply', FULL, { minW: 360, minH: 600, maxW: 100000, maxH: 100000 },
    ]);
    assert.deepEqual(p.limits(), [], 'no separate size limits');
  });

  test('a frame change that fails is logged and the mode changes anyway', async () => {
    const p = await mini({ platform: 'MacIntel', geometry: { failApply: true } });
    await p.m.mini.enterMiniMode();
    assert.equal(p.app.document.body.classList.contains('is-mini'), true);
    assert.equal(p.app.byId('miniPlayer').classList.contains('is-ready'), true, 'shown at once');
    assert.ok(p.app.logs.some((l) => l.text.startsWith('[ORVANE] enterMiniMode failed')));
    await p.exit();
    assert.equal(p.app.document.body.classList.contains('is-mini'), false);
    assert.ok(p.app.logs.some((l) => l.text.startsWith('[ORVANE] exitMiniMode failed')));
  });

  test('without a host window, or without the geometry operations, only the look changes', async () => {
    for (const opts of [{ host: false }, { geometry: false }]) {
      const p = await mini(opts);
      await p.enter();
      assert.equal(p.app.document.body.classList.contains('is-mini'), true);
      await p.exit();
      assert.equal(p.app.document.body.classList.contains('is-mini'), false);
      assert.deepEqual(p.app.errors(), []);
    }
  });

  test('requests during a transition are ignored', async () => {
    const p = await mini();
    const first = p.m.mini.enterMiniMode();
    p.app.host.emit('toggle-mini');
    await p.m.mini.enterMiniMode();
    await first;
    assert.equal(p.geo.calls.filter((c) => c[0] === 'animate').length, 1);
    p.app.host.emit('toggle-mini');
    p.app.host.emit('toggle-mini');
    await p.app.clock.advance(10);
    assert.equal(p.app.document.body.classList.contains('is-mini'), false);
    assert.deepEqual(p.geo.frame, FULL);
  });

  test('the title bar button and toggle-mini enter; toggle-mini and the expand button leave', async () => {
    const p = await mini();
    const isMini = () => p.app.document.body.classList.contains('is-mini');
    p.app.click('winMini');
    await p.app.clock.advance(20);
    assert.equal(isMini(), true);
    p.app.host.emit('toggle-mini');
    await p.app.clock.advance(20);
    assert.equal(isMini(), false);
    p.app.host.emit('toggle-mini');
    await p.app.clock.advance(20);
    assert.equal(isMini(), true);
    p.app.click('miniExpand');
    await p.app.clock.advance(20);
    assert.equal(isMini(), false);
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
    p.app.click('miniVolume');
    await p.app.clock.advance(20);
    assert.deepEqual(p.geo.frame, { ...DOCKED, h: 188 });
    assert.deepEqual(p.geo.calls.filter((c) => c[0] === 'animate').at(-1), ['animate', { ...DOCKED, scale: 1 }, { ...DOCKED, h: 188, scale: 1 }, 190]);
    assert.deepEqual(p.limits().slice(before), [
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 188]], ['setMaxSize', [640, 188]],
    ]);
    const body = p.app.document.body;
    assert.equal(body.classList.contains('is-vol'), true);
    assert.equal(p.app.byId('miniVol').getAttribute('aria-hidden'), 'false');
    assert.equal(p.app.byId('miniVol').classList.contains('is-ready'), true);
    assert.equal(p.app.byId('miniVolume').getAttribute('aria-expanded'), 'true');
    assert.equal(p.app.document.activeElement, p.app.byId('miniVolTrack'));

    p.app.click('miniVolume');
    await p.app.clock.advance(20);
    assert.deepEqual(p.geo.frame, DOCKED);
    assert.deepEqual(p.limits().slice(-4), [
      ['setMinSize', [280, 56]], ['setMaxSize', [640, 188]], ['setMinSize', [280, 56]], ['setMaxSize', [640, 56]],
    ]);
    assert.equal(body.classList.contains('is-vol'), false);
    assert.equal(p.app.byId('miniVol').getAttribute('aria-hidden'), 'true');
    assert.equal(p.app.byId('miniVolume').getAttribute('aria-expanded'), 'false');
  });

  test('a strip that must move up to make room goes back down when the drawer closes', async () => {
    // The taller box is lifted by 100 px, as a clamp at a display's bottom edge would.
    const p = await mini({ geometry: { clampTo: (b) => ({ y: b.h === 188 ? b.y - 100 : b.y }) } });
    await p.enter();
    const docked = { ...p.geo.frame };
    await p.m['mini-volume'].openMiniVolume();
    assert.equal(p.geo.frame.y, docked.y - 100);
    await p.m['mini-volume'].closeMiniVolume();
    assert.deepEqual(p.geo.frame, docked);
  });

  test('on a Mac-like host each change is one locked frame', async () => {
    const p = await mini({ platform: 'MacIntel' });
    await p.enter();
    await p.m['mini-volume'].openMiniVolume();
    const grown = { ...DOCKED, h: 188, scale: 1 };
    assert.deepEqual(p.geo.calls.at(-1), ['apply', grown, { minW: 434, minH: 188, maxW: 434, maxH: 188 }]);
  });

  test('it opens only in mini mode, and a click on a muted button restores the level and never closes it', async () => {
    const p = await mini({ prefs: { volume: 0 } });
    await p.m['mini-volume'].openMiniVolume();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    await p.enter();
    p.app.click('miniVolume');
    await p.app.settle();
    assert.equal(p.m.volume.currentVolume(), 80);
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
    p.app.host.emit('volume-mute');
    p.app.click('miniVolume');
    await p.app.settle();
    assert.equal(p.m.volume.currentVolume(), 80);
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
  });

  test('switching away closes it, except in the middle of a drag on its rail', async () => {
    const p = await mini();
    await p.enter();
    await p.m['mini-volume'].openMiniVolume();
    const track = p.app.byId('miniVolTrack');
    track.getBoundingClientRect = () => ({ top: 70, height: 100, bottom: 170, left: 0, right: 32, width: 32 });
    track.dispatchEvent(new p.app.window.PointerEvent('pointerdown', { bubbles: true, cancelable: true, clientY: 120 }));
    p.app.window.dispatchEvent(new p.app.window.Event('blur'));
    await p.app.settle();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), true);
    p.app.window.dispatchEvent(new p.app.window.PointerEvent('pointerup', { clientY: 120 }));
    p.app.window.dispatchEvent(new p.app.window.Event('blur'));
    await p.app.settle();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.equal(p.m.volume.currentVolume(), 50);
  });

  test('keys: arrows step the volume while it is open, Escape closes it before leaving mini mode', async () => {
    const p = await mini({ prefs: { volume: 50 } });
    await p.enter();
    assert.equal(p.app.press('ArrowUp').defaultPrevented, false, 'closed: the arrows are not the volume\'s');
    await p.m['mini-volume'].openMiniVolume();
    p.app.press('ArrowUp');
    assert.equal(p.app.storedPrefs().volume, 55, 'saved at once');
    p.app.press('ArrowDown');
    p.app.press('ArrowDown');
    assert.equal(p.app.storedPrefs().volume, 45);
    p.app.press('Escape');
    await p.app.settle();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.equal(p.app.document.body.classList.contains('is-mini'), true);
    p.app.press('Escape');
    await p.app.clock.advance(20);
    assert.equal(p.app.document.body.classList.contains('is-mini'), false);
  });

  test('with the quit dialog open, Escape is the dialog\'s', async () => {
    const p = await mini();
    await p.enter();
    p.app.byId('quitModal').hidden = false;
    p.app.press('Escape');
    await p.app.clock.advance(20);
    assert.equal(p.app.byId('quitModal').hidden, true);
    assert.equal(p.app.document.body.classList.contains('is-mini'), true);
  });

  test('leaving mini mode closes the drawer first and restores the full frame', async () => {
    const p = await mini();
    await p.enter();
    await p.m['mini-volume'].openMiniVolume();
    await p.exit();
    assert.equal(p.m['mini-volume'].isMiniVolumeOpen(), false);
    assert.equal(p.app.document.body.classList.contains('is-vol'), false);
    assert.deepEqual(p.geo.frame, FULL);
  });
});
