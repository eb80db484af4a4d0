// The player's document in the real window, driven with the pointer and read from the screen.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, pixel, click, readText, waitUntil, TITLEBAR,
} from './support/desktop.js';

const BANDS = 6;

describe('the station list and the player screen', { timeout: 120000 }, () => {
  let desktop;
  before(async () => {
    desktop = await startDesktop();
  });
  after(async () => desktop.close());

  test('a band opens its station, back returns, and a restart reopens the last station', async () => {
    let player = launchPlayer(desktop);
    let id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    const bandHeight = (g.height - TITLEBAR) / BANDS;
    // Sample each band near its top edge, clear of its text.
    const bandTop = (i) => [g.x + g.width / 2, g.y + TITLEBAR + Math.round(bandHeight * i) + 6];
    // The first paint, which a busy machine delays, then the entrance animation.
    const sampleBands = async () => {
      const seen = [];
      for (let i = 0; i < BANDS; i++) seen.push(await pixel(desktop, ...bandTop(i)));
      return seen;
    };
    await waitUntil(async () => !(await sampleBands()).includes('#0A0A0A'),
      { ms: 20000, every: 500, what: 'the bands painted' }).catch(() => {});
    await sleep(1500);
    const colours = await sampleBands();
    assert.equal(new Set(colours).size, BANDS, `six distinct bands: ${colours}`);
    const titlebar = await pixel(desktop, g.x + 4, g.y + 4);
    assert.equal(titlebar, '#0A0A0A');

    // LUMA, the second band: its player screen takes the band's colour over the whole window.
    await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + Math.round(bandHeight * 1.5));
    await sleep(1200);
    assert.equal(await pixel(desktop, ...bandTop(0)), colours[1]);
    assert.equal(await pixel(desktop, g.x + 6, g.y + g.height - 6), colours[1]);

    // Back: the chevron at the header's left.
    await click(desktop, g.x + 40, g.y + TITLEBAR + 28);
    await sleep(1200);
    assert.equal(await pixel(desktop, ...bandTop(0)), colours[0]);

    // Quit through the close policy, start again: LUMA's screen is open at once.
    await desktop.cmd('wmctrl', ['-i', '-c', id]);
    await sleep(600);
    await desktop.cmd('xdotool', ['key', 'Return']);
    assert.equal((await player.exited).code, 0);
    player = launchPlayer(desktop);
    id = await findWindow(desktop);
    await sleep(2000);
    assert.equal(await pixel(desktop, g.x + 6, g.y + g.height - 6), colours[1]);
    await player.stop();
  });
});

describe('the interface language', { timeout: 120000 }, () => {
  // A first run follows the user's language settings; the quit dialog shows which one won.
  for (const [languages, english] of [['en_GB', true], ['de:ru', false], ['en_US:ru_RU', false]]) {
    test(`follows the user's languages ${languages}`, async () => {
      const desktop = await startDesktop();
      try {
        const player = launchPlayer(desktop, { extraEnv: { LANGUAGE: languages, LANG: 'C.UTF-8' } });
        const id = await findWindow(desktop);
        const g = await windowGeometry(desktop, id);
        await sleep(1500);
        await desktop.cmd('wmctrl', ['-i', '-c', id]);
        const text = await waitUntil(async () => {
          const t = await readText(desktop, { x: g.x + 20, y: g.y + 220, w: g.width - 40, h: 260 });
          return /ORVANE/.test(t) && t;
        }, { what: 'the quit dialog' });
        assert.equal(/Quit ORVANE\?/.test(text), english, text);
        assert.equal(/Playback will stop/.test(text), english, text);
        await desktop.cmd('xdotool', ['key', 'Return']);
        assert.equal((await player.exited).code, 0);
      } finally {
        await desktop.close();
      }
    });
  }
});
