// What the web view itself does with memory while it plays a stream: a bare page (bare-view.py)
// holding one <audio> element plays the demo station's endless MP3 on a private desktop, with
// none of the player's document, host or covers, and its web process is sampled as the soak
// samples the player's. A growth seen here belongs to the web view and its media pipeline.
//
//   node bench/soak/bare.mjs [--minutes N] [--sample-seconds S] [--restart-seconds R]
//                            [--pressure-limit MB] [--do CHORE,...] [--cross-origin] [--env NAME=VALUE]...
//
// --do adds one of the player's chores every track change (6 s): fetch, cover, sample, meta, text, theme,
// bridge
// (bare-view.py says what each does), so that each can be measured alone.
//
// The station listens on ports the system picks, so this runs beside anything else.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDesktop, launchPlayer } from '../../tools/headless-desktop/desktop.js';
import { startDemoStation } from '../../tools/demo-station/station.js';
import { processTree } from '../support/process-tree.js';
import { benchArgs } from '../support/args.js';
import { fmt } from '../support/stats.js';
import { slopePerHour, sampleProcess, mappingBreakdown } from './measure.js';

const CHORES = ['fetch', 'cover', 'sample', 'meta', 'text', 'theme', 'bridge'];
const HERE = path.dirname(fileURLToPath(import.meta.url));
const opts = benchArgs(process.argv.slice(2), {
  usage: 'node bench/soak/bare.mjs [--minutes N] [--sample-seconds S] [--restart-seconds R] '
    + '[--pressure-limit MB] [--do CHORE,...] [--cross-origin] [--env NAME=VALUE]...',
  defaults: { minutes: 10, sampleSeconds: 20, restartSeconds: 0, pressureLimit: 0, do: '', crossOrigin: false, env: {} },
  extra(flag, arg, o) {
    if (flag === '--minutes') o.minutes = arg.whole(1, 10000);
    else if (flag === '--sample-seconds') o.sampleSeconds = arg.whole(5, 600);
    else if (flag === '--restart-seconds') o.restartSeconds = arg.whole(0, 3600);
    else if (flag === '--pressure-limit') o.pressureLimit = arg.whole(0, 100000);
    else if (flag === '--cross-origin') o.crossOrigin = true;
    else if (flag === '--do') o.do = arg.names(CHORES).join(',');
    else if (flag === '--env') {
      const [name, value] = arg.assignment();
      o.env[name] = value;
    } else return false;
    return true;
  },
});

function sampleWeb(root) {
  const web = processTree(root).filter((p) => p.name.startsWith('WebKitWebProces'));
  const row = { uss: 0, pss: 0 };
  for (const p of web) {
    const m = sampleProcess(p.pid);
    if (!m) continue;
    row.uss += m.uss;
    row.pss += m.pss;
    try {
      for (const [k, v] of Object.entries(mappingBreakdown(readFileSync(`/proc/${p.pid}/smaps`, 'utf8')))) {
        row[k] = (row[k] ?? 0) + v;
      }
    } catch { /* gone meanwhile */ }
  }
  return row;
}

async function main() {
  const station = await startDemoStation({ originPort: 0, streamPort: 0, trackSeconds: 6 });
  const desktop = await startDesktop();
  const args = [path.join(HERE, 'bare-view.py'), `${station.origin}/live/orvn`,
    '--restart-seconds', String(opts.restartSeconds), '--pressure-limit', String(opts.pressureLimit),
    '--origin', station.origin, '--tick', '6', '--do', opts.do, ...(opts.crossOrigin ? ['--cross-origin'] : [])];
  const view = launchPlayer(desktop, { binary: '/usr/bin/python3', args, extraEnv: opts.env });
  try {
    await view.waitForLine(/playing/, 30000);
    const started = Date.now();
    const samples = [];
    while (Date.now() - started < opts.minutes * 60000) {
      samples.push({ minute: (Date.now() - started) / 60000, ...sampleWeb(view.child.pid) });
      if (view.child.exitCode !== null) throw new Error('the bare view ended');
      await sleep(opts.sampleSeconds * 1000);
    }
    samples.push({ minute: (Date.now() - started) / 60000, ...sampleWeb(view.child.pid) });
    const first = samples[0];
    const last = samples[samples.length - 1];
    console.log(`bare web view: ${fmt(last.minute, 1)} min, restart every ${opts.restartSeconds || '-'} s, `
      + `pressure limit ${opts.pressureLimit || 'default'}, chores ${opts.do || 'none'}, cross-origin ${opts.crossOrigin}, env ${JSON.stringify(opts.env)}`);
    for (const key of ['uss', 'pss', 'heap', 'anon', 'anonSmall', 'anonMid', 'anonLarge', 'shm', 'file', 'anonMaps']) {
      const slope = slopePerHour(samples.map((s) => [s.minute, s[key] ?? 0]));
      console.log(`${key.padEnd(12)}${fmt(first[key] ?? 0, 1).padStart(10)}${fmt(last[key] ?? 0, 1).padStart(10)}`
        + `${fmt(slope, 1).padStart(10)} /h`);
    }
    const restarts = view.lines.filter((l) => /refused|chore failed/.test(l));
    if (restarts.length) console.log(`play refused ${restarts.length} times: ${restarts[0]}`);
  } finally {
    await view.stop();
    await desktop.close();
    await station.close();
  }
}

main().catch((e) => {
  console.error(`bare probe failed: ${e.stack || e.message}`);
  process.exit(1);
});
