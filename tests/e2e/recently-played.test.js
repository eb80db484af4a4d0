// Recently played in the real window against the demo station: the tracks heard on a channel
// are listed on the sheet over the player (read by OCR), a row's copy button puts the track on
// the X clipboard (read back with xclip), and the list is still there after a restart.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, readText, readTrackLine, screenshot, screenWords,
  findPhrase, settledPlayButton, waitUntil,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const TITLEBAR = 34;
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
// ORVN's tracks 1, 2 and 4 (3 is in Cyrillic, which the reader is not set up for).
const HEARD = [
  [1, 'Kora Vale - Slow Lanterns'],
  [2, 'Mid Atlas - Concrete Honey'],
  [4, 'Dusk Method - Paper Planes & Smoke'],
];
// Without sound the now-playing poll comes every 12 s.
const POLL_MS = 12000;

describe('recently played', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let g;

  // The clock sits left of the play button: half the button (48px), 26px and half the tool.
  const pressClock = async () => {
    const [x, y] = await settledPlayButton(desktop, g);
    await click(desktop, x - 48 - 26 - 15, y);
  };
  const sheetBox = () => ({ x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR });
  const toastBox = () => ({ x: g.x + 20, y: g.y + g.height - 150, w: g.width - 40, h: 70 });
  const clipboard = async () => {
    try {
      return (await desktop.cmd('xclip', ['-o', '-selection', 'clipboard'])).stdout;
    } catch (_) {
      return '';
    }
  };
  function keepShot(file, name) {
    if (process.env.ORVANE_E2E_SHOTS) {
      mkdirSync(process.env.ORVANE_E2E_SHOTS, { recursive: true });
      copyFileSync(file, path.join(process.env.ORVANE_E2E_SHOTS, `${name}.png`));
    }
  }

  async function launch() {
    player = launchPlayer(desktop, { extraEnv: ENGLISH });
    g = await windowGeometry(desktop, await findWindow(desktop));
    await player.waitForLine(/\[ORVANE\] stream proxy http/, 30000);
    await sleep(1500);
  }

  // The rows read on the sheet, top to bottom: { time, text, at } for each track of HEARD shown.
  async function sheetRows(shot) {
    const words = await screenWords(desktop, sheetBox(), shot);
    const rows = [];
    for (const [, title] of HEARD) {
      const at = findPhrase(words, title.split(' - ')[0]);
      if (!at) continue;
      const time = words.find((w) => /^\d\d:\d\d$/.test(w.text) && Math.abs(w.y + w.h / 2 - at.y) < 12);
      rows.push({ text: title, y: at.y, time: time ? time.text : null });
    }
    return rows.sort((a, b) => a.y - b.y);
  }

  async function openSheet(name) {
    await pressClock();
    await sleep(800);
    const shot = await screenshot(desktop, path.join(desktop.dir, `${name}-${Date.now()}.png`));
    keepShot(shot, name);
    assert.match(await readText(desktop, { x: g.x + 40, y: g.y + TITLEBAR + 8, w: 220, h: 36 }, shot), /Recently played/);
    return shot;
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    await launch();
    await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + 40); // ORVN, the first band
    for (const [k, title] of HEARD) {
      station.setTrack(1, k);
      await waitUntil(async () => (await readTrackLine(desktop, g)).includes(title),
        { ms: POLL_MS + 15000, what: `track ${k} on the player` });
    }
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('the clock opens the list of what the channel played, newest first, each with its time', async () => {
    const shot = await openSheet('recently-played');
    const rows = await sheetRows(shot);
    assert.deepEqual(rows.map((r) => r.text), HEARD.map(([, t]) => t).reverse());
    for (const r of rows) assert.match(r.time || '', /^([01]\d|2[0-3]):[0-5]\d$/, `the time of ${r.text}`);
    const now = new Date();
    const hhmm = `${String(now.getHours()).padStart(2, '0')}:${String(now.getMinutes()).padStart(2, '0')}`;
    assert.ok(rows.every((r) => r.time <= hhmm || hhmm < '00:05'), JSON.stringify(rows));
  });

  test('a row\u2019s copy button puts "Artist - Title" on the clipboard with its toast', async () => {
    const rows = await sheetRows();
    const mid = rows.find((r) => r.text.startsWith('Mid Atlas'));
    assert.ok(mid, JSON.stringify(rows));
    // The copy button sits at the row's right end, 10px in.
    await click(desktop, g.x + g.width - 10 - 15, Math.round(mid.y));
    const shots = [];
    for (let i = 0; i < 4; i++) shots.push(await screenshot(desktop, path.join(desktop.dir, `copy-${Date.now()}.png`)));
    await waitUntil(async () => (await clipboard()) === 'Mid Atlas - Concrete Honey', { ms: 10000, what: 'the clipboard' });
    const read = [];
    for (const shot of shots) read.push(await readText(desktop, toastBox(), shot));
    assert.ok(read.some((t) => /TRACK COPIED/.test(t)), JSON.stringify(read));
  });

  test('after a restart the list is still there', async () => {
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(600);
    await player.stop();
    await launch();
    // The last station opens again by itself (resumeStation is on by default).
    await waitUntil(async () => (await readTrackLine(desktop, g)).includes('Dusk Method'),
      { ms: 20000, what: 'the player reopened' });
    const shot = await openSheet('recently-played-after-restart');
    assert.deepEqual((await sheetRows(shot)).map((r) => r.text), HEARD.map(([, t]) => t).reverse());
  });
});
