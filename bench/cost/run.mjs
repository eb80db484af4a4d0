// What the program costs while it plays, side by side with a bare web view playing the same
// stream in an <audio> element (bench/cost/bare_page.c, with the program's web view settings
// that change cost but not what the view shows; --defaults-too adds it with every setting at
// the web view's default, as a second comparison): CPU of the
// process tree over a stretch of playback with the window shown and minimised, PSS of the tree
// idle and at 20 s of playback, and Play -> first audible block at the sound server's monitor for
// the first Play and a second Play after a Stop. Each trial runs on a fresh private desktop; the
// two programs alternate within each round, which goes first alternating too; the stream is the
// same paced mount of one demo station. Prints medians and ratios; asserts nothing.
//
//   node bench/cost/run.mjs [--rounds N] [--seconds S] [--only orvane|bare|bareDefaults]
//                           [--defaults-too] [--verbose]
//
// --only runs one of them, for trying a change quickly; it prints no ratios then. CPU and
// wake-ups are also read per thread (/proc/PID/task/*/schedstat) and printed by thread.
// Builds what it needs into build/ (or ORVANE_BUILD_DIR) and uses the demo station's fixed ports
// (the build's endpoints.json): do not run it while the end-to-end tests run.
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, settledPlayButton, TITLEBAR,
} from '../../tools/headless-desktop/desktop.js';
import { startPointer } from '../support/pointer.js';
import { playUntilSound } from '../support/play-until-sound.js';
import {
  cpuReading, cpuBetween, memoryReading, threadReading, threadsBetween,
} from '../support/process-tree.js';
import { median, fmt } from '../support/stats.js';
import { benchArgs } from '../support/args.js';
import { buildTargets, startBenchStation } from '../support/setup.js';
import { FADE_STEP_MS } from '../../ui/app/output-level.js';

const MOUNT = 'orvn';
// From the page being ready to the idle reading: the program's boot and first paint are over.
const IDLE_AFTER_MS = 6000;
// Playback runs this long before a CPU window opens, so the start's own work is not in it.
const SETTLE_MS = 1000;
const PSS_AT_MS = 20000;

export const PROGRAMS = {
  orvane: {
    title: 'ORVANE',
    binary: 'orvane-demo',
    args: () => [],
    window: '^ORVANE v\\.',
    ready: /\[ORVANE\] stream proxy http/,
    fadeInFirstStepMs: FADE_STEP_MS,
    // Opens the first station, ORVN, and answers where its Play button has settled.
    async prepare(pointer, g, desktop) {
      await sleep(1000);
      await pointer.move(g.x + g.width / 2, g.y + TITLEBAR + 40);
      await pointer.click();
      await sleep(1500);
      return settledPlayButton(desktop, g);
    },
  },
  bare: {
    title: 'bare page',
    binary: 'bench/bench_cost_bare_page',
    args: (station) => [`${station.origin}/live/${MOUNT}`],
    window: '^bare audio page$',
    ready: /^bare page ready$/,
    async prepare(pointer, g) {
      return [g.x + g.width / 2, g.y + g.height / 2];
    },
  },
};
PROGRAMS.bareDefaults = {
  ...PROGRAMS.bare,
  title: 'bare page, web view defaults',
  args: (station) => ['--defaults', ...PROGRAMS.bare.args(station)],
};
const SETTINGS_LINE = /^bare page settings: (.*)$/;

const parseArgs = (argv) => benchArgs(argv, {
  usage: 'node bench/cost/run.mjs [--rounds N] [--seconds S] [--only orvane|bare|bareDefaults] '
    + '[--defaults-too] [--verbose]',
  defaults: { only: null, defaultsToo: false },
  extra(flag, arg, opts) {
    if (flag === '--defaults-too') {
      opts.defaultsToo = true;
      return true;
    }
    if (flag !== '--only') return false;
    opts.only = arg.value();
    if (!Object.hasOwn(PROGRAMS, opts.only)) arg.fail(`--only takes orvane, bare or bareDefaults, not "${opts.only}"`);
    return true;
  },
});

const log = (...parts) => console.error(`[cost ${(performance.now() / 1000).toFixed(1)} s]`, ...parts);

// CPU seconds of the tree (and of the X server) over `seconds`, and each thread's CPU and runs.
async function cpuOver(desktop, pid, seconds) {
  const tree0 = cpuReading(pid);
  const threads0 = threadReading(pid);
  const x0 = cpuReading(desktop.servers.x);
  await sleep(seconds * 1000);
  return {
    tree: cpuBetween(tree0, cpuReading(pid)),
    threads: threadsBetween(threads0, threadReading(pid)),
    x: cpuBetween(x0, cpuReading(desktop.servers.x)).total,
  };
}

// One program on a fresh desktop; `program` is one of PROGRAMS (or a variant of one).
export async function trial(program, station, opts) {
  const desktop = await startDesktop();
  let player = null;
  let pointer = null;
  try {
    player = launchPlayer(desktop, { binary: program.binary, args: program.args(station) });
    const pid = player.child.pid;
    const id = await findWindow(desktop, program.window);
    const g = await windowGeometry(desktop, id);
    pointer = startPointer(desktop);
    await player.waitForLine(program.ready, 30000);
    const settings = player.lines.map((l) => SETTINGS_LINE.exec(l)?.[1]).find(Boolean) ?? null;
    const readyAt = performance.now();
    const play = await program.prepare(pointer, g, desktop);
    await sleep(Math.max(0, readyAt + IDLE_AFTER_MS - performance.now()));
    const idle = memoryReading(pid);

    const first = await playUntilSound(desktop, pointer, play);
    const playingAt = performance.now();
    await sleep(SETTLE_MS);
    const memoryAt20 = sleep(Math.max(0, playingAt + PSS_AT_MS - performance.now())).then(() => memoryReading(pid));
    const shown = await cpuOver(desktop, pid, opts.seconds);
    const playing = await memoryAt20;
    const gapsShown = first.recorder.gapsMs();
    await first.recorder.stop();

    // Stop, let the fade and the stream's end settle, then the second Play.
    await pointer.move(...play);
    await pointer.click();
    await sleep(1500);
    const second = await playUntilSound(desktop, pointer, play);
    await sleep(SETTLE_MS);
    await desktop.cmd('xdotool', ['windowminimize', '--sync', id]);
    await sleep(SETTLE_MS);
    const minimised = await cpuOver(desktop, pid, opts.seconds);
    const gapsMinimised = second.recorder.gapsMs();
    await second.recorder.stop();
    return {
      cpuShown: shown.tree.total,
      cpuMinimised: minimised.tree.total,
      cpuByName: shown.tree.byName,
      threadsShown: shown.threads,
      threadsMinimised: minimised.threads,
      settings,
      xShown: shown.x,
      xMinimised: minimised.x,
      pssIdle: idle.pss,
      pssPlaying: playing.pss,
      ussPlaying: playing.uss,
      pssByName: playing.byName,
      firstPlay: first.ms,
      secondPlay: second.ms,
      // The engine's fade-in starts from level 0 and writes its first step one step after the
      // stream sounds: until then the sink hears exact silence. That step is counted from the
      // first audible sample, as the element's own start.
      firstPlayElement: first.ms - (program.fadeInFirstStepMs ?? 0),
      secondPlayElement: second.ms - (program.fadeInFirstStepMs ?? 0),
      gaps: [...gapsShown, ...gapsMinimised],
    };
  } finally {
    if (pointer) pointer.close();
    if (player) await player.stop();
    await desktop.close();
  }
}


const ROWS = [
  { key: 'cpuShown', title: 'CPU of the tree, playing, window shown', unit: 's', digits: 2, target: '<= 1.2' },
  { key: 'cpuMinimised', title: 'CPU of the tree, playing, minimised', unit: 's', digits: 2, target: '<= 1.0' },
  { key: 'pssIdle', title: 'PSS of the tree, idle', unit: 'MiB', digits: 1 },
  { key: 'pssPlaying', title: 'PSS of the tree at 20 s of playback', unit: 'MiB', digits: 1, target: '<= 0.85' },
  { key: 'ussPlaying', title: 'USS of the tree at 20 s of playback', unit: 'MiB', digits: 1 },
  { key: 'firstPlay', title: 'Play -> sound, first Play', unit: 'ms', digits: 0 },
  { key: 'secondPlay', title: 'Play -> sound, second Play', unit: 'ms', digits: 0 },
  { key: 'firstPlayElement', title: 'Play -> sound, first, fade-in step counted', unit: 'ms', digits: 0, target: '<= 1.1' },
  { key: 'secondPlayElement', title: 'Play -> sound, second, fade-in step counted', unit: 'ms', digits: 0, target: '<= 1.1' },
  { key: 'xShown', title: 'X server CPU, window shown (not in the tree)', unit: 's', digits: 2 },
  { key: 'xMinimised', title: 'X server CPU, minimised (not in the tree)', unit: 's', digits: 2 },
];
// Threads below this many CPU seconds in both windows are left out of the table by thread.
const THREAD_SHOWN_FROM = 0.01;

const ok = (list) => list.filter(Boolean);

function comparison(results, bareKey, targets) {
  const pairs = results.orvane.map((o, i) => [o, results[bareKey][i]]).filter(([o, b]) => o && b);
  const settings = ok(results[bareKey]).map((r) => r.settings).find(Boolean) ?? 'not printed';
  console.log(`against the ${PROGRAMS[bareKey].title} (${settings}); ${pairs.length} complete pair(s)`);
  console.log(`${'figure'.padEnd(48)}${'ORVANE'.padStart(10)}${'bare'.padStart(10)}   ratio min / median / max`
    + `${targets ? '   target' : ''}`);
  for (const row of ROWS) {
    const mine = median(ok(results.orvane).map((r) => r[row.key]));
    const bare = median(ok(results[bareKey]).map((r) => r[row.key]));
    const ratios = pairs.map(([o, b]) => o[row.key] / b[row.key]).filter(Number.isFinite);
    const r = ratios.length
      ? `${fmt(Math.min(...ratios), 2)} / ${fmt(median(ratios), 2)} / ${fmt(Math.max(...ratios), 2)}`
      : 'n/a';
    console.log(`${`${row.title} (${row.unit})`.padEnd(48)}${fmt(mine, row.digits).padStart(10)}`
      + `${fmt(bare, row.digits).padStart(10)}   ${r.padEnd(24)}${targets ? `   ${row.target ?? ''}` : ''}`);
  }
}

function byThread(list, seconds) {
  const names = new Set(list.flatMap((r) => [...Object.keys(r.threadsShown), ...Object.keys(r.threadsMinimised)]));
  const at = (r, member, name, field) => r[member][name]?.[field] ?? 0;
  const rows = [...names].map((name) => ({
    name,
    shown: median(list.map((r) => at(r, 'threadsShown', name, 'cpu'))),
    shownRuns: median(list.map((r) => at(r, 'threadsShown', name, 'runs'))) / seconds,
    minimised: median(list.map((r) => at(r, 'threadsMinimised', name, 'cpu'))),
    minimisedRuns: median(list.map((r) => at(r, 'threadsMinimised', name, 'runs'))) / seconds,
  })).filter((t) => t.shown >= THREAD_SHOWN_FROM || t.minimised >= THREAD_SHOWN_FROM);
  rows.sort((a, b) => b.shown - a.shown);
  for (const t of rows) {
    console.log(`  ${t.name.padEnd(46)}${fmt(t.shown, 2).padStart(8)}${fmt(t.shownRuns, 1).padStart(9)}`
      + `${fmt(t.minimised, 2).padStart(12)}${fmt(t.minimisedRuns, 1).padStart(9)}`);
  }
}

// `compare`: both sides ran, so the ratios are printed; otherwise only the figures by process and
// thread of the one that ran.
function report(results, opts, keys, compare) {
  if (compare) {
    console.log(`ORVANE (demo build) against a bare web view playing the same stream: ${opts.rounds} round(s); `
      + `CPU over ${opts.seconds} s; ratios pair the programs of one round`);
    comparison(results, 'bare', true);
    if (keys.includes('bareDefaults')) comparison(results, 'bareDefaults', false);
  }
  const byName = (key, member, digits) => {
    const names = new Set(ok(results[key]).flatMap((r) => Object.keys(r[member])));
    return [...names].sort().map((n) => `${n} ${fmt(median(ok(results[key]).map((r) => r[member][n] ?? 0)), digits)}`).join(', ');
  };
  for (const key of keys) {
    console.log(`by process, medians, ${PROGRAMS[key].title}: CPU shown (s) ${byName(key, 'cpuByName', 2)}; `
      + `PSS at 20 s (MiB) ${byName(key, 'pssByName', 1)}`);
  }
  for (const key of keys) {
    console.log(`by thread, medians, ${PROGRAMS[key].title}: ${'CPU shown (s)'.padStart(20)}  runs/s`
      + `  minimised (s)  runs/s`);
    byThread(ok(results[key]), opts.seconds);
  }
  for (const key of keys) {
    const gaps = ok(results[key]).flatMap((r) => r.gaps);
    console.log(`silent gaps of 20 ms or more while playing, ${PROGRAMS[key].title}: ${gaps.length}`
      + `${gaps.length ? ` (longest ${fmt(Math.max(...gaps))} ms)` : ''}`);
  }
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  buildTargets([PROGRAMS.orvane.binary, 'bench_cost_bare_page']);
  const station = await startBenchStation();

  const keys = opts.only ? [opts.only] : ['orvane', 'bare', ...(opts.defaultsToo ? ['bareDefaults'] : [])];
  const results = Object.fromEntries(Object.keys(PROGRAMS).map((k) => [k, []]));
  try {
    for (let round = 0; round < opts.rounds; round++) {
      const order = round % 2 === 0 ? keys : [...keys].reverse();
      for (const key of order) {
        try {
          const r = await trial(PROGRAMS[key], station, opts);
          results[key][round] = r;
          log(`round ${round + 1} ${PROGRAMS[key].title}: CPU shown ${fmt(r.cpuShown, 2)} s, minimised `
            + `${fmt(r.cpuMinimised, 2)} s, X ${fmt(r.xShown, 2)} s; PSS idle ${fmt(r.pssIdle, 1)} MiB, playing `
            + `${fmt(r.pssPlaying, 1)} MiB (USS ${fmt(r.ussPlaying, 1)}); Play ${fmt(r.firstPlay)} ms, again ${fmt(r.secondPlay)} ms; `
            + `gaps ${r.gaps.length}`);
          if (opts.verbose) log(JSON.stringify({ cpu: r.cpuByName, pss: r.pssByName, threads: r.threadsShown }));
        } catch (e) {
          results[key][round] = null;
          log(`round ${round + 1} ${PROGRAMS[key].title} failed: ${e.message}`);
        }
      }
    }
  } finally {
    await station.close();
  }
  if (opts.only) {
    report(results, opts, keys, false);
    return;
  }
  if (!results.orvane.some(Boolean) || !results.bare.some(Boolean)) {
    console.error('no complete trial of one of the programs; nothing to compare');
    process.exit(1);
  }
  report(results, opts, keys, true);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((e) => {
    console.error(e.stack ?? String(e));
    process.exit(1);
  });
}
