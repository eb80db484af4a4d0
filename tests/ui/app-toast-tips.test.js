import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain } from './support/app-harness.js';

describe('the toast', () => {
  test('a second notice within a second replaces the first at once and stays its full 1600 ms', async () => {
    const app = await loadApp({ languages: ['en-GB'] });
    const el = app.byId('toast');
    app.click('pShareNodl');
    assert.equal(el.textContent, 'Lock open — download allowed');
    assert.ok(el.classList.contains('is-on'));
    await app.clock.advance(1000);
    app.click('pShareNodl');
    assert.equal(el.textContent, 'Lock closed — download blocked');
    await app.clock.advance(1599);
    assert.ok(el.classList.contains('is-on'), 'the first notice\u2019s timer hid the second');
    await app.clock.advance(1);
    assert.ok(!el.classList.contains('is-on'));
  });
});

// Pointer events as the engine sends them: over and out bubble, related target set.
function pointer(app, type, target, relatedTarget = null) {
  target.dispatchEvent(new app.window.PointerEvent(type, { bubbles: true, relatedTarget }));
}
const tip = (app) => app.document.querySelector('.orvn-tip');
const tipShown = (app) => {
  const el = tip(app);
  return el && !el.hidden ? el.textContent : null;
};

describe('quick tooltips', () => {
  test('the host is the nearest tool around the element under the pointer; its tip shows after 900 ms in place of its title', async () => {
    const app = await loadApp({ languages: ['en-GB'] });
    const share = app.byId('pShare');
    const icon = share.querySelector('svg path');
    pointer(app, 'pointerover', icon);
    assert.equal(share.hasAttribute('title'), false, 'the system tooltip would show too');
    assert.equal(share.dataset.tipHold, 'Share track');
    await app.clock.advance(899);
    assert.equal(tipShown(app), null);
    await app.clock.advance(1);
    assert.equal(tipShown(app), 'Share track');
    assert.equal(tip(app).getAttribute('role'), 'tooltip');

    // Within the same host nothing changes; leaving it hides the tip and gives the title back.
    pointer(app, 'pointerout', icon, share);
    pointer(app, 'pointerover', share, icon);
    assert.equal(tipShown(app), 'Share track');
    pointer(app, 'pointerout', share, app.byId('pWordmark'));
    assert.equal(tipShown(app), null);
    assert.equal(share.getAttribute('title'), 'Share track');
  });

  test('a press or a scroll hides the tip; a host without text gets none', async () => {
    const app = await loadApp({ languages: ['en-GB'] });
    app.click('winSettings');
    // The settings body is the document's only scroller; its scroll events do not bubble.
    const body = app.document.querySelector('#settings .settings__body');
    const cases = [
      ['a press', app.byId('backBtn'), 'Back to stations', (el) => pointer(app, 'pointerdown', el)],
      ['a scroll', app.byId('settingsBack'), 'Back', () => body.dispatchEvent(new app.window.Event('scroll', { bubbles: false }))],
    ];
    for (const [name, el, text, hide] of cases) {
      pointer(app, 'pointerover', el);
      await app.clock.advance(900);
      assert.equal(tipShown(app), text, name);
      hide(el);
      assert.equal(tipShown(app), null, name);
      pointer(app, 'pointerout', el, app.document.body);
    }
    const empty = app.byId('pVolume');
    empty.removeAttribute('aria-label');
    empty.removeAttribute('title');
    pointer(app, 'pointerover', empty);
    await app.clock.advance(2000);
    assert.equal(tipShown(app), null);
  });

  test('the accessible name wins over the title, and a title set aside before its tip showed is still read', async () => {
    const app = await loadApp();
    const repaint = app.byId('pRepaint');
    repaint.setAttribute('aria-label', 'New colour for LUMA');
    repaint.setAttribute('title', 'something else');
    pointer(app, 'pointerover', repaint);
    await app.clock.advance(900);
    assert.equal(tipShown(app), 'New colour for LUMA');
    pointer(app, 'pointerout', repaint, app.document.body);

    // A plain element with only a title: left before 900 ms, its title stays aside.
    const note = app.document.createElement('span');
    note.setAttribute('title', 'plain note');
    app.document.body.appendChild(note);
    pointer(app, 'pointerover', note);
    await app.clock.advance(300);
    pointer(app, 'pointerout', note, app.document.body);
    assert.equal(note.hasAttribute('title'), false);
    await app.clock.advance(900);
    assert.equal(tipShown(app), null, 'a tip for an element already left');
    pointer(app, 'pointerover', note);
    await app.clock.advance(900);
    assert.equal(tipShown(app), 'plain note');
  });

  test('on a device without hover no tips are installed and titles stay in place', async () => {
    const app = await loadApp({
      beforeBoot(window) {
        window.matchMedia = (q) => ({ media: q, matches: false, addEventListener() {}, removeEventListener() {} });
      },
    });
    const share = app.byId('pShare');
    pointer(app, 'pointerover', share);
    await app.clock.advance(2000);
    assert.equal(tip(app), null);
    assert.ok(share.hasAttribute('title'));
    assert.equal(app.window.__ORVN_TIPS_BOUND, undefined);
  });

  test('placement: under the host, kept 8px inside the side edges, above the host near the bottom, whole pixels', async () => {
    const app = await loadApp({ modules: ['tips'] });
    const { placeTip } = app.modules.tips;
    const view = { width: 400, height: 600 };
    const box = (left, top, width = 30, height = 30) => ({ left, top, width, height, right: left + width, bottom: top + height });
    const cases = [
      ['centred under a host in the middle', box(185, 100), { width: 100, height: 24 }, { left: 150, top: 138 }],
      ['odd sizes round to whole pixels', box(185.5, 100.25), { width: 101, height: 24 }, { left: 150, top: 138 }],
      ['at the left edge', box(0, 100), { width: 120, height: 24 }, { left: 8, top: 138 }],
      ['at the right edge', box(370, 100), { width: 120, height: 24 }, { left: 272, top: 138 }],
      ['a tip as wide as the window allows', box(185, 100), { width: 384, height: 40 }, { left: 8, top: 138 }],
      ['near the bottom it goes above', box(185, 540), { width: 100, height: 24 }, { left: 150, top: 508 }],
      ['just fitting below stays below', box(185, 530), { width: 100, height: 24 }, { left: 150, top: 568 }],
      ['a 56px strip: inside the window though neither side fits', box(370, 12, 30, 32), { width: 120, height: 30 }, { left: 272, top: 0 }],
    ];
    for (const [what, host, size, want] of cases) {
      assert.deepEqual(plain(placeTip(host, size, what.includes('56px') ? { width: 400, height: 56 } : view)), want, what);
    }
  });

  test('the shown tip is placed from the host\u2019s and its own measured boxes', async () => {
    const app = await loadApp({ languages: ['en-GB'] });
    const { window } = app;
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: 360 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: 600 });
    const share = app.byId('pShare');
    const rect = (left, top, width, height) => ({ left, top, width, height, right: left + width, bottom: top + height, x: left, y: top });
    const original = window.Element.prototype.getBoundingClientRect;
    window.Element.prototype.getBoundingClientRect = function measured() {
      if (this === share) return rect(302, 44, 30, 30);
      if (this.classList.contains('orvn-tip')) return rect(0, 0, 110, 26);
      return original.call(this);
    };
    pointer(app, 'pointerover', share);
    await app.clock.advance(900);
    assert.equal(tip(app).style.left, '242px');
    assert.equal(tip(app).style.top, '82px');
  });
});
