// Keeping the window on a display and dragging it, against a fake host window whose frame and
// displays the test sets: where the window ends up, and when the document leaves it alone.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, plain, rejectWith } from './support/app-harness.js';
import { fakeScreen, monitor } from './support/fake-screen.js';

const load = (screen, opts = {}) =>
  loadApp({
    ...opts,
    host: { answers: screen.answers, windowAnswers: screen.windowAnswers },
    modules: ['window-placement', 'window-geometry', 'window-frame', 'state'],
  });

const ONE = [monitor(0, 0, 1280, 800)];
const TWO_SCALES = [monitor(0, 0, 2560, 1600, 2), monitor(2560, 0, 1920, 1080, 1)];

describe('after start-up the window is on a display, or put back onto the nearest', () => {
  const cases = [
    { name: 'left edge 100 px beyond the only display: left there', screen: { x: 1380, y: 40, monitors: ONE }, want: [1380, 40] },
    { name: 'left edge 130 px beyond: wholly back inside', screen: { x: 1410, y: 40, monitors: ONE }, want: [890, 40] },
    { name: 'far below: onto the bottom of the display', screen: { x: 200, y: 5000, monitors: ONE }, want: [200, 100] },
    { name: 'larger than the display: to its top left corner', screen: { x: 4000, y: 3000, w: 2000, h: 1000, monitors: ONE }, want: [0, 0] },
    // Physical pixels on a host that is not Mac-like: the displays' scale factors do not matter.
    { name: 'two displays of scale 2 and 1: in the void right of both onto the second', screen: { x: 5000, y: 100, monitors: TWO_SCALES }, want: [4090, 100] },
    { name: 'two displays of scale 2 and 1: straddling their seam stays', screen: { x: 2400, y: 100, monitors: TWO_SCALES }, want: [2400, 100] },
    // Taken twice, the later report (nearer to the window) would place it at 891, 1.
    { name: 'a display reported twice, once half a pixel off, counts once: its first report places the window', screen: { x: 3000, y: 0, monitors: [...ONE, ...ONE], current: monitor(0.5, 0.5, 1280, 800) }, want: [890, 0] },
    { name: 'no displays at all: the window is left where it is', screen: { x: 9000, y: 9000, monitors: [] }, want: [9000, 9000], noScreen: true },
    { name: 'a display with a work area of zero size is no display', screen: { x: 9000, y: 9000, monitors: [monitor(0, 0, 0, 0)] }, want: [9000, 9000], noScreen: true },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const screen = fakeScreen(c.screen);
      const app = await load(screen, {
        beforeBoot: (w) => {
          // The web view's own screen is the last resort; here there is none.
          if (c.noScreen) Object.defineProperty(w.screen, 'availWidth', { get: () => 0 });
        },
      });
      await app.clock.advance(50);
      assert.deepEqual([screen.x, screen.y], c.want);
      assert.equal(screen.moves.length, c.want[0] === c.screen.x && c.want[1] === c.screen.y ? 0 : 1);
      if (screen.moves.length) assert.equal(screen.moves[0].type, 'Physical');
      assert.deepEqual(app.errors(), []);
    });
  }

  test('a host that sets the frame in one call still gets the one physical position it needs', async () => {
    const screen = fakeScreen({ x: 9000, y: 30, scale: 2, monitors: [monitor(0, 0, 2880, 1800, 2, 50)], oneCall: true });
    const app = await load(screen);
    await app.clock.advance(50);
    assert.deepEqual(screen.moves, [{ type: 'Physical', x: 2490, y: 50 }]);
    assert.equal(app.host.commands('set_outer_frame').length, 0);
  });
});

describe('the pass leaves the window alone', () => {
  const cases = [
    { name: 'while the primary button is held', screen: { button: true } },
    { name: 'in mini mode when no drop came before', before: (app) => { app.modules.state.state.isMini = true; } },
    { name: 'during a mini-mode transition', before: (app) => { app.modules.state.state.miniBusy = true; } },
    { name: 'during a drawer transition', before: (app) => { app.modules.state.state.volBusy = true; } },
    { name: 'during the quiet time after a frame change of its own', before: (app) => app.modules['window-placement'].quietDock(1500), wait: 1400 },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const screen = fakeScreen({ x: 3000, y: 10, monitors: ONE, ...c.screen });
      const app = await load(screen);
      await app.clock.advance(50);
      screen.x = 3000;
      screen.moves.length = 0;
      c.before?.(app);
      await app.clock.advance(c.wait || 0);
      await app.modules['window-placement'].keepWindowOnScreen();
      assert.deepEqual(screen.moves, []);
    });
  }

  test('the quiet time ends: the next pass moves it', async () => {
    const screen = fakeScreen({ x: 0, y: 0, monitors: ONE });
    const app = await load(screen);
    const placement = app.modules['window-placement'];
    placement.quietDock();
    screen.x = 3000;
    await app.clock.advance(1100);
    await placement.keepWindowOnScreen();
    assert.equal(screen.x, 3000);
    await app.clock.advance(200);
    await placement.keepWindowOnScreen();
    assert.equal(screen.x, 890);
  });

  test('without a host the pass does nothing and says nothing', async () => {
    const app = await loadApp({ host: false, modules: ['window-placement'] });
    await app.modules['window-placement'].keepWindowOnScreen();
    assert.deepEqual(app.errors(), []);
  });
});

describe('moves of the window', () => {
  test('one pass 400 ms after the last of several moves', async () => {
    const screen = fakeScreen({ x: 100, y: 100, monitors: ONE });
    const app = await load(screen);
    await app.clock.advance(50);
    const passes = () => app.host.commands('left_mouse_down').length;
    const before = passes();
    screen.x = 3000;
    for (let i = 0; i < 3; i += 1) {
      app.host.emit('window-moved', { x: 3000, y: 100 });
      await app.clock.advance(300);
    }
    assert.equal(passes(), before);
    await app.clock.advance(100);
    assert.equal(passes(), before + 1);
    assert.equal(screen.x, 890);
  });
});

// The title bar pressed as the user would: a primary-button press that is not on a control.
function press(app, el, button = 0) {
  el.dispatchEvent(new app.window.MouseEvent('pointerdown', { button, bubbles: true, cancelable: true }));
}

describe('dragging the window', () => {
  test('a drag is never clamped; the drop runs one pass, which brings it back from the void', async () => {
    const screen = fakeScreen({ x: 100, y: 100, monitors: ONE });
    const app = await load(screen, { host: undefined });
    await app.clock.advance(50);
    const log = () => app.logs.filter((l) => l.text === '[ORVANE] window drag ended').length;

    screen.button = true;
    press(app, app.byId('titlebar').querySelector('.titlebar__brand'));
    await app.settle();
    assert.equal(app.host.windowCalls('startDragging').length, 1);
    assert.equal(app.modules['window-placement'].isNativeDragging(), true);
    // The system's drag moves it across the void; moves during the drag are ignored.
    screen.x = 3000;
    app.host.emit('window-moved', { x: 3000, y: 100 });
    await app.clock.advance(1000);
    assert.equal(screen.x, 3000);
    assert.equal(log(), 0);
    // An unanswered poll keeps the drag going.
    app.host.answers.left_mouse_down = rejectWith('no pointer');
    await app.clock.advance(200);
    assert.equal(app.modules['window-placement'].isNativeDragging(), true);
    app.host.answers.left_mouse_down = () => false;
    await app.clock.advance(80);
    assert.equal(app.modules['window-placement'].isNativeDragging(), false);
    assert.equal(screen.x, 890);
    await app.clock.advance(2000);
    assert.equal(log(), 1);
    assert.deepEqual(screen.moves.length, 1);
  });

  test('a drop straddling two displays stays where it was dropped', async () => {
    const screen = fakeScreen({ x: 100, y: 100, monitors: TWO_SCALES });
    const app = await load(screen);
    await app.clock.advance(50);
    screen.button = true;
    press(app, app.byId('titlebar'));
    screen.x = 2400;
    screen.button = false;
    await app.clock.advance(200);
    assert.equal(app.modules['window-placement'].isNativeDragging(), false);
    assert.deepEqual([screen.x, screen.moves.length], [2400, 0]);
  });

  test('the mini strip dropped in the void comes back too', async () => {
    const screen = fakeScreen({ x: 100, y: 100, w: 434, h: 56, monitors: ONE });
    const app = await load(screen);
    await app.clock.advance(50);
    app.modules.state.state.isMini = true;
    screen.button = true;
    press(app, app.byId('miniPlayer'));
    screen.x = -2000;
    screen.button = false;
    await app.clock.advance(200);
    assert.deepEqual([screen.x, screen.y], [0, 100]);
  });

  const ignored = [
    ['a title bar button', (app) => app.byId('winSettings'), 0],
    ['the icon inside a title bar button', (app) => app.byId('winSettings').querySelector('svg'), 0],
    ['the volume rail of the drawer', (app) => app.byId('miniVolTrack'), 0],
    ['the title bar with the secondary button', (app) => app.byId('titlebar'), 2],
  ];
  for (const [name, target, button] of ignored) {
    test(`a press on ${name} starts no drag`, async () => {
      const screen = fakeScreen({ x: 100, y: 100, monitors: ONE });
      const app = await load(screen);
      press(app, target(app), button);
      await app.settle();
      assert.equal(app.host.windowCalls('startDragging').length, 0);
      assert.equal(app.modules['window-placement'].isNativeDragging(), false);
    });
  }

  test('a window without focus is focused first; a refused drag ends at once', async () => {
    const screen = fakeScreen({ x: 100, y: 100, monitors: ONE });
    screen.windowAnswers.startDragging = rejectWith('no pointer to drag with');
    const app = await load(screen);
    await app.clock.advance(50);
    press(app, app.byId('titlebar'));
    await app.settle();
    assert.deepEqual(app.host.windowCalls().filter((c) => ['setFocus', 'startDragging'].includes(c.name)).map((c) => c.name),
      ['setFocus', 'startDragging']);
    assert.equal(app.modules['window-placement'].isNativeDragging(), false);
    const polls = app.host.commands('left_mouse_down').length;
    await app.clock.advance(500);
    assert.equal(app.host.commands('left_mouse_down').length, polls);
  });
});

describe('applying a frame', () => {
  // The app booted on `screen`: its frame module, its window, and where the host's call log stood.
  async function frameOn(screen) {
    const app = await load(screen);
    await app.clock.advance(50);
    const win = app.window.__ORVANE__.window.getCurrent();
    return { app, frame: app.modules['window-frame'], win, mark: app.host.calls.length };
  }

  test('in one call: one set_outer_frame in whole numbers from the primary display\'s corner, which rejects a refusal', async () => {
    const screen = fakeScreen({ x: 0, y: 0, scale: 2, monitors: [monitor(0, 0, 2560, 1600, 2), monitor(2560, 400, 1920, 1080, 2)], primary: 1, oneCall: true });
    const { app, frame, win, mark } = await frameOn(screen);
    await frame.pinWindowBox(win, { x: 10.5, y: 20.4, w: 434, h: 56 });
    assert.deepEqual(plain(app.host.commands('set_outer_frame').map((c) => c.args)), [{ x: 11 - 1280, y: 20 - 200, w: 434, h: 56 }]);
    assert.deepEqual(app.host.calls.slice(mark).filter((c) => c.kind === 'window' && /^set/.test(c.name)), []);
    assert.deepEqual(screen.frame(), { x: 11, y: 20, w: 434, h: 56 });
    app.host.answers.set_outer_frame = rejectWith('bad frame size');
    await assert.rejects(frame.applyWindowBox(win, { x: 0, y: 0, w: 1, h: 1 }), /bad frame size/);
  });

  test('elsewhere: size first, then position, both logical; pinning sets the position twice more', async () => {
    const screen = fakeScreen({ x: 0, y: 0, monitors: ONE });
    const { app, frame, win, mark } = await frameOn(screen);
    const done = frame.pinWindowBox(win, { x: 700.5, y: 20, w: 434.4, h: 56 });
    await app.clock.advance(100);
    await done;
    const calls = app.host.calls.slice(mark).filter((c) => c.kind === 'window');
    assert.deepEqual(plain(calls.map((c) => [c.name, c.args[0]])), [
      ['setSize', { type: 'Logical', width: 434, height: 56 }],
      ['setPosition', { type: 'Logical', x: 701, y: 20 }],
      ['setPosition', { type: 'Logical', x: 701, y: 20 }],
      ['setPosition', { type: 'Logical', x: 701, y: 20 }],
    ]);
  });

  test('an animation eases out, frame by frame, and ends pinned on the target', async () => {
    const screen = fakeScreen({ x: 0, y: 0, monitors: ONE });
    const { app, frame, win, mark } = await frameOn(screen);
    const done = frame.animateWindowBox(win, { x: 0, y: 0, w: 390, h: 700 }, { x: 800, y: 8, w: 434, h: 56 }, 50);
    await app.clock.advance(400);
    await done;
    const sizes = app.host.calls.slice(mark).filter((c) => c.name === 'setSize').map((c) => c.args[0].height);
    // At least 120 ms at about 16 ms a frame, each step smaller than the one before.
    assert.ok(sizes.length >= 7, `${sizes.length} frames`);
    assert.ok(sizes.every((h, i) => i === 0 || h <= sizes[i - 1]));
    assert.equal(sizes.at(-1), 56);
    assert.deepEqual([screen.x, screen.y, screen.w, screen.h], [800, 8, 434, 56]);
    assert.equal(frame.easeOutCubic(0.5), 0.875);
  });
});

describe('the work area of the window', () => {
  test('the current display, else the one under the window, else the first; logical units', async () => {
    const screen = fakeScreen({ x: 0, y: 0, monitors: TWO_SCALES, current: TWO_SCALES[0] });
    const app = await load(screen);
    const geo = app.modules['window-geometry'];
    const win = app.window.__ORVANE__.window.getCurrent();
    assert.deepEqual(plain(await geo.workAreaForWindow(win, { x: 3000, y: 0, w: 10, h: 10 })), { x: 0, y: 0, w: 1280, h: 800 });
    screen.current = null;
    assert.deepEqual(plain(await geo.workAreaForWindow(win, { x: 3000, y: 0, w: 10, h: 10 })), { x: 2560, y: 0, w: 1920, h: 1080 });
    assert.deepEqual(plain(await geo.readWindowBox(win)), { w: 390, h: 700, x: 0, y: 0, scale: 1 });
    screen.scale = 2;
    assert.deepEqual(plain(await geo.readWindowBox(win)), { w: 195, h: 350, x: 0, y: 0, scale: 2 });
    assert.deepEqual(plain(await geo.clampBox(win, { x: 9000, y: 0, w: 195, h: 350 })), { x: 4285, y: 0, w: 195, h: 350 });
  });
});
