// Days of play in an hour: the demo build plays against the demo station with tracks every few
// seconds while a scripted listener changes channel, toggles mini mode, opens and closes the
// settings and the volume popover, presses the play shortcut and the media controls' next, hides
// and shows the window, lets the station drop and come back, and now and then floods the media
// controls with calls. Once a minute it samples the program's process tree (PSS and USS by
// process, descriptors, threads), the per-user temporary folder and the log; at the end it prints
// the slope of each after the warm-up, the first and last values, the log's most repeated lines,
// and writes a plot beside its report. Asserts nothing.
//
//   node bench/soak/run.mjs [--minutes N] [--warmup M] [--sample-seconds S] [--out DIR] [--verbose]
//                           [--only ACTION,...] [--env NAME=VALUE]... [--no-build] [--silent]
//                           [--no-cover-colours]
//
// --only keeps the listener to the actions named (none: play and follow tracks only), so that one
// factor can be measured alone; --env hands the program (and so its web processes) a variable
// such as MALLOC_ARENA_MAX=2 or a script engine option, to learn what the growth is made of;
// --no-build runs the program as built, so that a build of older sources can be compared;
// --silent opens the station without playing it, so that the stream's share can be told apart;
// --no-cover-colours leaves the cover colours off.
//
// Builds what it needs into build/ (or ORVANE_BUILD_DIR) and uses the demo station's fixed ports
// (the build's endpoints.json): do not run it while the end-to-end tests run.
import { execFile, spawnSync } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { promisify } from 'node:util';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, settledPlayButton, openSettingsScreen, busCall, trayItem,
  TITLEBAR, MEDIA_PLAYER_NAME as MPRIS,
} from '../../tools/headless-desktop/desktop.js';
import { BUILD, endpoints } from '../../tools/endpoints.js';
import { startDemoStation } from '../../tools/demo-station/station.js';
import { processTree } from '../support/process-tree.js';
import { benchArgs } from '../support/args.js';
import { buildTargets } from '../support/setup.js';
import { fmt } from '../support/stats.js';
import {
  slopePerHour, repeatedLines, sampleProcess, folderUsage, mappingBreakdown, MAPPING_KINDS,
} from './measure.js';

const run = promisify(execFile);
const TRACK_SECONDS = 6;
// The web view's helpers, as /proc names them (15 characters at most).
const ROLES = [
  { role: 'host', match: (name, root) => root },
  { role: 'web', match: (name) => name.startsWith('WebKitWebProces') },
  { role: 'network', match: (name) => name.startsWith('WebKitNetworkPr') },
];

// The listener's actions by the names --only takes.
const ACTIONS = ['next', 'shortcut', 'settings', 'volume', 'mini', 'hide', 'drop', 'flood'];
const opts = benchArgs(process.argv.slice(2), {
  usage: 'node bench/soak/run.mjs [--minutes N] [--warmup M] [--sample-seconds S] [--out DIR] [--verbose] '
    + `[--only ${ACTIONS.join('|')}|none,...] [--env NAME=VALUE]... [--no-build] [--silent] [--no-cover-colours]`,
  defaults: { minutes: 60, warmup: 10, sampleSeconds: 60, out: null, only: null, env: {}, build: true, coverColours: true },
  extra(flag, arg, o) {
    if (flag === '--minutes') o.minutes = arg.whole(2, 10000);
    else if (flag === '--warmup') o.warmup = arg.whole(0, 1000);
    else if (flag === '--sample-seconds') o.sampleSeconds = arg.whole(5, 600);
    else if (flag === '--out') o.out = arg.value();
    else if (flag === '--no-build') o.build = false;
    else if (flag === '--silent') o.silent = true;
    else if (flag === '--no-cover-colours') o.coverColours = false;
    else if (flag === '--only') o.only = new Set(arg.names([...ACTIONS, 'none']).filter((n) => n !== 'none'));
    else if (flag === '--env') {
      const [name, value] = arg.assignment();
      o.env[name] = value;
    } else return false;
    return true;
  },
});
// A short trial run keeps two thirds of its samples for the slopes.
const warmupMinutes = Math.min(opts.warmup, Math.floor(opts.minutes / 3));
const outDir = path.resolve(opts.out ?? path.join(BUILD, `soak-${new Date().toISOString().replace(/[:.]/g, '-')}`));

const started = performance.now();
const minutesIn = () => (performance.now() - started) / 60000;
const log = (...parts) => console.error(`[soak ${minutesIn().toFixed(1)} min]`, ...parts);
const verbose = (...parts) => { if (opts.verbose) log(...parts); };

// The listener's actions, each tolerant of a moment where it does not apply (a press during a
// transition is rightly ignored by the program; the soak only needs the program to work).
function listener(desktop, player, windowId) {
  const env = { ...desktop.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' };
  const cmd = (file, args) => run(file, args, { env, maxBuffer: 1 << 22 });
  const xdo = (...args) => cmd('xdotool', args);
  const click = async (x, y) => {
    await xdo('mousemove', '--sync', String(Math.round(x)), String(Math.round(y)), 'click', '1');
    await xdo('mousemove', '--sync', '0', '0');
  };
  const geometry = () => windowGeometry(desktop, windowId);
  const headerButton = async (index) => {
    const g = await geometry();
    // volume, settings, repaint, coverMatch, shareNodl, share: 34 px apart, the last 43 px in.
    return [g.x + g.width - 43 - 34 * (5 - index), g.y + TITLEBAR + 29];
  };
  const mpris = (method) => busCall(desktop, MPRIS, '/org/mpris/MediaPlayer2', `org.mpris.MediaPlayer2.Player.${method}`);
  return {
    async openFirstStation() {
      const g = await geometry();
      await click(g.x + g.width / 2, g.y + TITLEBAR + 40);
      await sleep(1500);
      return settledPlayButton(desktop, g);
    },
    async coverColoursOn() { await click(...await headerButton(3)); },
    nextByMediaControls: () => mpris('Next'),
    playShortcut: () => xdo('key', 'ctrl+shift+space'),
    async settings() {
      await openSettingsScreen(desktop, await geometry());
      await sleep(1500);
      await xdo('key', 'Escape');
    },
    async volumePopover() {
      await click(...await headerButton(0));
      await sleep(1500);
      await xdo('key', 'Escape');
    },
    async miniRoundTrip() {
      const g = await geometry();
      await click(g.x + g.width - 4 - 2 * 32 - 15, g.y + 17);
      await sleep(4000);
      const strip = await geometry();
      // The strip's expand button, second from the right of its 44 px buttons.
      if (strip.height < 100) await click(strip.x + strip.width - 22 - 44, strip.y + 28);
      await sleep(3000);
    },
    async hideAndShow() {
      await trayItem(desktop, 'Скрыть');
      await sleep(5000);
      await trayItem(desktop, 'Показать');
    },
    // Reads of the media controls' state, as a desktop widget makes them, with a few commands.
    async flood(calls) {
      const script = [
        'for i in $(seq', String(calls), '); do',
        `dbus-send --session --print-reply --dest=${MPRIS} /org/mpris/MediaPlayer2`,
        'org.freedesktop.DBus.Properties.GetAll string:org.mpris.MediaPlayer2.Player >/dev/null || exit 1;',
        'done',
      ].join(' ');
      // Several clients at once, as a shell, a widget and a notification area would be.
      await Promise.all([0, 1, 2, 3].map(() => cmd('sh', ['-c', script])));
      await mpris('Next');
      await mpris('PlayPause');
      await sleep(1000);
      await mpris('PlayPause');
    },
    alive: () => player.child.exitCode === null && player.child.signalCode === null,
  };
}

function sample(desktop, player) {
  const tree = processTree(player.child.pid);
  const row = { minute: minutesIn() };
  for (const { role } of ROLES) Object.assign(row, { [`${role}Pss`]: 0, [`${role}Uss`]: 0 });
  row.fds = 0;
  row.threads = 0;
  for (const p of tree) {
    const m = sampleProcess(p.pid);
    if (!m) continue;
    const r = ROLES.find(({ match }) => match(p.name, p.pid === player.child.pid));
    if (r) {
      row[`${r.role}Pss`] += m.pss;
      row[`${r.role}Uss`] += m.uss;
    }
    if (r?.role === 'web') {
      try {
        for (const [k, v] of Object.entries(mappingBreakdown(readFileSync(`/proc/${p.pid}/smaps`, 'utf8')))) {
          row[`web_${k}`] = (row[`web_${k}`] ?? 0) + v;
        }
      } catch { /* gone meanwhile */ }
    }
    row.fds += m.fds;
    row.threads += m.threads;
  }
  const tmp = folderUsage(desktop.dirs.tmp);
  row.tmpFiles = tmp.files;
  row.tmpKiB = tmp.bytes / 1024;
  row.logKiB = player.lines.reduce((n, l) => n + l.length + 1, 0) / 1024;
  row.logLines = player.lines.length;
  return row;
}

const FIGURES = [
  { key: 'hostPss', title: 'host PSS', unit: 'MiB', target: 1 },
  { key: 'hostUss', title: 'host USS', unit: 'MiB', target: 1 },
  { key: 'webPss', title: 'web process PSS', unit: 'MiB', target: 5 },
  { key: 'webUss', title: 'web process USS', unit: 'MiB', target: 5 },
  { key: 'networkPss', title: 'network process PSS', unit: 'MiB', target: 1 },
  { key: 'networkUss', title: 'network process USS', unit: 'MiB', target: 1 },
  { key: 'fds', title: 'open descriptors', unit: '', target: 0, whole: true },
  { key: 'threads', title: 'threads', unit: '', target: 0, whole: true },
  { key: 'tmpFiles', title: 'temporary files', unit: '', target: 0, whole: true },
  { key: 'tmpKiB', title: 'temporary folder', unit: 'KiB', target: 0, whole: true },
  { key: 'logLines', title: 'log lines', unit: '', target: null },
];

// Where the web process's private memory lies, to tell which part of it grows.
const BREAKDOWN = [
  ...MAPPING_KINDS.map((k) => ({ key: `web_${k}`, title: k })),
  { key: 'web_anonSmall', title: 'anon, maps < 1 MiB' },
  { key: 'web_anonMid', title: 'anon, maps 1-64 MiB' },
  { key: 'web_anonLarge', title: 'anon, maps >= 64 MiB' },
  { key: 'web_anonMaps', title: 'anon maps (count)', whole: true },
];

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const endsAbove = (values, n = 5) =>
  values.length > 2 * n && median(values.slice(-n)) > Math.max(...values.slice(0, n));

function report(samples, player, actions) {
  const kept = samples.filter((s) => s.minute >= warmupMinutes);
  const first = kept[0];
  const last = kept[kept.length - 1];
  const lines = [];
  const out = (line) => { console.log(line); lines.push(line); };
  out(`ORVANE soak: ${fmt(minutesIn(), 1)} min of accelerated life (tracks every ${TRACK_SECONDS} s), `
    + `${samples.length} samples, slopes over the ${kept.length} after a ${warmupMinutes} min warm-up`);
  if (opts.silent) out('silent: the station was opened, never played');
  if (!opts.coverColours) out('cover colours: off');
  if (opts.only) out(`only: ${[...opts.only].join(', ') || 'none'}`);
  if (Object.keys(opts.env).length) out(`env: ${Object.entries(opts.env).map(([k, v]) => `${k}=${v}`).join(' ')}`);
  out(`actions: ${Object.entries(actions).map(([k, v]) => `${k} ${v}`).join(', ')}`);
  out(`${'figure'.padEnd(28)}${'first'.padStart(10)}${'last'.padStart(10)}${'slope / h'.padStart(12)}   target / h`);
  for (const f of FIGURES) {
    const slope = slopePerHour(kept.map((s) => [s.minute, s[f.key]]));
    const digits = f.whole ? 0 : 1;
    // Counts come and go (a thread per stream start, a cover file of another size): one grew if
    // its usual level at the end lies above everything seen at the start.
    const grew = f.whole ? endsAbove(kept.map((s) => s[f.key])) : slope > f.target;
    const verdict = f.target === null ? '' : `${f.whole ? 'no growth' : `<= ${f.target}`}  ${grew ? 'OVER' : 'ok'}`;
    out(`${`${f.title}${f.unit ? ` (${f.unit})` : ''}`.padEnd(28)}${fmt(first[f.key], digits).padStart(10)}`
      + `${fmt(last[f.key], digits).padStart(10)}${fmt(slope, 2).padStart(12)}   ${verdict}`);
  }
  out('web process private memory by mapping (MiB):');
  for (const f of BREAKDOWN) {
    const slope = slopePerHour(kept.map((s) => [s.minute, s[f.key] ?? 0]));
    const digits = f.whole ? 0 : 1;
    out(`  ${f.title.padEnd(26)}${fmt(first[f.key] ?? 0, digits).padStart(10)}${fmt(last[f.key] ?? 0, digits).padStart(10)}`
      + `${fmt(slope, 2).padStart(12)}`);
  }
  const changes = Math.max(1, actions['track changes heard']);
  out(`log: ${player.lines.length} lines, ${fmt(player.lines.length / changes, 2)} per track change heard`);
  out('most repeated log lines (numbers masked):');
  for (const { text, count } of repeatedLines(player.lines, 8)) out(`  ${String(count).padStart(6)}  ${text.slice(0, 140)}`);
  return lines;
}

function plot(samples) {
  const data = path.join(outDir, 'samples.tsv');
  const keys = ['minute', ...FIGURES.map((f) => f.key), 'logKiB', ...BREAKDOWN.map((f) => f.key)];
  writeFileSync(data, `${keys.join('\t')}\n${samples.map((s) => keys.map((k) => s[k]).join('\t')).join('\n')}\n`);
  const svg = path.join(outDir, 'soak.svg');
  const panel = (title, ylabel, series) => [
    `set title "${title}"`, `set ylabel "${ylabel}"`,
    `plot ${series.map(([key, label]) => `"${data}" using "minute":"${key}" with linespoints title "${label}"`).join(', ')}`,
  ];
  const script = [
    `set terminal svg size 1000,1100 dynamic font "sans,11"`, `set output "${svg}"`,
    'set datafile separator "\\t"', 'set key autotitle columnhead', 'set key top left', 'set grid',
    'set xlabel "minutes"', `set arrow from ${warmupMinutes}, graph 0 to ${warmupMinutes}, graph 1 nohead dt 2`,
    'set multiplot layout 4,1',
    ...panel('Memory by process', 'MiB', [['hostPss', 'host PSS'], ['webPss', 'web PSS'], ['networkPss', 'network PSS'],
      ['hostUss', 'host USS'], ['webUss', 'web USS'], ['networkUss', 'network USS']]),
    ...panel('Descriptors and threads of the tree', 'count', [['fds', 'descriptors'], ['threads', 'threads']]),
    ...panel('Per-user temporary folder', 'files / KiB', [['tmpFiles', 'files'], ['tmpKiB', 'KiB']]),
    ...panel('Log', 'KiB', [['logKiB', 'log size']]),
    'unset multiplot',
  ].join('\n');
  const made = spawnSync('gnuplot', [], { input: script, encoding: 'utf8' });
  if (made.status !== 0) {
    log(`no plot: gnuplot failed (${made.error?.message ?? made.stderr.trim().split('\n')[0]}); the samples are in ${data}`);
    return null;
  }
  return svg;
}

async function main() {
  if (opts.build) buildTargets(['orvane-demo']);
  mkdirSync(outDir, { recursive: true });
  const { originPort, streamPort } = endpoints().demo;
  const stationOptions = { originPort, streamPort, trackSeconds: TRACK_SECONDS };
  let station = await startDemoStation(stationOptions);
  const desktop = await startDesktop();
  const player = launchPlayer(desktop, { extraEnv: opts.env });
  const samples = [];
  const actions = {
    'channel changes': 0, 'play shortcut presses': 0, 'settings opened': 0, 'volume popovers': 0,
    'mini round trips': 0, 'hide and show': 0, 'station drops': 0, 'media-control calls': 0,
    'track changes heard': 0,
  };
  let lastTitle = null;
  try {
    const id = await findWindow(desktop, '^ORVANE v\\.');
    await player.waitForLine(/\[ORVANE\] stream proxy http/, 30000);
    await sleep(1500);
    const you = listener(desktop, player, id);
    const play = await you.openFirstStation();
    if (!opts.silent) await run('xdotool', ['mousemove', '--sync', String(play[0]), String(play[1]), 'click', '1'], { env: desktop.env });
    await sleep(3000);
    if (opts.coverColours) await you.coverColoursOn();
    log(`playing; samples every ${opts.sampleSeconds} s for ${opts.minutes} min into ${outDir}`);

    const titleWatch = setInterval(async () => {
      try {
        const { stdout } = await run('playerctl', ['-p', 'orvane', 'metadata', 'title'], { env: desktop.env });
        if (stdout.trim() && stdout.trim() !== lastTitle) {
          lastTitle = stdout.trim();
          actions['track changes heard'] += 1;
        }
      } catch { /* between stations there may be no title */ }
    }, 2000);

    const end = started + opts.minutes * 60000;
    let nextSample = performance.now();
    for (let minute = 0; performance.now() < end; minute += 1) {
      const minuteStart = performance.now();
      const step = async (name, fn) => {
        if (opts.only && !opts.only.has(name)) return;
        try {
          await fn();
        } catch (e) {
          verbose(`${name} did not apply: ${e.message.split('\n')[0]}`);
        }
      };
      if (performance.now() >= nextSample) {
        samples.push(sample(desktop, player));
        verbose('sample', JSON.stringify(samples[samples.length - 1]));
        nextSample += opts.sampleSeconds * 1000;
      }
      if (!you.alive()) throw new Error(`the program ended: ${JSON.stringify(player.child.exitCode ?? player.child.signalCode)}`);
      await step('next', async () => { await you.nextByMediaControls(); actions['channel changes'] += 1; });
      await sleep(6000);
      await step('shortcut', async () => {
        await you.playShortcut();
        await sleep(2500);
        await you.playShortcut();
        actions['play shortcut presses'] += 2;
      });
      await sleep(4000);
      await step('settings', async () => { await you.settings(); actions['settings opened'] += 1; });
      await sleep(3000);
      await step('volume', async () => { await you.volumePopover(); actions['volume popovers'] += 1; });
      await sleep(3000);
      if (minute % 2 === 0) await step('mini', async () => { await you.miniRoundTrip(); actions['mini round trips'] += 1; });
      if (minute % 3 === 1) await step('hide', async () => { await you.hideAndShow(); actions['hide and show'] += 1; });
      if (minute % 10 === 7) {
        await step('drop', async () => {
          await station.close();
          await sleep(8000);
          station = await startDemoStation(stationOptions);
          actions['station drops'] += 1;
        });
      }
      if (minute % 15 === 12) {
        await step('flood', async () => {
          await you.flood(750);
          actions['media-control calls'] += 3003;
        });
      }
      const rest = minuteStart + 60000 - performance.now();
      if (rest > 0) await sleep(Math.min(rest, Math.max(0, end - performance.now())));
    }
    clearInterval(titleWatch);
    samples.push(sample(desktop, player));
    const lines = report(samples, player, actions);
    const svg = plot(samples);
    writeFileSync(path.join(outDir, 'report.txt'), `${lines.join('\n')}\n`);
    console.log(`report: ${path.join(outDir, 'report.txt')}${svg ? `, plot: ${svg}` : ''}`);
  } finally {
    await player.stop();
    await desktop.close();
    await station.close();
  }
}

main().catch((e) => {
  console.error(`soak failed: ${e.stack || e.message}`);
  process.exit(1);
});

