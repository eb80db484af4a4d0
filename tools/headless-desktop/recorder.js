// A continuous raw recording of the null sink's monitor, scanned as it arrives: the first audible
// frame, and silent gaps once sound has begun.
//
// Clock alignment: the last frame of every block was rendered no later than the block reached
// us, so start <= arrival - framesSoFar / RATE for each block; the smallest such bound over the
// whole recording is the estimate of when frame 0 was rendered. Its error is the shortest
// delivery delay of any block (a few ms with 10 ms blocks), always towards "later".
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';

export const RATE = 44100;
const CHANNELS = 2;
const FRAME_BYTES = 2 * CHANNELS;
// "Audible": one sample whose magnitude exceeds 2 % of full scale.
const THRESHOLD = Math.round(0.02 * 32768);
// A gap: this long with every sample at most SILENT in magnitude, after the first audible frame.
const SILENT = 8;
const GAP_FRAMES = Math.round(0.02 * RATE);
// parec's requested latency: the null sink then hands the monitor ~10 ms blocks, which bounds
// how well the recording's clock can be tied to ours.
const REC_LATENCY_MS = 10;

export function startRecorder(desktop) {
  const rec = spawn('parec', ['-d', 'null.monitor', '--raw', '--format=s16le', `--rate=${RATE}`,
    `--channels=${CHANNELS}`, `--latency-msec=${REC_LATENCY_MS}`], { env: desktop.env, stdio: ['ignore', 'pipe', 'ignore'] });
  const r = {
    frames: 0,
    blocks: 0,
    startBound: Infinity,
    firstLoudFrame: -1,
    silentRun: 0,
    gaps: [],
    carry: Buffer.alloc(0),
    failed: null,
  };
  rec.on('error', (e) => { r.failed = e; });
  rec.stdout.on('data', (chunk) => {
    const now = performance.now();
    const buf = r.carry.length ? Buffer.concat([r.carry, chunk]) : chunk;
    const whole = buf.length - (buf.length % FRAME_BYTES);
    for (let off = 0; off < whole; off += FRAME_BYTES) {
      const frame = r.frames + off / FRAME_BYTES;
      const peak = Math.max(Math.abs(buf.readInt16LE(off)), Math.abs(buf.readInt16LE(off + 2)));
      if (r.firstLoudFrame < 0) {
        if (peak > THRESHOLD) r.firstLoudFrame = frame;
        continue;
      }
      if (peak <= SILENT) {
        r.silentRun += 1;
      } else {
        if (r.silentRun >= GAP_FRAMES) r.gaps.push({ at: frame - r.silentRun, frames: r.silentRun });
        r.silentRun = 0;
      }
    }
    r.frames += whole / FRAME_BYTES;
    r.carry = Buffer.from(buf.subarray(whole));
    r.blocks += 1;
    r.startBound = Math.min(r.startBound, now - (r.frames / RATE) * 1000);
  });
  return {
    state: r,
    frameTime: (frame) => r.startBound + (frame / RATE) * 1000,
    // Silent stretches of at least 20 ms since the first audible frame, in ms, the one still
    // running included.
    gapsMs: () => [...r.gaps.map((g) => g.frames), ...(r.silentRun >= GAP_FRAMES ? [r.silentRun] : [])]
      .map((n) => (n / RATE) * 1000),
    blockMs: () => ((r.frames / RATE) * 1000) / Math.max(1, r.blocks),
    async stop() {
      if (rec.exitCode !== null || rec.signalCode !== null) return;
      const gone = new Promise((resolve) => rec.once('exit', resolve));
      rec.kill('SIGINT');
      const t = setTimeout(() => rec.kill('SIGKILL'), 3000);
      await gone;
      clearTimeout(t);
    },
  };
}
