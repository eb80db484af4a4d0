// Time from the click on Play to the first audible frame, in the real program on a private
// headless desktop, for three cases: through the relay, with the relay refused by the station
// (the origin's stream.php wins), and the origin's stream on its own (the relay-refused time less
// the failed relay try), each for the first Play after launch and for a second Play after a Stop.
// Prints ratios measured in this one run; it asserts nothing.
//
//   node bench/playback/run.mjs [--runs N] [--verbose]
//
// Needs build/orvane-demo (or ORVANE_BUILD_DIR) and the demo station's fixed ports (the build's
// endpoints.json): do not run it while the end-to-end tests run.
import { existsSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';
import { BUILD } from '../../tools/endpoints.js';
import {
  startDesktop, launchPlayer, findWindow, windowGeometry, settledPlayButton, waitUntil, TITLEBAR,
} from '../../tools/headless-desktop/desktop.js';
import { startPointer } from '../support/pointer.js';
import { RATE } from '../../tools/headless-desktop/recorder.js';
import { playUntilSound } from '../support/play-until-sound.js';
import { median, fmt } from '../support/stats.js';
import { startBenchStation } from '../support/setup.js';

// The demo build's station, where the build put it.
const RELAY_UA = 'ORVANE-Desktop/1.0';

function usage(message) {
  if (message) console.error(message);
  console.error('usage: node bench/playback/run.mjs [--runs N] [--verbose]');
  process.exit(2);
}

function parseArgs(argv) {
  const opts = { runs: 5, verbose: false };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--verbose') opts.verbose = true;
    else if (a === '--runs' || a.startsWith('--runs=')) {
      const text = a === '--runs' ? argv[++i] : a.slice('--runs='.length);
      if (!/^[1-9][0-9]{0,2}$/.test(text ?? '')) usage(`--runs needs a whole number from 1 to 999, not "${text}"`);
      opts.runs = Number(text);
    } else usage(`unknown argument "${a}"`);
  }
  return opts;
}

const log = (...parts) => console.error(`[bench ${(performance.now() / 1000).toFixed(1)} s]`, ...parts);

// Every output line of the player with the time it reached us. WebKit writes the document's
// console to standard output, one line at a time, so arrival is within a few ms of the call.
function stampLines(player) {
  const stamped = [];
  for (const stream of [player.child.stdout, player.child.stderr]) {
    let buf = '';
    stream.on('data', (chunk) => {
      const t = performance.now();
      buf += chunk.toString();
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        stamped.push({ t, line: buf.slice(0, nl) });
        buf = buf.slice(nl + 1);
      }
    });
  }
  return stamped;
}

// Presses the button at the player's centre with a recording of the null sink running, and
// answers the time from the click to the first audible frame, with the console lines between
// the click and `until` (called once the sound is found).
async function measurePlay(desktop, pointer, play, stamped, verbose) {
  const { recorder, from: clickFrom, to: clickTo, ms: audible } = await playUntilSound(desktop, pointer, play);
  try {
    // More blocks after the sound tighten the clock bound too.
    await sleep(300);
    await recorder.stop();
    const until = performance.now();

    const click = (clickFrom + clickTo) / 2;
    const between = stamped.filter((s) => s.t >= clickFrom && s.t <= until);
    const tries = between.filter((s) => /\[ORVANE\] try stream /.test(s.line));
    return {
      audible,
      clickWindow: clickTo - clickFrom,
      blockMs: recorder.blockMs(),
      tries: tries.map((s) => ({ ms: s.t - click, url: s.line.replace(/^.*\[ORVANE\] try stream /, '').trim() })),
      lines: verbose ? between.map((s) => `${fmt(s.t - click).padStart(6)} ms  ${s.line}`) : [],
    };
  } finally {
    await recorder.stop();
  }
}

// One fresh desktop (fresh local storage) and program, the first station opened, then two
// measured Plays: the first after launch, and a second after a Stop, when the web view's media
// pipeline already exists.
async function oneRun(verbose) {
  const desktop = await startDesktop();
  let player = null;
  let pointer = null;
  try {
    player = launchPlayer(desktop);
    const stamped = stampLines(player);
    const id = await findWindow(desktop);
    const g = await windowGeometry(desktop, id);
    pointer = startPointer(desktop);
    // The document has asked the host for the relay's address: boot is past the relay set-up.
    await waitUntil(() => stamped.find((s) => /\[ORVANE\] stream proxy http/.test(s.line)),
      { ms: 20000, every: 20, what: 'the document\'s boot' });
    await sleep(1000);
    await pointer.move(g.x + g.width / 2, g.y + TITLEBAR + 40);
    await pointer.click();
    await sleep(1500);
    // Found before the clock starts: where the button sits once the cover has come.
    const play = await settledPlayButton(desktop, g);

    const first = await measurePlay(desktop, pointer, play, stamped, verbose);
    // Stop (the same button), then let the fade-out and the stream's end settle.
    await pointer.move(...play);
    await pointer.click();
    await sleep(1500);
    const second = await measurePlay(desktop, pointer, play, stamped, verbose);
    return { first, second };
  } finally {
    if (pointer) pointer.close();
    if (player) await player.stop();
    await desktop.close();
  }
}

const summary = (xs, digits) => (xs.length
  ? `min ${fmt(Math.min(...xs), digits)}  median ${fmt(median(xs), digits)}  max ${fmt(Math.max(...xs), digits)}`
  : 'no runs');

const CASES = [
  { key: 'relay', title: 'through the relay' },
  { key: 'failing', title: 'relay refused by the station', fault: { header: { 'user-agent': RELAY_UA }, mount: 'orvn', action: 'refuse' } },
];
const PLAYS = [
  { key: 'first', title: 'first Play after launch (the web view builds its media pipeline on this Play)' },
  { key: 'second', title: 'second Play, after a Stop (media pipeline already built)' },
];

function describeRun(m) {
  return `audible at ${fmt(m.audible)} ms; tries ${m.tries.map((t) => `${fmt(t.ms)} ms ${t.url}`).join(', ')}`;
}

// The origin's stream first in line: the relay-refused Play without its failed relay try,
// measured between the first two "try stream" lines (the "advance" line falls in between).
function deriveDirect(m) {
  if (!m || m.tries.length < 2 || !/stream\.php\?mount=orvn/.test(m.tries[1].url)) return null;
  const relayTry = m.tries[1].ms - m.tries[0].ms;
  return { ...m, audible: m.audible - relayTry, relayTry };
}

function report(title, relay, failing) {
  const direct = failing.map(deriveDirect);
  const ok = (ms) => ms.filter(Boolean);
  const times = (ms) => ok(ms).map((m) => m.audible);
  const ratios = (a, b) => a.map((x, i) => (x && b[i] ? x.audible / b[i].audible : null)).filter((v) => v !== null);
  console.log(title);
  console.log(`  relay               ms: ${summary(times(relay))}   (${ok(relay).length}/${relay.length} runs)`);
  console.log(`  relay refused       ms: ${summary(times(failing))}   (${ok(failing).length}/${failing.length} runs)`);
  console.log(`  direct (derived)    ms: ${summary(times(direct))}   (${ok(direct).length}/${direct.length} runs)`);
  console.log(`  failed relay try    ms: ${summary(ok(direct).map((m) => m.relayTry))}`);
  console.log(`  ratio relay-refused / relay: ${summary(ratios(failing, relay), 2)}`);
  console.log(`  ratio relay / direct:        ${summary(ratios(relay, direct), 2)}`);
  console.log(`  raw medians: relay ${fmt(median(times(relay)))} ms, relay refused ${fmt(median(times(failing)))} ms, `
    + `direct ${fmt(median(times(direct)))} ms`);
}

async function main() {
  const opts = parseArgs(process.argv.slice(2));
  const binary = path.join(BUILD, 'orvane-demo');
  if (!existsSync(binary)) {
    console.error(`${binary} is missing: cmake -S . -B build -G Ninja && ninja -C build -j2 orvane-demo`);
    process.exit(1);
  }

  // results[case][play] is one measurement per run, null where the run failed.
  const results = {};
  for (const c of CASES) {
    const station = await startBenchStation();
    if (c.fault) station.addFault(c.fault);
    results[c.key] = { first: [], second: [] };
    try {
      for (let i = 0; i < opts.runs; i++) {
        try {
          const r = await oneRun(opts.verbose);
          for (const p of PLAYS) {
            results[c.key][p.key].push(r[p.key]);
            for (const line of r[p.key].lines) log(line);
            log(`${c.key} run ${i + 1}, ${p.key} Play: ${describeRun(r[p.key])}`);
          }
        } catch (e) {
          for (const p of PLAYS) results[c.key][p.key].push(null);
          log(`${c.key} run ${i + 1} failed: ${e.message}`);
        }
      }
    } finally {
      await station.close();
    }
  }

  if (CASES.some((c) => results[c.key].first.every((m) => m === null))) {
    console.error('no successful run in at least one case; nothing to compare');
    process.exit(1);
  }
  console.log(`Play click -> first audible frame (a sample above 2% of full scale on null.monitor), ${opts.runs} run(s) per case;`);
  console.log('ratios pair run i of one case with run i of the other');
  for (const p of PLAYS) report(p.title, results.relay[p.key], results.failing[p.key]);
  const all = CASES.flatMap((c) => PLAYS.flatMap((p) => results[c.key][p.key])).filter(Boolean);
  console.log(`click -> first "try stream" line ms: ${summary(all.map((m) => m.tries[0]?.ms ?? NaN).filter(Number.isFinite))}`);
  console.log(`resolution: click known within ${fmt(median(all.map((m) => m.clickWindow)), 1)} ms (median), `
    + `recording delivered in blocks of ${fmt(median(all.map((m) => m.blockMs)), 1)} ms (median), one frame = ${fmt(1000 / RATE, 3)} ms`);
}

main().catch((e) => {
  console.error(e.stack ?? String(e));
  process.exit(1);
});
