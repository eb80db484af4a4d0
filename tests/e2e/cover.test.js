// The cover of the track on air in the real web view: loaded from the station's /cover.php under
// the document's content policy, shown in the player, followed when the track changes, and its
// colour taken by the player when cover colours are on.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { promisify } from 'node:util';
import vm from 'node:vm';
import {
  ROOT, launchPlayer, findWindow, windowGeometry, openFirstStation, pixel, click, screenshot, waitUntil, TITLEBAR,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const COVERS = path.join(ROOT, 'tools', 'demo-station', 'fixtures', 'covers');

function colourEngine() {
  const file = path.join(ROOT, 'ui', 'color.js');
  const module = { exports: {} };
  vm.compileFunction(readFileSync(file, 'utf8'), ['module', 'window'], { filename: file })(module, {});
  return module.exports;
}

const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
const near = (a, b, tolerance = 10) => rgb(a).every((v, i) => Math.abs(v - rgb(b)[i]) <= tolerance);

describe('the cover of the track on air', { timeout: 180000 }, () => {
  let station;
  let desktop;
  let player;

  before(async () => {
    ({ station, desktop } = await startOnAir());
  });
  after(() => stopOnAir({ player, desktop, station }));

  // The fixture's flat background colour (its corner) and the pair the player should take from it.
  async function coverColours(file) {
    const corner = (await desktop.cmd('convert', [file, '-depth', '8', '-format', '%[hex:u.p{3,3}]', 'info:'])).stdout;
    const { stdout: raw } = await promisify(execFile)('convert', [file, '-resize', '48x48!', '-depth', '8', 'rgba:-'],
      { encoding: 'buffer' });
    const pair = colourEngine().sampleCoverPixels(new Uint8ClampedArray(raw));
    return { corner: `#${corner.trim().slice(0, 6).toUpperCase()}`, pair };
  }

  // How many pixels of the window have exactly this colour.
  async function countColour(id, hex) {
    const file = path.join(desktop.dir, `count-${Date.now()}.png`);
    await screenshot(desktop, file, id);
    const { stdout } = await desktop.cmd('convert', [file, '-fill', 'black', '+opaque', hex, '-fill', 'white',
      '-opaque', hex, '-format', '%[fx:round(mean*w*h)]', 'info:']);
    return Number(stdout.trim());
  }

  const coverRequests = (k) =>
    station.requestLog().filter((e) => e.path === `/cover.php?sid=1&track=${k}` && e.headers.origin === 'orvane://localhost');

  test('shows the cover, follows the track, and lends the player its colour', async () => {
    player = launchPlayer(desktop);
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    const first = await coverColours(path.join(COVERS, 'orvn-1.png'));
    const second = await coverColours(path.join(COVERS, 'orvn-2.jpg'));
    assert.notEqual(first.corner, second.corner);

    // ORVN, the first band; its track 1 names its cover as a path on the origin.
    await openFirstStation(desktop, g);
    await waitUntil(() => coverRequests(1).length > 0, { ms: 20000, what: 'the cover request' });
    // A 160 px cover shown at 164 px keeps its flat background: thousands of pixels of it.
    await waitUntil(async () => (await countColour(id, first.corner)) > 5000, { ms: 15000, what: 'the cover on screen' });

    // Track 2 names its cover without the leading slash; the next poll shows it.
    station.setTrack(1, 2);
    await waitUntil(() => coverRequests(2).length > 0, { ms: 30000, what: 'the next cover request' });
    await waitUntil(async () => (await countColour(id, second.corner)) > 5000, { ms: 15000, what: 'the next cover' });
    assert.ok((await countColour(id, first.corner)) < 100, 'the old cover is gone');

    // Cover colours on (the picture button in the header): the player takes the cover's pair.
    const background = () => pixel(desktop, g.x + 8, g.y + g.height - 80);
    const before = await background();
    const buttons = ['volume', 'settings', 'repaint', 'coverMatch', 'shareNodl', 'share'];
    const step = 34;
    const last = g.x + g.width - 43;
    await click(desktop, last - step * (buttons.length - 1 - buttons.indexOf('coverMatch')), g.y + TITLEBAR + 29);
    await waitUntil(async () => near(await background(), second.pair.bg), {
      ms: 10000, what: `the cover's colour ${second.pair.bg} (was ${before})`,
    });
    await player.stop();
    player = null;
  });

  test('ending by SIGTERM removes the cover file and the tray icon\'s folder, and no other copy\'s', async () => {
    const tmp = desktop.dirs.tmp;
    const ours = () => readdirSync(tmp).filter((n) => /^orvane-(os-cover-|tray-)/.test(n)).sort();
    const before = ours();
    player = launchPlayer(desktop);
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    await openFirstStation(desktop, g);
    const made = () => ours().filter((n) => !before.includes(n));
    await waitUntil(() => made().some((n) => n.startsWith('orvane-os-cover-')) && made().some((n) => n.startsWith('orvane-tray-')),
      { ms: 30000, what: 'the cover file and the tray icon folder' });
    // Another copy's files, with the names this program gives its own.
    mkdirSync(path.join(tmp, 'orvane-tray-0ther1'));
    writeFileSync(path.join(tmp, 'orvane-tray-0ther1', 'orvane-tray.png'), 'theirs');
    writeFileSync(path.join(tmp, 'orvane-os-cover-0000beef-1.png'), 'theirs');
    const theirs = ['orvane-os-cover-0000beef-1.png', 'orvane-tray-0ther1'];

    player.child.kill('SIGTERM');
    const { code } = await player.exited;
    player = null;
    assert.equal(code, 0);
    assert.deepEqual(ours(), [...before, ...theirs].sort());
    assert.equal(readFileSync(path.join(tmp, 'orvane-tray-0ther1', 'orvane-tray.png'), 'utf8'), 'theirs');
  });
});
