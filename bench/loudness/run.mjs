// What levelling costs: CPU of the program's process tree over a stretch of playback in the
// levelling mode (AGC) against the flat mode, window shown and window minimised, the two modes
// alternating within each round on fresh private desktops (which goes first alternates too).
// With --meter a third trial per round plays in a metering mode with the settings screen left
// open, the meter line on show. Prints medians and ratios; asserts nothing.
//
//   node bench/loudness/run.mjs [--rounds N] [--seconds S] [--meter] [--verbose]
//
// The mode is chosen on the settings screen's loudness panel, as a user does. Builds the demo
// build into build/ (or ORVANE_BUILD_DIR) and uses the demo station's fixed ports: do not run it
// while the end-to-end tests run.
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, settledPlayButton, chooseLoudnessMode, TITLEBAR,
} from '../../tools/headless-desktop/desktop.js';
import { startPointer } from '../support/pointer.js';
import { playUntilSound } from '../support/play-until-sound.js';
import { cpuReading, cpuBetween } from '../support/process-tree.js';
import { benchArgs } from '../support/args.js';
import { median, fmt } from '../support/stats.js';
import { buildTargets, startBenchStation } from '../support/setup.js';

// After the mode is chosen: the levelling has settled and the screen has closed.
const SETTLE_MS = 3000;

const VARIANTS = {
  flat: { mode: 'flat', title: 'flat' },
  agc: { mode: 'agc', title: 'levelling (AGC)' },
  meter: { mode: 'dry', title: 'meter on show (Dry, settings open)', keepOpen: true },
};

const parseArgs = (argv) => benchArgs(argv, {
  usage: 'node bench/loudness/run.mjs [--rounds N] [--seconds S] [--meter] [--verbose]',
  defaults: { meter: false },
  extra(flag, arg, opts) {
    if (flag !== '--meter') return false;
    opts.meter = true;
    return true;
  },
});

const log = (...parts) => console.error(`[loudness ${(performance.now() / 1000).toFixed(1)} s]`, ...parts);

async function cpuOver(pid, seconds) {
  const before = cpuReading(pid);
  await sleep(seconds * 1000);
  return cpuBetween(before, cpuReading(pid));
}

async function trial(variant, opts) {
  const desktop = await startDesktop();
  let player = null;
  let pointer = null;
  try {
    player = launchPlayer(desktop);
    const pid = player.child.pid;
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    pointer = startPointer(desktop);
    await player.waitForLine(/\[ORVANE\] stream proxy http/, 30000);
    await sleep(1000);
    // The first station, ORVN, as in bench/cost.
    await pointer.move(g.x + g.width / 2, g.y + TITLEBAR + 40);
    await pointer.click();
    await sleep(1500);
    const { recorder } = await playUntilSound(desktop, pointer, await settledPlayButton(desktop, g));
    await recorder.stop();
    await chooseLoudnessMode(desktop, g, variant.mode);
    if (!variant.keepOpen) await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(SETTLE_MS);
    const shown = await cpuOver(pid, opts.seconds);
    await desktop.cmd('xdotool', ['windowminimize', '--sync', id]);
    await sleep(1000);
    const minimised = await cpuOver(pid, opts.seconds);
    return { cpuShown: shown.total, cpuMinimised: minimised.total, byName: shown.byName, byNameMinimised: minimised.byName };
  } finally {
    if (pointer) pointer.close();
    if (player) await player.stop();
    await desktop.close();
  }
}

function report(results, keys, opts) {
  console.log(`ORVANE (demo build), loudness modes: ${opts.rounds} round(s), CPU of the process tree over `
    + `${opts.seconds} s; ratios pair the trials of one round against flat`);
  const rows = [['cpuShown', 'window shown', '<= 1.3'], ['cpuMinimised', 'window minimised', '<= 1.05']];
  for (const [key, title, target] of rows) {
    console.log(`CPU, ${title} (s)`);
    for (const v of keys) {
      const mine = median(results[v].filter(Boolean).map((r) => r[key]));
      let ratio = '';
      if (v !== 'flat') {
        const ratios = results[v].map((r, i) => (r && results.flat[i] ? r[key] / results.flat[i][key] : NaN))
          .filter(Number.isFinite);
        ratio = ratios.length
          ? `/ flat ${fmt(Math.min(...ratios), 2)} / ${fmt(median(ratios), 2)} / ${fmt(Math.max(...ratios), 2)} (min / median / max)`
          : '/ flat n/a';
        if (v === 'agc') ratio += `   target ${target}`;
      }
      console.log(`  ${VARIANTS[v].title.padEnd(38)}${fmt(mine, 2).padStart(7)}   ${ratio}`);
    }
  }
  for (const [member, title] of [['byName', 'shown'], ['byNameMinimised', 'minimised']]) {
    for (const v of keys) {
      const done = results[v].filter(Boolean);
      const names = new Set(done.flatMap((r) => Object.keys(r[member])));
      const parts = [...names].sort().map((n) => `${n} ${fmt(median(done.map((r) => r[member][n] ?? 0)), 2)}`);
      console.log(`by process, ${title}, ${VARIANTS[v].title}: ${parts.join(', ')}`);
    }
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  buildTargets(['orvane-demo']);
  const station = await startBenchStation();
  const keys = opts.meter ? ['flat', 'agc', 'meter'] : ['flat', 'agc'];
  const results = Object.fromEntries(keys.map((k) => [k, []]));
  try {
    for (let round = 0; round < opts.rounds; round++) {
      const order = round % 2 === 0 ? keys : [...keys].reverse();
      for (const v of order) {
        try {
          const r = await trial(VARIANTS[v], opts);
          results[v][round] = r;
          log(`round ${round + 1} ${VARIANTS[v].title}: CPU shown ${fmt(r.cpuShown, 2)} s, minimised ${fmt(r.cpuMinimised, 2)} s`);
          if (opts.verbose) log(JSON.stringify({ shown: r.byName, minimised: r.byNameMinimised }));
        } catch (e) {
          results[v][round] = null;
          log(`round ${round + 1} ${VARIANTS[v].title} failed: ${e.message}`);
        }
      }
    }
  } finally {
    await station.close();
  }
  if (!results.flat.some(Boolean) || !results.agc.some(Boolean)) {
    console.error('no complete trial of one of the modes; nothing to compare');
    process.exit(1);
  }
  report(results, keys, opts);
}

main().catch((e) => {
  console.error(e.stack ?? String(e));
  process.exit(1);
});
