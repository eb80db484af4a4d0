// Track-change notifications in the real program: the settings' switch turned on as a user does,
// the station's track changed at the demo station, and what the desktop's notification service
// shows read from a real one, dunst, on the private desktop's display and session bus
// (`dunstctl count displayed`; after `dunstctl close-all`, `dunstctl history`). Then a desktop
// without any notification service: nothing shows, one line is logged, the player plays on.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, openFirstStation, click, waitUntil, screenshot,
  screenWords, findPhrase, openSettingsScreen, playedLoudness, trayItem, visibleWindows,
} from './support/desktop.js';
import { startTrayWatcher } from './support/tray-watcher.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const TITLEBAR = 34;
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
const GAP_MS = 5000;
// The title bar's mini button: third from the right of 30 px buttons 2 px apart, 4 px in.
const MINI_BUTTON = (g) => [g.x + g.width - 4 - 2 * 32 - 15, g.y + 17];
// Notifications stay until closed, so what is displayed can be counted at leisure.
const DUNSTRC = `[global]
    idle_threshold = 0
[urgency_low]
    timeout = 0
[urgency_normal]
    timeout = 0
[urgency_critical]
    timeout = 0
`;

// ORVN's four tracks as the station names them: "Artist - Title".
const titleOf = (line) => line.split(' - ').slice(1).join(' - ');

// The player as a user starts it: ORVN opened from the list, the switch turned on in the
// settings, playback started from the desktop's media controls.
async function startPlayer(desktop) {
  const player = launchPlayer(desktop, { extraEnv: ENGLISH });
  const id = await findWindow(desktop);
  const g = await windowGeometry(desktop, id);
  await openFirstStation(desktop, g);
  await sleep(1200);
  await openSettingsScreen(desktop, g);
  const box = { x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR };
  const at = await waitUntil(async () => findPhrase(await screenWords(desktop, box), 'Notify on track change'),
    { ms: 10000, what: 'the switch on the settings screen' });
  await click(desktop, at.x, at.y);
  await sleep(300);
  await desktop.cmd('xdotool', ['windowactivate', '--sync', id]);
  await desktop.cmd('xdotool', ['key', 'Escape']);
  await sleep(600);
  await desktop.cmd('playerctl', ['--player=orvane', 'play']);
  await waitUntil(async () => (await playerctl(desktop, 'status')) === 'Playing', { what: 'playback' });
  return { player, id, g };
}

async function playerctl(desktop, ...args) {
  try {
    return (await desktop.cmd('playerctl', ['--player=orvane', ...args])).stdout.trim();
  } catch {
    return '';
  }
}

// The track the desktop's media controls show: the player has taken the station's change.
const titleShown = (desktop, title) =>
  waitUntil(async () => (await playerctl(desktop, 'metadata', 'title')) === title,
    { ms: 20000, what: `the track ${title}` });

describe('track-change notifications with a notification service', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let dunst;
  let player;
  let id;
  let g;
  let titles;

  const displayed = async () => Number((await desktop.cmd('dunstctl', ['count', 'displayed'])).stdout.trim());
  // The closed notifications, newest first: summary (the title), body and picture.
  async function history() {
    const { stdout } = await desktop.cmd('dunstctl', ['history']);
    return (JSON.parse(stdout).data[0] || []).map((n) => ({
      app: n.appname.data, summary: n.summary.data, body: n.body.data, icon: n.icon_path.data,
    }));
  }
  const closeAll = () => desktop.cmd('dunstctl', ['close-all']);
  const wmState = async () => {
    const { stdout } = await desktop.cmd('xprop', ['-id', id, 'WM_STATE']).catch(() => ({ stdout: '' }));
    return /window state: (\w+)/.exec(stdout)?.[1] ?? 'Withdrawn';
  };
  // Steps ORVN to track k once the gap since the last notification is surely over.
  let lastChange = 0;
  async function change(k) {
    const wait = lastChange + GAP_MS + 500 - Date.now();
    if (wait > 0) await sleep(wait);
    station.setTrack(1, k);
    lastChange = Date.now();
    await titleShown(desktop, titles[k]);
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    titles = [null, 1, 2, 3, 4].map((k) => {
      if (k === null) return null;
      station.setTrack(1, k);
      return titleOf(station.state()['1'].title);
    });
    station.setTrack(1, 1);
    const rc = path.join(desktop.dir, 'dunstrc');
    writeFileSync(rc, DUNSTRC);
    dunst = spawn('dunst', ['-config', rc], { env: desktop.env, stdio: 'ignore' });
    await waitUntil(async () => (await displayed()) === 0, { what: 'dunst on the bus' });
    ({ player, id, g } = await startPlayer(desktop));
    await titleShown(desktop, titles[1]);
  });
  after(async () => {
    await player?.stop();
    dunst?.kill('SIGTERM');
    await stopOnAir({ desktop, station });
  });

  test('none while the window is shown', async () => {
    await change(2);
    await sleep(1500);
    assert.equal(await displayed(), 0);
    assert.deepEqual(await history(), []);
  });

  test('minimised: one per new track, each replacing the last, with its title, artist, channel and cover', async () => {
    await desktop.cmd('xdotool', ['windowminimize', id]);
    await waitUntil(async () => (await wmState()) === 'Iconic', { what: 'the window minimised' });

    await change(3);
    await waitUntil(async () => (await displayed()) === 1, { what: 'the first notification' });
    await screenshot(desktop, path.join(desktop.dir, 'notification.png'));
    if (process.env.ORVANE_E2E_SHOTS) await screenshot(desktop, path.join(process.env.ORVANE_E2E_SHOTS, 'notification.png'));
    await change(4);
    await sleep(1500);
    assert.equal(await displayed(), 1, 'replaced, not stacked');
    await closeAll();
    const shown = await history();
    assert.equal(shown[0].summary, titles[4]);
    assert.equal(shown[0].app, 'ORVANE');
    assert.equal(shown[0].body, 'Dusk Method\nORVN');
    assert.match(shown[0].icon, new RegExp(`^${desktop.dirs.tmp}/orvane-os-cover-`));
    assert.ok(shown.every((n) => n.summary !== titles[2]), 'the track shown in the window is no news');
    assert.ok(shown.filter((n) => n.summary === titles[4]).length === 1);
  });

  test('none while stopped; the track on air is news once playback starts again', async () => {
    await desktop.cmd('playerctl', ['--player=orvane', 'play-pause']);
    await waitUntil(async () => (await playerctl(desktop, 'status')) === 'Paused', { what: 'stopped' });
    await closeAll();
    const before = (await history()).length;
    await change(1);
    await sleep(2000);
    assert.equal(await displayed(), 0);
    assert.equal((await history()).length, before);

    await desktop.cmd('playerctl', ['--player=orvane', 'play-pause']);
    await waitUntil(async () => (await displayed()) === 1, { what: 'the notification on play' });
    await closeAll();
    assert.equal((await history())[0].summary, titles[1]);
  });

  test('in mini mode the window shows but a new track is notified', async () => {
    await desktop.cmd('wmctrl', ['-i', '-a', id]);
    await waitUntil(async () => (await wmState()) === 'Normal', { what: 'the window back' });
    await sleep(800);
    g = await windowGeometry(desktop, id);
    await click(desktop, ...MINI_BUTTON(g));
    await waitUntil(async () => (await windowGeometry(desktop, id)).height < 100, { what: 'the mini strip' });
    await change(3);
    await waitUntil(async () => (await displayed()) === 1, { what: 'the notification in mini mode' });
    await closeAll();
    assert.equal((await history())[0].summary, titles[3]);
  });

  test('a click on the notification brings the window back as the tray\'s show does, mini strip and all', async () => {
    const visible = async () => (await visibleWindows(desktop)).includes(id);
    const watcher = await startTrayWatcher(desktop, { host: true });
    try {
      await player.waitForLine(/\[ORVANE\] tray host: present/);
      await trayItem(desktop, 'Скрыть');
      await waitUntil(async () => !(await visible()), { what: 'the window hidden to the tray' });
      await change(4);
      await waitUntil(async () => (await displayed()) === 1, { what: 'the notification' });
      await desktop.cmd('dunstctl', ['action', '0']);
      await waitUntil(visible, { what: 'the window shown by the click' });
      assert.ok((await windowGeometry(desktop, id)).height < 100, 'still the mini strip');
      await closeAll();

      // Minimised: the click brings it back too.
      await desktop.cmd('xdotool', ['windowminimize', id]);
      await waitUntil(async () => (await wmState()) === 'Iconic', { what: 'the window minimised' });
      await change(1);
      await waitUntil(async () => (await displayed()) === 1, { what: 'the next notification' });
      await desktop.cmd('dunstctl', ['action', '0']);
      await waitUntil(async () => (await wmState()) === 'Normal', { what: 'the window back from the taskbar' });
      assert.ok(await visible());
    } finally {
      await watcher.stop();
    }
  });
});

describe('track-change notifications without a notification service', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let id;

  before(async () => {
    ({ station, desktop } = await startOnAir({ busActivation: false }));
    ({ player, id } = await startPlayer(desktop));
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('nothing shows, one line is logged, and the player plays on', async () => {
    await desktop.cmd('xdotool', ['windowminimize', id]);
    await sleep(1000);
    for (const k of [2, 3]) {
      station.setTrack(1, k);
      await titleShown(desktop, titleOf(station.state()['1'].title));
      await sleep(GAP_MS + 500);
    }
    const lines = player.lines.filter((l) => l.startsWith('[ORVANE] no desktop notifications'));
    assert.equal(lines.length, 1, player.lines.join('\n'));
    assert.equal(await playerctl(desktop, 'status'), 'Playing');
    assert.ok((await playedLoudness(desktop, 2)) > 0.02, 'still audible');
    assert.equal(player.child.exitCode, null);
  });
});
