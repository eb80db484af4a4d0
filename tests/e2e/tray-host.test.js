// Closing to the tray where nothing shows the tray icon: the program follows whether a tray host
// is registered with the desktop's status-icon watcher, and without one it minimises the window
// instead of hiding it, so the window can always be reached. The watcher here is the tests' own
// (support/status_notifier_watcher.py), on the private desktop's session bus.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, screenWords, findPhrase, click, waitUntil,
  TITLEBAR, trayMenu, trayItem,
} from './support/desktop.js';
import { startTrayWatcher } from './support/tray-watcher.js';

const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };

describe('closing to the tray with and without a tray host', { timeout: 300000 }, () => {
  let desktop;
  let player;
  let watcher;
  let id;
  let g;

  // The window manager's view of the window: Normal, Iconic (minimised) or Withdrawn (hidden).
  async function wmState() {
    const { stdout } = await desktop.cmd('xprop', ['-id', id, 'WM_STATE']).catch(() => ({ stdout: '' }));
    return /window state: (\w+)/.exec(stdout)?.[1] ?? 'Withdrawn';
  }
  const mapped = async () => {
    const { stdout } = await desktop.cmd('xwininfo', ['-id', id]);
    return /Map State: IsViewable/.test(stdout);
  };
  const shown = async () => (await wmState()) === 'Normal' && (await mapped());
  const minimised = async () => (await wmState()) === 'Iconic';
  const hidden = async () => !(await mapped()) && (await wmState()) !== 'Iconic';
  const hostSeen = () => player.lines.filter((l) => l === '[ORVANE] tray host: present').length;
  const noHostSeen = () => player.lines.filter((l) => l === '[ORVANE] tray host: none').length;
  const closeWindow = () => desktop.cmd('wmctrl', ['-i', '-c', id]);
  async function bringBack() {
    await trayItem(desktop, 'Показать');
    await waitUntil(shown, { what: 'the window shown again' });
    // Bringing back repeats itself until 500 ms on; a hide before then would be undone.
    await sleep(700);
  }

  // The settings screen's words below the title bar, scrolled until the close-to-tray row shows.
  async function closeToTrayRow() {
    await desktop.cmd('xdotool', ['windowactivate', '--sync', id]);
    await desktop.cmd('xdotool', ['key', 'ctrl+comma']);
    const box = { x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR };
    await desktop.cmd('xdotool', ['mousemove', '--sync', String(g.x + g.width / 2), String(g.y + 400)]);
    for (let step = 0; step < 8; step++) {
      const words = await screenWords(desktop, box);
      const at = findPhrase(words, 'Close to tray');
      if (at && at.y > g.y + TITLEBAR + 60 && at.y < g.y + g.height - 100) return { at, words };
      await desktop.cmd('xdotool', ['click', '--repeat', '4', '--delay', '30', '5']);
      await sleep(400);
    }
    throw new Error('no close-to-tray row on the settings screen');
  }
  // The hint is too faint for OCR; it shows as a taller row: the next row's label moves down.
  const hintBelow = (words, at) => {
    const next = findPhrase(words, 'Ask before quitting');
    assert.ok(next, `no row below the close-to-tray row: ${words.map((w) => w.text).join(' ')}`);
    return next.y - at.y > 60;
  };

  before(async () => {
    desktop = await startDesktop();
    player = launchPlayer(desktop, { extraEnv: ENGLISH });
    id = await findWindow(desktop);
    g = await windowGeometry(desktop, id);
    await player.waitForLine(/\[ORVANE\] stream proxy http/);
    await waitUntil(async () => {
      try {
        return (await trayMenu(desktop)).some((item) => item.label === 'Настройки…');
      } catch (_) {
        return false;
      }
    }, { what: 'the tray menu on the bus' });
    await sleep(800);
    // With no watcher on the bus the row explains itself; the switch goes on.
    const { at, words } = await closeToTrayRow();
    assert.ok(hintBelow(words, at), `the row's hint is missing: ${words.map((w) => w.text).join(' ')}`);
    await click(desktop, at.x, at.y);
    await sleep(300);
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(500);
  });
  after(async () => {
    await watcher?.stop();
    await player?.stop();
    await desktop?.close();
  });

  test('without a tray host, closing and the tray\'s hide minimise, and a second launch shows a hidden window', async () => {
    await closeWindow();
    await waitUntil(minimised, { what: 'the window minimised by the close' });
    assert.equal(player.child.exitCode, null);
    await bringBack();

    await trayItem(desktop, 'Скрыть');
    await waitUntil(minimised, { what: 'the window minimised by the tray' });
    await bringBack();

    // Hidden by other means (a tray host that went away): the next launch brings it back.
    await desktop.cmd('xdotool', ['windowunmap', '--sync', id]);
    assert.equal(await hidden(), true);
    const second = launchPlayer(desktop);
    assert.equal((await second.exited).code, 0);
    await waitUntil(shown, { what: 'the window shown by the second launch' });
  });

  test('a watcher with a tray host that appears while the program runs makes closing hide again', async () => {
    watcher = await startTrayWatcher(desktop, { host: true });
    // The tray icon registers with the watcher that appeared: it is on show now.
    await watcher.waitForLine(/^item /);
    await waitUntil(() => hostSeen() === 1, { what: 'the program seeing the tray host' });
    const { at, words } = await closeToTrayRow();
    assert.equal(hintBelow(words, at), false, 'the hint stays with a tray host');
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(500);

    await closeWindow();
    await waitUntil(hidden, { what: 'the window hidden by the close' });
    await bringBack();
    await trayItem(desktop, 'Скрыть');
    await waitUntil(hidden, { what: 'the window hidden by the tray' });
    // With a tray host a second launch leaves a hidden window hidden.
    const second = launchPlayer(desktop);
    assert.equal((await second.exited).code, 0);
    await sleep(800);
    assert.equal(await hidden(), true);
    await bringBack();

    // The host goes away while the watcher stays: minimising again, without a restart.
    watcher.setHost(false);
    await waitUntil(() => noHostSeen() === 1, { what: 'the program seeing the host gone' });
    await closeWindow();
    await waitUntil(minimised, { what: 'the window minimised once the host went away' });
    await bringBack();
    // And back once it registers again.
    watcher.setHost(true);
    await waitUntil(() => hostSeen() === 2, { what: 'the program seeing the host again' });
    await closeWindow();
    await waitUntil(hidden, { what: 'the window hidden once the host came back' });
    await bringBack();

    // Hidden to the tray when the host goes away: the window moves to the taskbar, minimised.
    await trayItem(desktop, 'Скрыть');
    await waitUntil(hidden, { what: 'the window hidden by the tray' });
    watcher.setHost(false);
    await waitUntil(() => noHostSeen() === 2, { what: 'the program seeing the host gone again' });
    await waitUntil(minimised, { what: 'the hidden window minimised once the host went away' });
    await bringBack();
  });
});
