// Where the real program's window goes on one and on two displays: back from the void after a
// move, dragged by its title bar as a person would (xdotool presses, moves and releases), across
// the seam between two displays, and on a restart with a display fewer.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDesktop, launchPlayer, findWindow, windowGeometry, waitUntil } from './support/desktop.js';

const W = 390;
const H = 700;
const DRAG_ENDED = /\[ORVANE\] window drag ended/;

// One desktop per block, its players stopped after each test.
function desktopFor(options) {
  const ctx = { desktop: null, players: [] };
  before(async () => {
    ctx.desktop = await startDesktop(options);
  });
  afterEach(async () => {
    await Promise.all(ctx.players.map((p) => p.stop()));
    ctx.players = [];
  });
  after(async () => {
    await ctx.desktop?.close();
  });
  // The player with its window shown and its document past the start-up pass, which is when it
  // begins to follow the window's moves.
  ctx.start = async () => {
    const player = launchPlayer(ctx.desktop);
    ctx.players.push(player);
    const id = await findWindow(ctx.desktop);
    await player.waitForLine(/\[ORVANE\] stream proxy/, 20000);
    await sleep(1500);
    return { player, id };
  };
  ctx.geometry = (id) => windowGeometry(ctx.desktop, id);
  ctx.xdotool = (...args) => ctx.desktop.cmd('xdotool', args.map(String));
  return ctx;
}

// A window moved by another program (no window manager in the way) to `to`; it must have been
// there before the program answers.
async function moveAway(ctx, id, to) {
  await ctx.xdotool('windowmove', '--sync', id, to.x, to.y);
  const there = await ctx.geometry(id);
  assert.deepEqual([there.x, there.y], [to.x, to.y], 'the window was not in the void first');
}

async function comesTo(ctx, id, want, what) {
  await waitUntil(async () => {
    const g = await ctx.geometry(id);
    return g.x === want.x && g.y === want.y;
  }, { ms: 10000, what });
}

// Presses the primary button on the title bar (its middle holds the name, not a control), moves
// the pointer by (dx, dy) in small steps as a hand would, holds it there and lets go. Answers
// where the window was before, where it was while still held, and how many drops the player
// saw while the button was held and in all.
async function dragTitleBar(ctx, player, id, dx, dy, steps = 12) {
  const drops = () => player.lines.filter((l) => DRAG_ENDED.test(l)).length;
  const g = await ctx.geometry(id);
  const from = { x: g.x + Math.round(g.width / 2), y: g.y + 17 };
  const before = drops();
  await ctx.xdotool('mousemove', '--sync', from.x, from.y);
  await ctx.xdotool('mousedown', 1);
  await sleep(300);
  for (let i = 1; i <= steps; i++) {
    await ctx.xdotool('mousemove', from.x + Math.round((dx * i) / steps), from.y + Math.round((dy * i) / steps));
    await sleep(80);
  }
  // Held still for a while, wherever the drag took the pointer: still a drag.
  await sleep(800);
  const held = await ctx.geometry(id);
  const endedWhileHeld = drops() - before;
  await ctx.xdotool('mouseup', 1);
  await waitUntil(() => drops() > before, { ms: 10000, what: 'the drop' });
  // Time for a second pass, if there were one, and for a snap back.
  await sleep(1500);
  return { start: g, held, endedWhileHeld, drops: drops() - before };
}

describe('one display, no window manager', { timeout: 120000 }, () => {
  const ctx = desktopFor({ screen: '1280x800x24', windowManager: false });

  test('a window moved wholly off the display comes back onto it', async () => {
    const { id } = await ctx.start();
    await moveAway(ctx, id, { x: 2000, y: 100 });
    await comesTo(ctx, id, { x: 1280 - W, y: 100 }, 'the window back at the right edge');
    // 100 px beyond the edge is near enough: left alone.
    await moveAway(ctx, id, { x: 1380, y: 60 });
    await sleep(1500);
    const g = await ctx.geometry(id);
    assert.deepEqual([g.x, g.y], [1380, 60]);
  });
});

describe('one display with a window manager', { timeout: 120000 }, () => {
  const ctx = desktopFor({ screen: '1280x800x24' });

  test('dragging the title bar moves the window; the drop pass runs once, after the release', async () => {
    const { player, id } = await ctx.start();
    const { start, endedWhileHeld, drops } = await dragTitleBar(ctx, player, id, -300, -20);
    assert.equal(endedWhileHeld, 0, 'the drag ended while the button was held');
    assert.equal(drops, 1);
    const g = await ctx.geometry(id);
    assert.deepEqual([g.x, g.y, g.width, g.height], [start.x - 300, start.y - 20, W, H]);
  });
});

describe('two displays side by side', { timeout: 180000 }, () => {
  const ctx = desktopFor({ displays: ['1024x768', '1024x768'] });

  test('a drag across the seam goes on; dropped straddling it, the window stays', async () => {
    const { player, id } = await ctx.start();
    const first = await ctx.geometry(id);
    // The window manager may hold a window at a display's edge for a moment; what counts is
    // that the drag goes on past it and that the drop leaves the window where it was let go.
    const across = await dragTitleBar(ctx, player, id, 1024 - 150 - first.x, 0, 16);
    assert.equal(across.endedWhileHeld, 0, 'the drag ended at the seam');
    assert.equal(across.drops, 1);
    let g = await ctx.geometry(id);
    assert.deepEqual(g, across.held);
    assert.ok(g.x < 1024 && g.x + g.width > 1024, `not across the seam: ${g.x}`);
    // And on, wholly onto the second display.
    const on = await dragTitleBar(ctx, player, id, 750, 0);
    assert.equal(on.endedWhileHeld, 0);
    assert.equal(on.drops, 1);
    g = await ctx.geometry(id);
    assert.deepEqual(g, on.held);
    assert.ok(g.x >= 1024 && g.x + g.width <= 2048, `not on the second display: ${g.x}`);
  });
});

describe('two displays, no window manager', { timeout: 180000 }, () => {
  const ctx = desktopFor({ displays: ['1024x768', '1024x768'], windowManager: false });

  test('from the void the window comes back onto the display nearest to it', async () => {
    const { id } = await ctx.start();
    // Beyond the second display: onto it, not onto the primary one.
    await moveAway(ctx, id, { x: 2500, y: 40 });
    await comesTo(ctx, id, { x: 2048 - W, y: 40 }, 'the window on the second display');
    // Below the seam, its centre under the second display.
    await moveAway(ctx, id, { x: 900, y: 1000 });
    await comesTo(ctx, id, { x: 1024, y: 768 - H }, 'the window at the second display\'s left edge');
  });

  test('started again after a display went away, it opens on the one left', async () => {
    await ctx.desktop.cmd('xrandr', ['--output', 'DUMMY1', '--off']);
    const { id } = await ctx.start();
    const g = await ctx.geometry(id);
    assert.ok(g.x >= 0 && g.y >= 0 && g.x + g.width <= 1024 && g.y + g.height <= 768, JSON.stringify(g));
  });
});
