// What the end-to-end tests do on the private headless desktop (tools/headless-desktop): read
// pixels and text from the screen, click, and listen to the sound server's monitor.
import { spawn } from 'node:child_process';
import { rmSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { screenshot } from '../../../tools/headless-desktop/desktop.js';

import { endpoints } from '../../../tools/endpoints.js';

export { ROOT, BUILD, endpoints } from '../../../tools/endpoints.js';
export {
  startDesktop, launchPlayer, findWindow, windowGeometry, windowName, screenshot, waitUntil,
  playButtonCentre, settledPlayButton, wordsOnScreen, openSettingsScreen, chooseLoudnessMode,
} from '../../../tools/headless-desktop/desktop.js';

// The demo build's station ports, as the build folder was configured.
export function demoStationPorts() {
  const { demo } = endpoints();
  return { originPort: demo.originPort, streamPort: demo.streamPort };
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

// Text shown in a box of the screen (logical pixels), as OCR reads it; white space collapsed.
// `from` reads a screenshot taken earlier instead: OCR is slow, and what shows briefly is
// better caught by screenshots first and read afterwards.
export async function readText(desktop, { x, y, w, h }, from = null) {
  const shot = from || path.join(desktop.dir, `ocr-${Date.now()}.png`);
  const crop = path.join(desktop.dir, `ocr-${Date.now()}-crop.png`);
  if (!from) await screenshot(desktop, shot);
  await desktop.cmd('convert', [shot, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-resize', '300%',
    '-colorspace', 'Gray', '-normalize', crop]);
  const { stdout } = await desktop.cmd('tesseract', [crop, '-', '--psm', '6']);
  if (!from) rmSync(shot, { force: true });
  rmSync(crop, { force: true });
  return stdout.replace(/\s+/g, ' ').trim();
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

// The same recording's RMS and peak amplitude, 0..1 of full scale.
export async function playedLevels(desktop, seconds = 2) {
  const file = path.join(desktop.dir, `rec-${Date.now()}.wav`);
  const rec = spawn('parec', ['-d', 'null.monitor', '--format=s16le', '--rate=44100',
    '--channels=2', '--file-format=wav', file], { env: desktop.env, stdio: 'ignore' });
  await sleep(seconds * 1000);
  rec.kill('SIGINT');
  await new Promise((resolve) => rec.on('exit', resolve));
  // sox writes its statistics to standard error.
  const { stderr } = await desktop.cmd('sox', [file, '-n', 'stat']);
  rmSync(file, { force: true });
  const read = (name) => {
    const m = new RegExp(`${name}\\s+amplitude:\\s+([0-9.]+)`).exec(stderr);
    return m ? Number(m[1]) : 0;
  };
  return { rms: read('RMS'), peak: read('Maximum') };
}
