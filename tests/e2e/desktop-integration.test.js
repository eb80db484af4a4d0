// The program as the desktop around it sees it: its media controls on the session bus, read by
// real clients, and its tray menu driven the way a tray host drives it.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  startDesktop, launchPlayer, findWindow, waitUntil, MEDIA_PLAYER_NAME, busCall, busOwner, trayMenu, trayItem,
  visibleWindows,
} from './support/desktop.js';
import { startTrayWatcher } from './support/tray-watcher.js';


describe('the program and the desktop', { timeout: 180000 }, () => {
  let desktop;
  let player;
  let windowId;

  const mprisProperty = (iface, name) => busCall(desktop, MEDIA_PLAYER_NAME, '/org/mpris/MediaPlayer2',
    'org.freedesktop.DBus.Properties.Get', iface, name);
  const menu = () => trayMenu(desktop);
  const clickItem = (label) => trayItem(desktop, label);
  const visible = async () => (await visibleWindows(desktop)).length > 0;

  before(async () => {
    desktop = await startDesktop();
    player = launchPlayer(desktop);
    windowId = await findWindow(desktop);
    await waitUntil(() => busOwner(desktop, MEDIA_PLAYER_NAME), { what: 'the media controls on the bus' });
  });
  after(async () => {
    await player?.stop();
    await desktop?.close();
  });

  test('the media controls name the program and its desktop entry and can be paused', async () => {
    assert.match(await mprisProperty('org.mpris.MediaPlayer2', 'Identity'), /'ORVANE'/);
    assert.match(await mprisProperty('org.mpris.MediaPlayer2', 'DesktopEntry'), /'ru\.orvane\.desktop'/);
    assert.match(await mprisProperty('org.mpris.MediaPlayer2.Player', 'CanPause'), /true/);
    const { stdout } = await desktop.cmd('playerctl', ['-p', 'orvane', 'status']);
    assert.match(stdout, /Paused|Playing/);
  });

  test('the tray menu lists its items in order and switches launch at login both ways', async () => {
    assert.deepEqual((await menu()).map((i) => i.label), [
      'Показать', 'Скрыть', 'Играть / Стоп', 'Настройки…', 'Проверить обновления…',
      'Запускать при входе', 'Выйти из ORVANE',
    ]);
    const entry = path.join(desktop.dirs.config, 'autostart', 'ORVANE.desktop');
    assert.equal(existsSync(entry), false);
    await clickItem('Запускать при входе');
    await waitUntil(() => existsSync(entry), { what: 'the autostart entry' });
    assert.match(readFileSync(entry, 'utf8'), /^Exec=.*orvane-demo/m);
    await waitUntil(async () => (await menu()).find((i) => i.label === 'Запускать при входе').toggle === '1',
      { what: 'the check mark on' });
    await clickItem('Запускать при входе');
    await waitUntil(() => !existsSync(entry), { what: 'the autostart entry removed' });
  });

  test('with an autostart folder that cannot be made, the launch-at-login mark stays off and nothing is written', async () => {
    // A plain file where the folder belongs stops every writer, root too.
    const folder = path.join(desktop.dirs.config, 'autostart');
    rmSync(folder, { recursive: true, force: true });
    writeFileSync(folder, 'not a folder\n');
    try {
      const mark = async () => (await menu()).find((i) => i.label === 'Запускать при входе').toggle;
      assert.equal(await mark(), '0');
      await clickItem('Запускать при входе');
      // The menu flips a check item by itself when it is clicked; the program must put it back.
      await sleep(1000);
      assert.equal(await mark(), '0');
      assert.equal(readFileSync(folder, 'utf8'), 'not a folder\n');
      assert.equal(player.child.exitCode, null);
    } finally {
      rmSync(folder, { force: true });
    }
  });

  test('with a tray host, the tray hides the window and shows it again', async () => {
    const watcher = await startTrayWatcher(desktop, { host: true });
    try {
      await player.waitForLine(/\[ORVANE\] tray host: present/);
      await clickItem('Скрыть');
      await waitUntil(async () => !(await visible()), { what: 'the window hidden' });
      const { stdout } = await desktop.cmd('xprop', ['-id', windowId, 'WM_STATE'])
        .catch(() => ({ stdout: '' }));
      assert.doesNotMatch(stdout, /Iconic/, 'hidden, not minimised');
      await clickItem('Показать');
      await waitUntil(visible, { what: 'the window shown' });
    } finally {
      await watcher.stop();
    }
  });
});
