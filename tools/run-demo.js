// Runs the demo build against the local demo station (scripts/run). With a display, the player runs
// there until it is quit. Without one, it runs on a private headless desktop: once its window shows,
// a screenshot is saved and its path printed, and everything stops again (--stay: on Ctrl-C).
//   node tools/run-demo.js [--stay]
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { BUILD, ROOT, endpoints } from './endpoints.js';
import { startDesktop, launchPlayer, findWindow, screenshot } from './headless-desktop/desktop.js';
import { startDemoStation } from './demo-station/station.js';

const PLAYER = 'orvane-demo';
const ENTRANCE_MS = 3000;

const args = process.argv.slice(2);
if (args.some((a) => a !== '--stay')) {
  console.error('usage: node tools/run-demo.js [--stay]');
  process.exit(2);
}
const stay = args.includes('--stay');

const undo = [];
let ending = null;
function end(code) {
  ending ??= (async () => {
    for (const step of undo.reverse()) {
      try {
        await step();
      } catch (e) {
        console.error(`run-demo: while stopping: ${e.message}`);
      }
    }
    process.exit(code);
  })();
  return ending;
}
process.on('SIGINT', () => end(0));
process.on('SIGTERM', () => end(0));

async function main() {
  const binary = path.join(BUILD, PLAYER);
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it with scripts/run or cmake --build ${BUILD} --target ${PLAYER}`);
  const { originPort, streamPort } = endpoints().demo;
  const station = await startDemoStation({ originPort, streamPort }).catch((e) => {
    throw new Error(`the demo station cannot listen on ${originPort}/${streamPort}: ${e.message}`);
  });
  undo.push(() => station.close());
  const { origin, stream } = station;
  console.log(`demo station: ${JSON.stringify({ origin, stream, originPort, streamPort })}`);

  if (process.env.DISPLAY) {
    const player = spawn(binary, [], { stdio: 'inherit' });
    undo.push(() => player.exitCode === null && player.signalCode === null && player.kill('SIGTERM'));
    await new Promise((resolve) => player.on('exit', resolve));
    return;
  }

  const desktop = await startDesktop();
  undo.push(() => desktop.close());
  const player = launchPlayer(desktop, { binary: PLAYER, onLine: (line) => console.log(line) });
  undo.push(() => player.stop());
  await findWindow(desktop, '^ORVANE v\\.', 30000).catch(() => {
    throw new Error("the player's window did not appear");
  });
  await sleep(ENTRANCE_MS);
  mkdirSync(path.join(ROOT, 'out'), { recursive: true });
  const shot = await screenshot(desktop, path.join(ROOT, 'out', 'screenshot.png'));
  console.log(`screenshot: ${shot}`);
  if (stay) {
    console.log(`headless player running on DISPLAY=${desktop.display}; Ctrl-C to stop`);
    await player.exited;
  }
}

main().then(() => end(0), (e) => {
  console.error(`run-demo: ${e.message}`);
  return end(1);
});
