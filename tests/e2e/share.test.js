// Sharing the track on show and the download lock, in the real window against the demo station:
// the link is read back from the X clipboard and opened, the toast is read from the screen.
import { describe, test, before, after, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { copyFileSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, readText, readTrackLine, screenshot, waitUntil, demoStationPorts, TITLEBAR,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const ORIGIN = `http://127.0.0.1:${demoStationPorts().originPort}`;

describe('sharing the track and the download lock', { timeout: 240000 }, () => {
  let station;
  let desktop;
  let player;
  let g;

  // The player header's tools end 28px from the right edge, 30px wide with 4px between them.
  const toolCentre = (fromRight) => [g.x + g.width - 28 - 15 - fromRight * 34, g.y + TITLEBAR + 28];
  const pressShare = () => click(desktop, ...toolCentre(0));
  const pressLock = () => click(desktop, ...toolCentre(1));
  // The toast sits centred 6.25rem (100px) above the window's bottom.
  const toastBox = () => ({ x: g.x + 20, y: g.y + g.height - 150, w: g.width - 40, h: 70 });
  const clipboard = async () => {
    try {
      return (await desktop.cmd('xclip', ['-o', '-selection', 'clipboard'])).stdout;
    } catch (_) {
      return ''; // nothing owns the clipboard yet
    }
  };
  // xclip stays behind to own the selection until someone else takes it, so it is not waited for.
  const clearClipboard = () => new Promise((resolve, reject) => {
    const child = spawn('xclip', ['-selection', 'clipboard', '-i'], { env: desktop.env, stdio: ['pipe', 'ignore', 'ignore'] });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`xclip exited ${code}`))));
    child.stdin.end('');
  });
  const shareForms = () => station.requestLog().filter((e) => e.path === '/share-clip.php').map((e) => e.body);
  // Screenshots to look at by hand, when ORVANE_E2E_SHOTS names a folder.
  function keepShot(file, name) {
    if (process.env.ORVANE_E2E_SHOTS) {
      mkdirSync(process.env.ORVANE_E2E_SHOTS, { recursive: true });
      copyFileSync(file, path.join(process.env.ORVANE_E2E_SHOTS, `${name}.png`));
    }
  }
  // The toast stays 1.6 s and OCR takes seconds on a loaded machine: the screen is caught
  // first, for a while after the action, and read afterwards. Answers the shot that shows it.
  async function toastAfter(action, re, ms = 2500) {
    await action();
    const shots = [];
    const end = Date.now() + ms;
    while (Date.now() < end) {
      shots.push(await screenshot(desktop, path.join(desktop.dir, `toast-${Date.now()}.png`)));
    }
    const read = [];
    for (const shot of shots) {
      const text = await readText(desktop, toastBox(), shot);
      read.push(text);
      if (re.test(text)) return shot;
    }
    throw new Error(`no toast ${re} in ${shots.length} screenshots; read ${JSON.stringify(read)}`);
  }
  async function waitForClipboard(re, what) {
    return waitUntil(async () => {
      const text = await clipboard();
      return re.test(text) && text;
    }, { ms: 15000, what });
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop, { extraEnv: { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' } });
    const id = await findWindow(desktop);
    g = await windowGeometry(desktop, id);
    // The document has booted once it has asked for the relay; then the bands enter.
    await player.waitForLine(/\[ORVANE\] stream proxy http/, 30000);
    await sleep(1200);
    await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + 40); // ORVN, the first band
    await waitUntil(async () => /Kora Vale - Slow Lanterns/.test(await readTrackLine(desktop, g)),
    { ms: 15000, what: 'the track line' });
  });
  after(() => stopOnAir({ player, desktop, station }));
  beforeEach(() => {
    station.clearFaults();
    station.clearLog();
  });

  test('share puts the station\u2019s link for the track on the clipboard and says so', async () => {
    keepShot(await toastAfter(pressShare, /TRACK LINK COPIED/), 'share-toast');
    const link = await waitForClipboard(new RegExp(`^${ORIGIN}/share/orvn/[A-Za-z0-9_-]+$`), 'the clip link');
    const sent = new URLSearchParams(shareForms()[0]);
    assert.deepEqual([...sent.keys()], ['mount', 'bg', 'fg', 'nodl', 'artist', 'title']);
    assert.equal(sent.get('nodl'), '1');
    assert.equal(sent.get('artist'), 'Kora Vale');
    assert.equal(sent.get('title'), 'Slow Lanterns');
    assert.match(sent.get('bg'), /^[0-9a-f]{6}$/);

    const page = await fetch(link);
    assert.equal(page.status, 200);
    const html = await page.text();
    assert.match(html, /Kora Vale/);
    assert.match(html, /data-download="blocked"/);
  });

  test('the lock opens with its toast, and the next link lets visitors download', async () => {
    keepShot(await toastAfter(pressLock, /LOCK OPEN/), 'lock-open');
    await pressShare();
    await waitUntil(() => shareForms().length === 1, { what: 'the share request' });
    assert.equal(new URLSearchParams(shareForms()[0]).get('nodl'), '0');
    const link = await waitForClipboard(new RegExp(`^${ORIGIN}/share/orvn/`), 'a new clip link');
    assert.match(await (await fetch(link)).text(), /data-download="allowed"/);

    keepShot(await toastAfter(pressLock, /LOCK CLOSED/), 'lock-closed');
  });

  test('a station that answers a non-web address, or never answers, gives the plain link instead', async () => {
    const plain = new RegExp(`^${ORIGIN}/share/orvn\\?bg=[0-9a-f]{6}&fg=[0-9a-f]{6}&artist=Kora\\+Vale&title=Slow\\+Lanterns$`);
    station.addFault({ path: '/share-clip.php', action: 'answer', body: '{"ok":true,"url":"javascript:alert(1)"}', times: 1 });
    await clearClipboard();
    await pressShare();
    const link = await waitForClipboard(plain, 'the plain link');
    assert.match(await (await fetch(link)).text(), /Slow Lanterns/);

    station.addFault({ path: '/share-clip.php', action: 'stall' });
    await clearClipboard();
    await pressShare();
    await waitForClipboard(plain, 'the plain link after the time limit');
  });
});
