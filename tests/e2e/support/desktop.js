// What the end-to-end tests do on the private headless desktop (tools/headless-desktop): read
// pixels and text from the screen, click, and listen to the sound server's monitor.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { screenshot, readText, screenWords, waitUntil, TITLEBAR } from '../../../tools/headless-desktop/desktop.js';

import { endpoints } from '../../../tools/endpoints.js';

export { ROOT, BUILD, endpoints } from '../../../tools/endpoints.js';
export {
  startDesktop, launchPlayer, findWindow, windowGeometry, windowName, screenshot, waitUntil,
  playButtonCentre, settledPlayButton, readText, screenWords, openSettingsScreen, chooseLoudnessMode,
  TITLEBAR, MEDIA_PLAYER_NAME, TRAY_MENU_PATH, busCall, busOwner, trayMenu, trayItem, visibleWindows,
} from '../../../tools/headless-desktop/desktop.js';

// The demo build's station ports, as the build folder was configured.
export function demoStationPorts() {
  const { demo } = endpoints();
  return { originPort: demo.originPort, streamPort: demo.streamPort };
}

// Opens ORVN, the first band, as a user does once the station list has been painted.
export async function openFirstStation(desktop, g) {
  await waitUntil(async () => (await pixel(desktop, g.x + g.width / 2, g.y + TITLEBAR + 6)) !== '#000000',
    { ms: 20000, what: 'the station list' });
  await sleep(1500);
  await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + 40);
}

// Colour of one screen pixel as "#RRGGBB", read from a fresh screenshot.
export async function pixel(desktop, x, y) {
  const file = path.join(desktop.dir, `px-${process.pid}-${Date.now()}.png`);
  await screenshot(desktop, file);
  const { stdout } = await desktop.cmd('convert', [file, '-format', `%[hex:u.p{${x},${y}}]`, 'info:']);
  rmSync(file, { force: true });
  return `#${stdout.trim().slice(0, 6).toUpperCase()}`;
}

export async function click(desktop, x, y) {
  await desktop.cmd('xdotool', ['mousemove', '--sync', String(x), String(y), 'click', '1']);
  // Park the pointer off the window so no hover effect tints what is sampled next.
  await desktop.cmd('xdotool', ['mousemove', '--sync', '0', '0']);
}

// The player's track line, read where it sits without a cover and below the cover when one
// shows; read apart, since a cover in the same box spoils what OCR reads.
export async function readTrackLine(desktop, g) {
  return [
    await readText(desktop, { x: g.x + 20, y: g.y + 250, w: g.width - 40, h: 130 }),
    await readText(desktop, { x: g.x + 20, y: g.y + 345, w: g.width - 40, h: 88 }),
  ].join(' | ');
}

// Records what the sound server plays for `seconds` and answers its RMS amplitude (0 = silence).
export async function playedLoudness(desktop, seconds = 2) {
  return (await playedLevels(desktop, seconds)).rms;
}

// What the sound server plays for `seconds`, in a WAV file that soundStats reads and removes.
async function record(desktop, seconds, name) {
  const file = path.join(desktop.dir, `${name}-${process.pid}-${Date.now()}.wav`);
  const rec = spawn('parec', ['-d', 'null.monitor', '--format=s16le', '--rate=44100',
    '--channels=2', '--file-format=wav', file], { env: desktop.env, stdio: 'ignore' });
  await sleep(seconds * 1000);
  rec.kill('SIGINT');
  await new Promise((resolve) => rec.on('exit', resolve));
  return file;
}

// sox's statistics of a recording (it writes them to standard error), after `effects`.
async function soundStats(desktop, file, effects = []) {
  const { stderr } = await desktop.cmd('sox', [file, '-n', ...effects, 'stat']);
  rmSync(file, { force: true });
  return (name) => {
    const m = new RegExp(`${name}\\s+amplitude:\\s+([0-9.]+)`).exec(stderr);
    return m ? Number(m[1]) : 0;
  };
}

// The same recording's RMS and peak amplitude, 0..1 of full scale.
export async function playedLevels(desktop, seconds = 2) {
  const read = await soundStats(desktop, await record(desktop, seconds, 'rec'));
  return { rms: read('RMS'), peak: read('Maximum') };
}

// Where a line of text begins among the words read: the centre of its first word, or null.
// Letters and digits only are compared, so OCR's reading of punctuation does not matter.
export function findPhrase(words, phrase) {
  const squash = (t) => t.toLowerCase().replace(/[^a-z0-9]/g, '');
  const wanted = squash(phrase);
  const lines = [];
  for (const word of [...words].sort((a, b) => a.x - b.x)) {
    const line = lines.find((l) => Math.abs(l.y - word.y) <= 5 && word.x - l.end < 20);
    if (line) {
      line.text += word.text;
      line.end = word.x + word.w;
    } else {
      lines.push({ first: word, y: word.y, text: word.text, end: word.x + word.w });
    }
  }
  const hit = lines.find((l) => squash(l.text).startsWith(wanted));
  return hit ? { x: hit.first.x + hit.first.w / 2, y: hit.first.y + hit.first.h / 2 } : null;
}

// Turns the mouse wheel over the window at `g` (negative: up) and lets the screen settle.
export async function scrollWindow(desktop, g, clicks) {
  await desktop.cmd('xdotool', ['mousemove', '--sync', String(g.x + g.width / 2), String(g.y + 400),
    'click', '--repeat', String(Math.abs(clicks)), '--delay', '30', clicks < 0 ? '4' : '5']);
  await desktop.cmd('xdotool', ['mousemove', '--sync', '0', '0']);
  await sleep(400);
}

// Scrolls the open settings screen from the top until the row labelled `label` shows; where its
// label begins.
export async function settingsRow(desktop, g, label) {
  const below = { x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR };
  await scrollWindow(desktop, g, -40);
  for (let step = 0; step < 6; step++) {
    const at = findPhrase(await screenWords(desktop, below), label);
    if (at && at.y < g.y + g.height - 30) return at;
    await scrollWindow(desktop, g, 5);
  }
  throw new Error(`no row ${label} on the settings screen`);
}

// RMS amplitude of exactly `periods` periods of a looping sound (the demo station's mounts loop
// a fixed pattern), so two measurements compare the same music whatever phase each began at.
export async function loopLoudness(desktop, { periodSeconds, periods = 3 }) {
  const lead = 0.5;
  const file = await record(desktop, lead + periodSeconds * periods + 0.8, 'loop');
  const samples = Math.round(periodSeconds * periods * 44100);
  return (await soundStats(desktop, file, ['trim', String(lead), `${samples}s`]))('RMS');
}

// The start-up play/stop shortcut pressed once the document has booted, which opens the first
// station and plays it. On a loaded machine the first press may come before the document listens
// or while it binds its stored shortcuts again: pressed again only when nothing has started.
export async function pressPlayUntilStreaming(desktop, player, presses = 3) {
  await player.waitForLine(/CONSOLE LOG \[ORVANE\] stream proxy/, 30000);
  for (let press = 1; ; press += 1) {
    await desktop.cmd('xdotool', ['key', 'ctrl+shift+space']);
    try {
      await player.waitForLine(/\[ORVANE\] try stream/, 5000);
      return;
    } catch (e) {
      if (press === presses) throw e;
    }
  }
}
