// The mini player in the real program on two displays side by side: the strip docks in the top
// right corner of the display the window is on and gives the window its old frame back, steps
// stations as heard at the station, and its volume drawer grows and shrinks the window. The
// window's frame is read with xdotool, the station heard from the station's request log.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, playedLoudness, waitUntil,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const AUDIBLE = 0.02;
const DISPLAY_W = 1024;
const STRIP = { w: 434, h: 56 };
const DRAWER_H = 132;
// Where the window starts: wholly on the second display.
const START = { x: DISPLAY_W + 276, y: 40 };

// Centres of the controls, from the window's top left: the title bar's mini button (third from
// the right of 30 px buttons 2 px apart, 4 px from the edge) and the strip's 44 px buttons.
const MINI_BUTTON = (g) => [g.x + g.width - 4 - 2 * 32 - 15, g.y + 17];
const stripButton = (g, fromRight) => [g.x + g.width - 22 - 44 * fromRight, g.y + 28];
const NEXT = 0;
const EXPAND = 1;
const VOLUME = 3;

describe('the mini player', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let id;

  const geometry = () => windowGeometry(desktop, id);
  const frameBecomes = async (want, what, ms = 10000) => {
    let last = null;
    const same = (g) => g.x === want.x && g.y === want.y && g.width === want.width && g.height === want.height;
    try {
      return await waitUntil(async () => {
        last = await geometry();
        return same(last) ? last : null;
      }, { ms, what });
    } catch (e) {
      throw new Error(`${e.message}; the window is at ${JSON.stringify(last)}`);
    }
  };
  // A press while the window still changes is ignored, as it should be: pressed again only
  // while nothing has moved since the first press.
  const pressFor = async (at, want, what) => {
    const from = JSON.stringify(await geometry());
    for (let attempt = 1; ; attempt += 1) {
      await click(desktop, ...at);
      try {
        return await frameBecomes(want, what, 2000);
      } catch (e) {
        if (JSON.stringify(await geometry()) !== from) return frameBecomes(want, what);
        if (attempt === 4) throw e;
      }
    }
  };
  const relayed = (mount) => station.requestLog().some((e) => e.path === `/live/${mount}`);
  const heard = async (mount) => {
    await waitUntil(() => relayed(mount), { ms: 15000, what: `the relay asking for ${mount}` });
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: `sound of ${mount}` });
  };
  const enterMini = async () => {
    const g = await geometry();
    const docked = { x: 2 * DISPLAY_W - STRIP.w - 8, y: 8, width: STRIP.w, height: STRIP.h };
    const strip = await pressFor(MINI_BUTTON(g), docked, 'the strip docked in the second display\'s top right corner');
    // Docked is not yet done: the strip's frame is pinned over the next paints, and a station
    // step meanwhile is ignored.
    await sleep(1000);
    return strip;
  };

  before(async () => {
    ({ station, desktop } = await startOnAir({ displays: [`${DISPLAY_W}x768`, `${DISPLAY_W}x768`] }));
    player = launchPlayer(desktop);
    id = await findWindow(desktop);
    await player.waitForLine(/\[ORVANE\] stream proxy/, 30000);
    await sleep(1500);
    await desktop.cmd('xdotool', ['windowmove', '--sync', id, String(START.x), String(START.y)]);
    const g = await geometry();
    assert.deepEqual([g.x, g.y], [START.x, START.y]);
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('the strip docks 8 px inside its display\'s top right corner; expanding gives back the old frame exactly', async () => {
    const full = await geometry();
    const strip = await enterMini();
    await pressFor(stripButton(strip, EXPAND), full, 'the full window back where it was');
  });

  test('the next station is the one heard, from the strip and from the system\'s next command in either mode', async () => {
    // The first station's player is open since mini mode; the play shortcut plays it.
    await desktop.cmd('xdotool', ['key', 'ctrl+shift+space']);
    await heard('orvn');
    await desktop.cmd('playerctl', ['-p', 'orvane', 'next']);
    await heard('luma');
    const strip = await enterMini();
    station.clearLog();
    await click(desktop, ...stripButton(strip, NEXT));
    await heard('fen');
    await desktop.cmd('playerctl', ['-p', 'orvane', 'next']);
    await heard('mesa');
    assert.equal(relayed('luma') || relayed('orvn'), false, 'an earlier station asked for again');
    await pressFor(stripButton(strip, EXPAND), { ...START, width: 390, height: 700 }, 'the full window back');
  });

  test('the volume drawer grows the window by its height below the strip and closes back', async () => {
    const strip = await enterMini();
    await pressFor(stripButton(strip, VOLUME), { ...strip, height: STRIP.h + DRAWER_H }, 'the window grown by the drawer');
    await pressFor(stripButton(strip, VOLUME), strip, 'the strip alone again');
    await pressFor(stripButton(strip, EXPAND), { ...START, width: 390, height: 700 }, 'the full window back');
  });

  // The frame request counts from the primary display's corner: with the second display primary,
  // a strip docked on the first one has a negative x there.
  test('with the second display primary, the strip docks on the first display the window is on', async () => {
    const left = { x: 100, y: 40 };
    await desktop.cmd('xrandr', ['--output', 'DUMMY1', '--primary']);
    try {
      await desktop.cmd('xdotool', ['windowmove', '--sync', id, String(left.x), String(left.y)]);
      await sleep(1500);
      const full = await geometry();
      assert.deepEqual([full.x, full.y], [left.x, left.y]);
      const docked = { x: DISPLAY_W - STRIP.w - 8, y: 8, width: STRIP.w, height: STRIP.h };
      const strip = await pressFor(MINI_BUTTON(full), docked, 'the strip docked in the first display\'s top right corner');
      await sleep(1000);
      await pressFor(stripButton(strip, EXPAND), full, 'the full window back on the first display');
    } finally {
      await desktop.cmd('xrandr', ['--output', 'DUMMY0', '--primary']);
    }
  });
});
