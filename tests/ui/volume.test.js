// The player's volume: the level through every control that changes it, what the audio element
// and the preferences get, the rails, the wheel, the host's volume keys and the popover.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

const BUTTONS = ['winVolume', 'pVolume', 'miniVolume'];

async function app(opts = {}) {
  const a = await loadApp({ modules: ['volume', 'volume-popover'], ...opts, prefs: { lastStation: 1, ...(opts.prefs || {}) } });
  const audio = a.byId('audio');
  return {
    a,
    audio,
    vol: a.modules.volume,
    pop: a.modules['volume-popover'],
    shown: () => a.document.querySelector('#volPopover [data-vol-value]').textContent,
    stored: () => (a.storedPrefs() || {}).volume,
    muted: () => BUTTONS.map((id) => a.byId(id).classList.contains('is-muted')),
  };
}

// A rail laid out at `top` with `height`, as jsdom lays out nothing.
function layRail(track, top, height) {
  track.getBoundingClientRect = () => ({ top, bottom: top + height, height, left: 0, right: 32, width: 32 });
}

function pointer(a, type, target, init = {}) {
  const e = new a.window.PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, ...init });
  target.dispatchEvent(e);
  return e;
}

function wheel(a, target, init) {
  const e = new a.window.WheelEvent('wheel', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

describe('the one volume', () => {
  test('setVolume rounds halves up, clamps to 0..100 and counts what is not a number as 0', async () => {
    const { vol, a } = await app();
    const cases = [
      [50.5, 51], [49.4, 49], [-0.5, 0], [-3, 0], [140, 100], [Infinity, 100], ['70', 70],
      ['loud', 0], [NaN, 0], [undefined, 0], [{}, 0], [1, 1],
    ];
    for (const [input, want] of cases) {
      vol.setVolume(input);
      assert.equal(vol.currentVolume(), want, String(input));
      assert.equal(a.byId('audio').volume, want / 100, String(input));
    }
  });

  test('volume 0 mutes the element and crosses all three buttons; 1 % is audible', async () => {
    const p = await app({ prefs: { volume: 40 } });
    assert.deepEqual(p.muted(), [false, false, false]);
    p.vol.setVolume(0);
    assert.deepEqual(p.muted(), [true, true, true]);
    assert.equal(p.audio.muted, true);
    assert.equal(p.audio.volume, 0);
    p.vol.setVolume(1);
    assert.deepEqual(p.muted(), [false, false, false]);
    assert.equal(p.audio.muted, false);
    assert.equal(p.audio.volume, 0.01);
    for (const el of p.a.document.querySelectorAll('[data-vol-value]')) assert.equal(el.textContent, '1');
    for (const el of p.a.document.querySelectorAll('[data-vol-fill]')) assert.equal(el.style.height, '1%');
    for (const el of p.a.document.querySelectorAll('[data-vol-track]')) assert.equal(el.getAttribute('aria-valuenow'), '1');
  });

  // The host's three volume events, from a stored level: [events, volume after, stored at once].
  const keyCases = [
    { name: 'down steps by 5', stored: 50, events: ['volume-down'], want: 45 },
    { name: 'up after a mute restores the last audible level, not 5', stored: 35, events: ['volume-mute', 'volume-up'], want: 35 },
    { name: 'a second mute restores it too', stored: 35, events: ['volume-mute', 'volume-mute'], want: 35 },
    { name: 'stored as 0, the first restore gives 80', stored: 0, events: ['volume-up'], want: 80 },
    { name: 'stored as 0, unmute gives 80', stored: 0, events: ['volume-mute'], want: 80 },
    { name: 'down at 0 stays 0', stored: 0, events: ['volume-down'], want: 0 },
    { name: 'up near the top stops at 100', stored: 98, events: ['volume-up'], want: 100 },
    { name: 'a stored level out of range is read clamped', stored: 250, events: ['volume-down'], want: 95 },
    { name: 'a stored level that is text is read as a number', stored: '60', events: ['volume-up'], want: 65 },
    { name: 'a stored level that is no number reads as the output stage reads it', stored: 'max', events: ['volume-down'], want: 95 },
    { name: 'thirty repeats in a second end at 0', stored: 100, events: Array(30).fill('volume-down'), want: 0 },
  ];
  for (const c of keyCases) {
    test(`volume keys: ${c.name}`, async () => {
      const p = await app({ prefs: { volume: c.stored } });
      for (const e of c.events) p.a.host.emit(e);
      assert.equal(p.vol.currentVolume(), c.want);
      assert.equal(p.stored(), c.want, 'saved at once');
      assert.equal(p.audio.volume, c.want / 100);
      assert.deepEqual(p.a.errors(), []);
    });
  }

  test('changing the volume during a Stop\'s fade-out keeps the music playing', async () => {
    const p = await app({ prefs: { volume: 80 } });
    p.a.click('playBtn');
    p.a.audio.fire(p.audio, 'playing');
    await p.a.clock.advance(300);
    p.a.click('playBtn');
    await p.a.clock.advance(50);
    p.a.host.emit('volume-down');
    await p.a.clock.advance(1000);
    assert.equal(p.audio.paused, false);
    assert.equal(p.audio.hasAttribute('src'), true);
    assert.equal(p.audio.volume, 0.75);
  });
});

describe('rails and the wheel', () => {
  test('dragging a rail beyond its ends gives 100 and 0, and the preference is written once, at the end', async () => {
    const p = await app({ prefs: { volume: 50 } });
    const track = p.a.byId('miniVolTrack');
    layRail(track, 100, 100);
    const down = pointer(p.a, 'pointerdown', track, { clientY: 150 });
    assert.equal(down.defaultPrevented, true);
    assert.equal(p.vol.currentVolume(), 50);
    pointer(p.a, 'pointermove', p.a.document.body, { clientY: 20 });
    assert.equal(p.vol.currentVolume(), 100, 'above the rail');
    pointer(p.a, 'pointermove', p.a.document.body, { clientY: 400 });
    assert.equal(p.vol.currentVolume(), 0, 'below the rail');
    pointer(p.a, 'pointermove', track, { clientY: 175 });
    assert.equal(p.vol.currentVolume(), 25);
    await p.a.clock.advance(250);
    assert.equal(p.stored(), 50, 'nothing written while the drag goes on');
    pointer(p.a, 'pointerup', p.a.document.body, { clientY: 175 });
    assert.equal(p.stored(), 25);
    pointer(p.a, 'pointermove', p.a.document.body, { clientY: 100 });
    assert.equal(p.vol.currentVolume(), 25, 'the drag has ended');
  });

  test('a rail that is not laid out is ignored', async () => {
    const p = await app({ prefs: { volume: 50 } });
    const track = p.a.document.querySelector('#volPopover [data-vol-track]');
    pointer(p.a, 'pointerdown', track, { clientY: 10 });
    pointer(p.a, 'pointerup', track);
    assert.equal(p.vol.currentVolume(), 50);
  });

  test('a wheel step is 5 whatever its size; only an upward turn raises; sideways lowers', async () => {
    const p = await app({ prefs: { volume: 50 } });
    const cases = [
      ['winVolume', { deltaY: -1 }, 55],
      ['pVolume', { deltaY: -4000 }, 60],
      ['miniVolume', { deltaY: 3 }, 55],
      ['miniVolTrack', { deltaY: 900 }, 50],
      ['miniVol', { deltaY: -120 }, 55],
      ['winVolume', { deltaX: -30 }, 50],
      ['miniVolTrack', { deltaX: 30, deltaY: 0 }, 45],
    ];
    for (const [id, init, want] of cases) {
      const e = wheel(p.a, p.a.byId(id), init);
      assert.equal(p.vol.currentVolume(), want, `${id} ${JSON.stringify(init)}`);
      assert.equal(e.defaultPrevented, true);
    }
    await p.a.clock.advance(300);
    assert.equal(p.stored(), 45, 'a turn of the wheel makes one write');
  });
});

describe('the volume popover', () => {
  test('placement: below the button when it fits, else above, never nearer than 8 px to the top, clamped sideways', async () => {
    const { pop } = await app();
    const rect = (left, top, w = 30, h = 24) => ({ left, top, width: w, height: h, right: left + w, bottom: top + h });
    const cases = [
      { name: 'title bar button', btn: rect(4, 5), win: [390, 700], want: { left: 6, top: 37, below: true } },
      { name: 'player button', btn: rect(250, 50, 30, 30), win: [390, 700], want: { left: 217, top: 88, below: true } },
      { name: 'right edge', btn: rect(370, 50), win: [390, 700], want: { left: 288, top: 82, below: true } },
      { name: 'just fits below', btn: rect(100, 100), win: [390, 324], want: { left: 67, top: 132, below: true } },
      { name: 'one pixel short: above', btn: rect(100, 100), win: [390, 323], want: { left: 67, top: 8, below: false } },
      { name: 'near the bottom of a tall window', btn: rect(100, 600), win: [390, 700], want: { left: 67, top: 408, below: false } },
    ];
    for (const c of cases) {
      assert.deepEqual({ ...pop.popoverPlacement(c.btn, ...c.win) }, c.want, c.name);
    }
  });

  test('pressing a button opens it there, the same button closes it, the other moves it', async () => {
    const p = await app();
    const popEl = p.a.byId('volPopover');
    const win = p.a.byId('winVolume');
    const pv = p.a.byId('pVolume');
    pointer(p.a, 'pointerdown', win);
    assert.equal(popEl.hidden, false);
    assert.equal(popEl.classList.contains('is-open'), true);
    assert.deepEqual([win, pv].map((b) => b.getAttribute('aria-expanded')), ['true', 'false']);
    pointer(p.a, 'pointerdown', pv);
    assert.equal(p.pop.isVolPopoverOpen(), true);
    assert.deepEqual([win, pv].map((b) => b.getAttribute('aria-expanded')), ['false', 'true']);
    pointer(p.a, 'pointerdown', pv);
    assert.equal(p.pop.isVolPopoverOpen(), false);
    assert.equal(popEl.classList.contains('is-open'), false);
    assert.equal(popEl.hidden, false, 'still shown while it fades');
    await p.a.clock.advance(160);
    assert.equal(popEl.hidden, true);
    pointer(p.a, 'pointerdown', win, { button: 2 });
    assert.equal(p.pop.isVolPopoverOpen(), false, 'not with the secondary button');
  });

  test('reopened within its fade it stays shown', async () => {
    const p = await app();
    const win = p.a.byId('winVolume');
    pointer(p.a, 'pointerdown', win);
    pointer(p.a, 'pointerdown', win);
    await p.a.clock.advance(100);
    pointer(p.a, 'pointerdown', win);
    await p.a.clock.advance(200);
    assert.equal(p.a.byId('volPopover').hidden, false);
  });

  test('a press outside closes it; a press inside does not', async () => {
    const p = await app();
    pointer(p.a, 'pointerdown', p.a.byId('winVolume'));
    pointer(p.a, 'pointerdown', p.a.document.querySelector('#volPopover [data-vol-value]'));
    assert.equal(p.pop.isVolPopoverOpen(), true);
    pointer(p.a, 'pointerdown', p.a.byId('pTrack'));
    assert.equal(p.pop.isVolPopoverOpen(), false);
  });

  test('while open, the arrow keys step by 5 and save at once, Escape closes it', async () => {
    const p = await app({ prefs: { volume: 50 } });
    pointer(p.a, 'pointerdown', p.a.byId('pVolume'));
    assert.equal(p.a.press('ArrowUp').defaultPrevented, true);
    assert.equal(p.stored(), 55);
    p.a.press('ArrowDown');
    p.a.press('ArrowDown');
    assert.equal(p.stored(), 45);
    assert.equal(p.shown(), '45');
    p.a.press('Escape');
    assert.equal(p.pop.isVolPopoverOpen(), false);
    assert.equal(p.a.press('ArrowUp').defaultPrevented, false, 'closed, the keys are not its');
    assert.equal(p.vol.currentVolume(), 45);
  });

  test('pressing a volume button while muted restores the level and opens the popover', async () => {
    const p = await app({ prefs: { volume: 30 } });
    p.a.host.emit('volume-mute');
    pointer(p.a, 'pointerdown', p.a.byId('winVolume'));
    assert.equal(p.vol.currentVolume(), 30);
    assert.equal(p.pop.isVolPopoverOpen(), true);
    assert.equal(p.shown(), '30');
  });
});
