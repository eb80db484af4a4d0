// The real program under a private headless desktop: one copy per user, its window, its close
// requests and its exit.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, windowName, waitUntil, endpoints, visibleWindows,
} from './support/desktop.js';
import { startTrayWatcher } from './support/tray-watcher.js';

const LOCK = 'ru.orvane.desktop.singleton.lock';
const { relayPorts: RELAY_PORTS } = endpoints();

describe('the program on a desktop', { timeout: 180000 }, () => {
  let desktop;
  let players = [];
  const launch = (opts) => {
    const p = launchPlayer(desktop, opts);
    players.push(p);
    return p;
  };
  const lockText = () => readFileSync(path.join(desktop.dirs.tmp, LOCK), 'utf8');

  before(async () => {
    desktop = await startDesktop();
  });
  afterEach(async () => {
    await Promise.all(players.map((p) => p.stop()));
    players = [];
  });
  after(async () => {
    await desktop.close();
  });

  test('opens one frameless 390 × 700 window titled with the version and holds the lock', async () => {
    const first = launch();
    const id = await findWindow(desktop);
    assert.equal(await windowName(desktop, id), 'ORVANE v.1.4.10');
    const g = await windowGeometry(desktop, id);
    assert.deepEqual([g.width, g.height], [390, 700]);
    // No frame from the window manager: the client sits at the frame's origin.
    const { stdout: hints } = await desktop.cmd('xprop', ['-id', id, '_MOTIF_WM_HINTS']);
    assert.match(hints, /_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = 0x2, 0x0, 0x0/);
    assert.equal(lockText(), `${first.child.pid}\n`);
    // The document asked the host for the relay over the bridge and got its address.
    await first.waitForLine(/\[ORVANE\] stream proxy http:\/\/127\.0\.0\.1:\d+/);
  });

  test('the window carries the document\'s icon at 32 × 32: a dark square with the lime triangle', async () => {
    launch();
    const id = await findWindow(desktop);
    const { stdout } = await desktop.cmd('xprop', ['-id', id, '-notype', '32c', '_NET_WM_ICON']);
    const values = stdout.slice(stdout.indexOf('=') + 1).split(',').map(Number);
    const [width, height] = values;
    assert.deepEqual([width, height], [32, 32]);
    const argb = (x, y) => values[2 + y * width + x].toString(16).toUpperCase();
    for (const [x, y] of [[0, 0], [31, 0], [0, 31], [31, 31], [16, 4]]) assert.equal(argb(x, y), 'FF0A0A0A', `${x},${y}`);
    for (const [x, y] of [[15, 15], [14, 13], [18, 16]]) assert.equal(argb(x, y), 'FFC6F000', `${x},${y}`);
  });

  test('a second launch ends with 0 within seconds; the first runs on and keeps the lock', async () => {
    const first = launch();
    const id = await findWindow(desktop);
    const second = launch();
    const t0 = Date.now();
    const { code } = await second.exited;
    assert.equal(code, 0);
    assert.ok(Date.now() - t0 < 10000, 'the second copy lingered');
    assert.equal(second.lines.join('\n'), '', 'the second copy logged something');
    assert.equal(first.child.exitCode, null);
    assert.equal(lockText(), `${first.child.pid}\n`);
    assert.deepEqual(await visibleWindows(desktop), [id]);
  });

  test('with a tray host, a second launch leaves a hidden window hidden', async () => {
    const watcher = await startTrayWatcher(desktop, { host: true });
    try {
      const first = launch();
      const id = await findWindow(desktop);
      await first.waitForLine(/\[ORVANE\] tray host: present/);
      await desktop.cmd('xdotool', ['windowunmap', '--sync', id]);
      const { code } = await launch().exited;
      assert.equal(code, 0);
      await sleep(800);
      assert.deepEqual(await visibleWindows(desktop), []);
    } finally {
      await watcher.stop();
    }
  });

  test('ending by SIGINT removes the tray icon\'s folder', async () => {
    const folders = () => readdirSync(desktop.dirs.tmp).filter((n) => n.startsWith('orvane-tray-'));
    const before = folders();
    const player = launch();
    await findWindow(desktop);
    await waitUntil(() => folders().length > before.length, { what: 'the tray icon folder' });
    player.child.kill('SIGINT');
    const { code } = await player.exited;
    assert.equal(code, 0);
    assert.deepEqual(folders(), before);
  });

  test('with the lock file deleted, a new launch brings the running window back and ends', async () => {
    const first = launch();
    const id = await findWindow(desktop);
    await desktop.cmd('xdotool', ['windowunmap', '--sync', id]);
    rmSync(path.join(desktop.dirs.tmp, LOCK));
    const second = launch();
    const { code } = await second.exited;
    assert.equal(code, 0);
    await waitUntil(async () => (await visibleWindows(desktop)).includes(id), { what: 'window shown again' });
    assert.equal(first.child.exitCode, null);
  });

  test('brought back from elsewhere, the window first shows the desktop it lives on', async () => {
    const player = launch();
    const id = await findWindow(desktop);
    await player.waitForLine(/\[ORVANE\] stream proxy http/);
    await desktop.cmd('wmctrl', ['-i', '-r', id, '-t', '1']);
    await desktop.cmd('wmctrl', ['-s', '0']);
    const shown = async () => (await desktop.cmd('xdotool', ['get_desktop'])).stdout.trim();
    await waitUntil(async () => (await shown()) === '0', { what: 'desktop 0 shown' });
    // The desktop's media controls ask for the window, as a panel's player widget does.
    await desktop.cmd('gdbus', ['call', '--session', '--dest', 'org.mpris.MediaPlayer2.orvane',
      '--object-path', '/org/mpris/MediaPlayer2', '--method', 'org.mpris.MediaPlayer2.Raise']);
    await waitUntil(async () => (await shown()) === '1', { what: 'desktop 1 shown' });
    await waitUntil(async () => (await visibleWindows(desktop)).includes(id), { what: 'window shown' });
  });

  test('told to use Wayland where there is no compositor, it says so and ends; it does not crash', async () => {
    const player = launch({ extraEnv: { GDK_BACKEND: 'wayland', WAYLAND_DISPLAY: 'orvane-no-compositor' } });
    const { code, signal } = await player.exited;
    assert.deepEqual({ code, signal }, { code: 1, signal: null });
    assert.ok(player.lines.includes('error while running ORVANE: cannot open the display'), player.lines.join('\n'));
  });

  test('a tray icon that cannot be written is logged and the program runs on without a tray', async () => {
    // The tray draws its icon into a folder of its own in the temporary folder; this one is gone.
    const player = launch({ extraEnv: { TMPDIR: path.join(desktop.dir, 'no-such-folder') } });
    await player.waitForLine(/^\[ORVANE\] no tray: tray icon folder: /);
    const id = await findWindow(desktop);
    assert.match(await windowName(desktop, id), /^ORVANE v\./);
    await sleep(1000);
    assert.equal(player.child.exitCode, null, player.lines.join('\n'));
    assert.deepEqual((await visibleWindows(desktop)), [id]);
  });

  test('a close request becomes ask-quit: the window stays, and confirming the quit dialog ends with 0', async () => {
    const player = launch();
    const id = await findWindow(desktop);
    await player.waitForLine(/\[ORVANE\] stream proxy http/);
    await desktop.cmd('wmctrl', ['-i', '-c', id]);
    await sleep(1000);
    assert.equal(player.child.exitCode, null, 'the close request ended the program');
    assert.deepEqual(await visibleWindows(desktop), [id]);
    // The default close policy asks; Enter confirms and the document calls quit_app.
    await desktop.cmd('xdotool', ['windowactivate', '--sync', id]);
    await sleep(300);
    await desktop.cmd('xdotool', ['key', 'Return']);
    const { code } = await Promise.race([
      player.exited,
      sleep(10000).then(() => ({ code: 'still running' })),
    ]);
    assert.equal(code, 0);
  });

  test(`with the relay ports ${RELAY_PORTS.join(', ')} taken it starts on a system port with its title`, async () => {
    const held = [];
    try {
      for (const port of RELAY_PORTS) {
        const server = net.createServer();
        // Held even if a later port cannot be had, so the finally below closes it.
        held.push(server);
        await new Promise((resolve, reject) => {
          server.once('error', reject);
          server.listen(port, '127.0.0.1', resolve);
        });
      }
      const player = launch();
      const line = await player.waitForLine(/\[ORVANE\] stream proxy on http:\/\/127\.0\.0\.1:\d+$/);
      const port = Number(line.split(':').pop());
      assert.ok(!RELAY_PORTS.includes(port), line);
      await player.waitForLine(new RegExp(`\\[ORVANE\\] stream proxy http://127\\.0\\.0\\.1:${port}$`));
      const id = await findWindow(desktop);
      assert.equal(await windowName(desktop, id), 'ORVANE v.1.4.10');
    } finally {
      await Promise.all(held.map((s) => new Promise((r) => (s.listening ? s.close(r) : r()))));
    }
  });
});
