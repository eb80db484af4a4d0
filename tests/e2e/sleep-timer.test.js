// The sleep timer in the real program, heard at the sound server's sink. The test build
// orvane-demo-brief-sleep counts a second for each minute and fades over 8 s instead of 30, so
// the shortest choice, 15, ends 15 s after the click; nothing else differs from the demo program.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, settledPlayButton, screenshot, readText,
  playedLoudness, waitUntil,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const BINARY = 'tests/e2e/orvane-demo-brief-sleep';
const TITLEBAR = 34;
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
const MINUTE_S = 1; // as the test build counts
const FADE_S = 8;
const AUDIBLE = 0.02;
const SILENT = 0.001;

describe('the sleep timer', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let g;

  // The moon sits right of the play button: half the button (48px), 26px and half the tool.
  const pressMoon = async () => {
    const [x, y] = await settledPlayButton(desktop, g);
    await click(desktop, x + 48 + 26 + 15, y);
  };
  const pressPlay = async () => click(desktop, ...(await settledPlayButton(desktop, g)));
  const status = async () => (await desktop.cmd('playerctl', ['-p', 'orvane', 'status'])).stdout.trim();
  function keepShot(file, name) {
    if (process.env.ORVANE_E2E_SHOTS) {
      mkdirSync(process.env.ORVANE_E2E_SHOTS, { recursive: true });
      copyFileSync(file, path.join(process.env.ORVANE_E2E_SHOTS, `${name}.png`));
    }
  }

  // Records the sink for `seconds` and answers the RMS of each window [from, to) (seconds into
  // the recording), 0..1 of full scale.
  async function recordWindows(seconds, windows) {
    const file = path.join(desktop.dir, `sleep-${Date.now()}.wav`);
    const rec = spawn('parec', ['-d', 'null.monitor', '--format=s16le', '--rate=44100', '--channels=2',
      '--file-format=wav', file], { env: desktop.env, stdio: 'ignore' });
    const started = Date.now();
    await sleep(seconds * 1000);
    rec.kill('SIGINT');
    await new Promise((resolve) => rec.on('exit', resolve));
    const levels = [];
    for (const [from, to] of windows) {
      const { stderr } = await desktop.cmd('sox', [file, '-n', 'trim', String(from), String(to - from), 'stat']);
      const m = /RMS\s+amplitude:\s+([0-9.]+)/.exec(stderr);
      levels.push(m ? Number(m[1]) : 0);
    }
    rmSync(file, { force: true });
    return { started, levels };
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop, { binary: BINARY, extraEnv: ENGLISH });
    g = await windowGeometry(desktop, await findWindow(desktop));
    await player.waitForLine(/\[ORVANE\] stream proxy http/, 30000);
    await sleep(1500);
    await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + 40); // ORVN, the first band
    await sleep(800);
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('15 "minutes" later the sound fades out over the fade time, then the player stops; the next Play is as loud as before', async (t) => {
    await pressPlay();
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
    const before = await playedLoudness(desktop, 2);

    await pressMoon();
    const clicked = Date.now();
    const shot = await screenshot(desktop, path.join(desktop.dir, `sleep-set-${Date.now()}.png`));
    keepShot(shot, 'sleep-timer-set');
    assert.match(await readText(desktop, { x: g.x + 20, y: g.y + g.height - 150, w: g.width - 40, h: 70 }, shot),
      /SLEEP TIMER: 15 MIN/);

    // From the click: full sound until 15 s, falling through the fade, silence after it.
    const end = 15 * MINUTE_S;
    const windows = [[end - 5, end - 1], [end + 1, end + 2], [end + 3.5, end + 4.5], [end + 6, end + 7], [end + FADE_S + 1.5, end + FADE_S + 4]];
    const lead = (Date.now() - clicked) / 1000;
    const { levels } = await recordWindows(end + FADE_S + 4.5 - lead, windows.map(([a, b]) => [a - lead, b - lead]));
    const [full, early, middle, late, after] = levels;
    const shown = levels.map((l) => l.toFixed(4)).join(' ');
    assert.ok(full > before * 0.6, `full sound before the end: ${shown}, ${before.toFixed(4)} at first`);
    assert.ok(early < full && middle < early && late < middle, `falls through the fade: ${shown}`);
    assert.ok(late > SILENT, `still sounding late in the fade: ${shown}`);
    assert.ok(after < SILENT, `silence after it: ${shown}`);
    await player.waitForLine(/\[ORVANE\] sleep timer: stopped/, 5000);
    t.diagnostic(`RMS before, full, early, middle, late and after the fade: ${before.toFixed(4)} ${shown}`);
    assert.notEqual(await status(), 'Playing');

    await pressPlay();
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound again' });
    const again = await playedLoudness(desktop, 2);
    assert.ok(again > before * 0.6 && again < before * 1.6, `as loud as before: ${again} against ${before}`);
  });

  test('Stop during the fade stops at once as usual, and the next Play is at full volume', async () => {
    // Found before the clock starts: finding it takes seconds on a loaded machine.
    const [x, y] = await settledPlayButton(desktop, g);
    const fading = () => player.lines.filter((l) => l.includes('[ORVANE] sleep timer: fading out')).length;
    const fades = fading();
    await click(desktop, x + 48 + 26 + 15, y); // the moon
    await sleep((15 * MINUTE_S + 2) * 1000);
    assert.equal(fading(), fades + 1, 'the fade has begun');
    await click(desktop, x, y); // Stop
    await sleep(600);
    const afterStop = await playedLoudness(desktop, 1);
    assert.ok(afterStop < SILENT, `silent after Stop: ${afterStop}`);
    assert.notEqual(await status(), 'Playing');

    await click(desktop, x, y);
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound again' });
    const level = await playedLoudness(desktop, 2);
    await sleep((FADE_S + 2) * 1000);
    const later = await playedLoudness(desktop, 2);
    assert.ok(later > level * 0.6, `not faded or stopped afterwards: ${later} after ${level}`);
    assert.equal(await status(), 'Playing');
  });

  test('a volume key during the fade turns the timer off: the sound comes back and plays on', async () => {
    const [x, y] = await settledPlayButton(desktop, g);
    const before = await playedLoudness(desktop, 2);
    const fading = () => player.lines.filter((l) => l.includes('[ORVANE] sleep timer: fading out')).length;
    const fades = fading();
    await click(desktop, x + 48 + 26 + 15, y); // the moon
    await sleep((15 * MINUTE_S + 3) * 1000);
    assert.equal(fading(), fades + 1, 'the fade has begun');
    const faded = await playedLoudness(desktop, 1);
    await desktop.cmd('xdotool', ['key', 'XF86AudioLowerVolume']);
    await player.waitForLine(/\[ORVANE\] sleep timer: off/, 5000);
    await sleep((FADE_S + 2) * 1000);
    assert.equal(await status(), 'Playing');
    const after = await playedLoudness(desktop, 2);
    assert.ok(after > faded && after > before * 0.5, `back and playing on: ${after}, ${faded} in the fade, ${before} before`);
  });
});
