// Updating the real program from the demo station: the offer, the install over a copy of the
// demo build in a temporary folder, the restart into the new version, and the refusals the user
// is told about in plain words. The build's own executable is never installed over.
import { describe, test, before, after, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import {
  chmodSync, copyFileSync, readFileSync, readdirSync, readlinkSync, statSync, writeFileSync,
} from 'node:fs';
import path from 'node:path';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, windowName, readText, waitUntil, endpoints, BUILD,
  MEDIA_PLAYER_NAME as MPRIS, busCall, busOwner, trayItem, visibleWindows,
} from './support/desktop.js';
import { startDemoStation } from '../../tools/demo-station/station.js';
import { makeTempFolder, removeFolder } from '../support/temp-folder.js';

const { originPort: ORIGIN_PORT, streamPort: STREAM_PORT, update: NEXT } = endpoints().demo;
const { relayPorts: RELAY_PORTS } = endpoints();
const APP_ID = 'ru.orvane.desktop';
const LOCK = `${APP_ID}.singleton.lock`;
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const titleOf = (version) => `^ORVANE v\\.${escapeRe(version)}$`;

const skip = NEXT ? false : 'the build made no signed demo update';

describe('updating the program', { timeout: 300000, skip }, () => {
  let desktop;
  let station;
  let folder;
  let players = [];

  const nameOwner = (name) => busOwner(desktop, name);
  const pidOfName = async (name) => Number(/\(uint32 (\d+),\)/.exec(await busCall(desktop, 'org.freedesktop.DBus',
    '/org/freedesktop/DBus', 'org.freedesktop.DBus.GetConnectionUnixProcessID', await nameOwner(name)))[1]);

  // The installed copy, which the update replaces: never the build's own executable.
  function installCopy() {
    folder = makeTempFolder('installed');
    const installed = path.join(folder, 'orvane-demo');
    copyFileSync(path.join(BUILD, 'orvane-demo'), installed);
    chmodSync(installed, 0o755);
    return installed;
  }
  const launch = (binary, args = []) => {
    const p = launchPlayer(desktop, { binary, args, extraEnv: ENGLISH });
    players.push(p);
    return p;
  };
  // Processes whose program is the installed file, or the file it was before it was replaced.
  const runningFrom = (installed) => readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((pid) => {
    try {
      return readlinkSync(`/proc/${pid}/exe`).startsWith(installed);
    } catch {
      return false;
    }
  }).map(Number);
  // The process holding the lock file's advisory lock, from the kernel's table.
  const lockHolder = () => {
    const { ino } = statSync(path.join(desktop.dirs.tmp, LOCK));
    const line = readFileSync('/proc/locks', 'utf8').split('\n')
      .find((l) => /\bFLOCK\b/.test(l) && l.split(/\s+/)[5]?.endsWith(`:${ino}`));
    return line ? Number(line.split(/\s+/)[4]) : null;
  };
  const listenerPid = async (port) => {
    const { stdout } = await desktop.cmd('ss', ['-Hltnp', `sport = :${port}`]);
    const m = /pid=(\d+)/.exec(stdout);
    return m ? Number(m[1]) : null;
  };
  const dialogText = (g) => readText(desktop, { x: g.x + 20, y: g.y + 200, w: g.width - 40, h: 300 });
  const waitForDialog = (g, re, what) => waitUntil(async () => {
    const text = await dialogText(g);
    return re.test(text) && text;
  }, { ms: 20000, every: 500, what });
  const pressEnter = async (id) => {
    await desktop.cmd('xdotool', ['windowactivate', '--sync', id]);
    await desktop.cmd('xdotool', ['key', 'Return']);
  };
  // A release of the signed newer demo build, or of another file under its signature, or of it
  // under another version.
  const publish = (file = NEXT.program, version = NEXT.version) => station.publishUpdate({
    version, file, signature: NEXT.signature, name: 'orvane-demo-next', notes: 'Demo update',
  });

  before(async () => {
    desktop = await startDesktop();
    station = await startDemoStation({ originPort: ORIGIN_PORT, streamPort: STREAM_PORT });
  });
  afterEach(async () => {
    await Promise.all(players.map((p) => p.stop()));
    players = [];
    station.withdrawUpdate();
    if (folder) {
      chmodSync(folder, 0o755);
      removeFolder(folder);
      folder = null;
    }
  });
  after(async () => {
    await station?.close();
    await desktop?.close();
  });

  test('a manual check offers the newer version; installing replaces the program and starts it in place, alone', async () => {
    const installed = installCopy();
    const buildOwn = readFileSync(path.join(BUILD, 'orvane-demo'));
    const player = launch(installed);
    const pid = player.child.pid;
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    // The silent check at start finds nothing published, and shows nothing.
    await waitUntil(() => station.requestLog().some((e) => e.path === '/downloads/latest.json'),
      { what: 'the silent check at start' });
    await waitUntil(async () => (await pidOfName(MPRIS)) === pid, { what: 'the media controls on the bus' });
    const before = { app: await nameOwner(APP_ID), mpris: await nameOwner(MPRIS) };
    assert.equal(before.app, before.mpris, 'one bus connection holds both names');
    const trayFolders = () => readdirSync(desktop.dirs.tmp).filter((n) => n.startsWith('orvane-tray-'));
    await waitUntil(() => trayFolders().length > 0, { what: 'the tray icon folder' });
    const oldTrayFolders = trayFolders();
    publish();

    // The tray's "check for updates", as a tray host sends it.
    await trayItem(desktop, 'Проверить обновления…');
    const offer = await waitForDialog(g, /Update available/, 'the update offer');
    assert.match(offer, new RegExp(`Version ${escapeRe(NEXT.version)} is ready to install`));

    const mark = player.lines.length;
    await pressEnter(id);
    await findWindow(desktop, titleOf(NEXT.version), 30000);

    // The same process runs the new program from the installed path; nothing else runs it.
    assert.equal(player.child.exitCode, null);
    assert.deepEqual(runningFrom(installed), [pid]);
    assert.equal(readlinkSync(`/proc/${pid}/exe`), installed);
    assert.equal((await visibleWindows(desktop)).length, 1, 'one window');
    assert.deepEqual(readFileSync(installed), readFileSync(NEXT.program));
    assert.equal(statSync(installed).mode & 0o777, 0o755);
    assert.deepEqual(readdirSync(folder), ['orvane-demo'], 'no working files left');
    assert.deepEqual(readFileSync(path.join(BUILD, 'orvane-demo')), buildOwn);

    // What the old program held, the new one holds: the first relay port, the lock, its names.
    const relayLine = new RegExp(`\\[ORVANE\\] stream proxy on http://127\\.0\\.0\\.1:${RELAY_PORTS[0]}$`);
    await waitUntil(() => player.lines.slice(mark).some((l) => relayLine.test(l)),
      { what: `the new program's relay on ${RELAY_PORTS[0]}` });
    assert.equal(await listenerPid(RELAY_PORTS[0]), pid);
    assert.equal(lockHolder(), pid);
    await waitUntil(async () => (await pidOfName(MPRIS)) === pid, { what: 'the media controls back on the bus' });
    const after = { app: await nameOwner(APP_ID), mpris: await nameOwner(MPRIS) };
    assert.notEqual(after.app, before.app, 'a new bus connection');
    assert.equal(after.mpris, after.app);
    assert.equal(await pidOfName(APP_ID), pid);
    // Neither copy complained: no name found taken, nothing the hand-over could not do.
    const complaints = player.lines.slice(mark).filter((l) => /\[ORVANE\].*(taken|restart|error)/i.test(l));
    assert.deepEqual(complaints, []);
    // The old image's tray icon folder went with it; the new one made its own.
    await waitUntil(() => trayFolders().length > 0, { what: 'the new tray icon folder' });
    assert.deepEqual(trayFolders().filter((n) => oldTrayFolders.includes(n)), []);

    // A launch now is a second launch of the new program: it ends, the new one runs on.
    const second = launch(installed);
    assert.equal((await second.exited).code, 0);
    assert.deepEqual(runningFrom(installed), [pid]);
  });

  test('a tampered program, or a signed build offered as another version, is refused with the signature advice and the old program runs on', async () => {
    const tampered = path.join(desktop.dir, 'orvane-demo-next');
    const bytes = readFileSync(NEXT.program);
    bytes[bytes.length >> 1] ^= 0x20;
    writeFileSync(tampered, bytes);
    const cases = [
      { name: 'tampered', file: tampered, version: NEXT.version },
      // Genuine and signed, but for its own version: replayed under a higher number.
      { name: 'replayed as newer', file: NEXT.program, version: '1.4.99' },
    ];
    for (const c of cases) {
      const installed = installCopy();
      publish(c.file, c.version);
      const player = launch(installed);
      const id = await findWindow(desktop);
      const g = await windowGeometry(desktop, id);
      // The silent check at start offers it.
      await waitForDialog(g, new RegExp(`Version ${escapeRe(c.version)} is ready`), `${c.name}: the update offer`);
      await pressEnter(id);
      const text = await waitForDialog(g, /Update failed/, `${c.name}: the failure`);
      assert.match(text, /The update signature did not match\. Download the build from the site\./, c.name);
      assert.equal(player.child.exitCode, null, c.name);
      assert.deepEqual(runningFrom(installed), [player.child.pid], c.name);
      assert.equal(await windowName(desktop, id), 'ORVANE v.1.4.10', c.name);
      assert.deepEqual(readFileSync(installed), readFileSync(path.join(BUILD, 'orvane-demo')), c.name);
      assert.deepEqual(readdirSync(folder), ['orvane-demo'], `${c.name}: no working files left`);
      await Promise.all(players.map((p) => p.stop()));
      players = [];
      station.withdrawUpdate();
      removeFolder(folder);
      folder = null;
    }
  });

  test('an install folder the user cannot write gives the permission advice', async () => {
    const installed = installCopy();
    chmodSync(folder, 0o555);
    publish();
    // Root passes a folder's permission bits: the program runs without that power.
    const player = process.getuid() === 0
      ? launch('/usr/bin/setpriv', ['--inh-caps=-dac_override', '--bounding-set=-dac_override', installed])
      : launch(installed);
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    await waitForDialog(g, /Update available/, 'the update offer');
    await pressEnter(id);
    const text = await waitForDialog(g, /Update failed/, 'the failure');
    assert.match(text, /No permission to replace the app/);
    assert.equal(player.child.exitCode, null);
    assert.deepEqual(readFileSync(installed), readFileSync(path.join(BUILD, 'orvane-demo')));
    assert.deepEqual(readdirSync(folder), ['orvane-demo']);
  });
});
