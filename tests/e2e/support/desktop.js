// A private headless desktop for one end-to-end test file: its own X server, window manager,
// session bus, sound server (a null sink whose monitor can be recorded), home and temporary
// folder, so several test files never see each other's player or lock file.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(here, '..', '..', '..');
export const BUILD = process.env.ORVANE_BUILD_DIR || path.join(ROOT, 'build');

// The demo build's station ports as the build folder was configured (ORVANE_DEMO_ORIGIN,
// ORVANE_DEMO_STREAM_PORT), so a build made for other ports, to keep clear of a demo already
// running on the machine, is tested on those.
export function demoStationPorts() {
  let cache = '';
  try {
    cache = readFileSync(path.join(BUILD, 'CMakeCache.txt'), 'utf8');
  } catch (_) {
    // no cache: the defaults
  }
  const origin = /^ORVANE_DEMO_ORIGIN:STRING=http:\/\/127\.0\.0\.1:(\d+)\s*$/m.exec(cache);
  const stream = /^ORVANE_DEMO_STREAM_PORT:STRING=(\d+)\s*$/m.exec(cache);
  return { originPort: origin ? Number(origin[1]) : 18080, streamPort: stream ? Number(stream[1]) : 18000 };
}

function firstLine(stream, ms, what) {
  return new Promise((resolve, reject) => {
    let buf = '';
    const timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms);
    stream.on('data', (chunk) => {
      buf += chunk.toString();
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(buf.slice(0, nl).trim());
      }
    });
  });
}

export async function waitUntil(check, { ms = 10000, every = 100, what = 'condition' } = {}) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      const v = await check();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(every);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// The web view's helper processes outlive the player by a moment and may still write their
// caches while the folder goes.
function removeTree(dir) {
  rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

async function stopAll(children) {
  const running = children.filter((c) => c.exitCode === null && c.signalCode === null).reverse();
  const gone = running.map((c) => new Promise((resolve) => c.once('exit', resolve)));
  for (const child of running) child.kill('SIGTERM');
  const timer = setTimeout(() => running.forEach((c) => c.kill('SIGKILL')), 3000);
  await Promise.all(gone);
  clearTimeout(timer);
}

export async function startDesktop() {
  const dir = mkdtempSync(path.join(tmpdir(), 'orvane-e2e-'));
  const children = [];
  try {
    return await buildDesktop(dir, children);
  } catch (e) {
    // A half-made desktop must not outlive the failure: its processes would keep the test alive.
    await stopAll(children);
    removeTree(dir);
    throw e;
  }
}

async function buildDesktop(dir, children) {
  const dirs = {};
  for (const name of ['run', 'home', 'tmp', 'data', 'config', 'cache']) {
    dirs[name] = path.join(dir, name);
    mkdirSync(dirs[name]);
  }
  chmodSync(dirs.run, 0o700);
  const keep = (child) => {
    children.push(child);
    child.on('error', () => {});
    return child;
  };

  const xvfb = keep(
    spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
      stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
    }),
  );
  const display = `:${await firstLine(xvfb.stdio[3], 10000, 'Xvfb')}`;

  const bus = keep(
    spawn('dbus-daemon', ['--session', '--nofork', '--nopidfile', '--print-address=1',
      `--address=unix:path=${path.join(dir, 'bus')}`], { stdio: ['ignore', 'pipe', 'ignore'] }),
  );
  const busAddress = await firstLine(bus.stdout, 10000, 'dbus-daemon');

  const env = {
    ...process.env,
    DISPLAY: display,
    DBUS_SESSION_BUS_ADDRESS: busAddress,
    XDG_RUNTIME_DIR: dirs.run,
    HOME: dirs.home,
    TMPDIR: dirs.tmp,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
  };
  delete env.WAYLAND_DISPLAY;

  keep(spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1', '--disallow-exit',
    '--load=module-null-sink sink_name=null', '--load=module-native-protocol-unix'],
  { env, stdio: 'ignore' }));

  // The window manager now and then loses its first connection on a loaded machine; start it
  // again rather than fail the test file.
  let managerLog = '';
  for (let attempt = 1; ; attempt++) {
    const manager = keep(spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] }));
    manager.stderr.on('data', (chunk) => { managerLog += chunk; });
    try {
      await waitUntil(async () => {
        if (manager.exitCode !== null) throw new Error(`openbox exited: ${managerLog.trim()}`);
        return (await run('wmctrl', ['-m'], { env })).stdout.includes('Openbox');
      }, { ms: 15000, what: 'window manager' });
      break;
    } catch (e) {
      if (attempt >= 3) throw e;
      if (manager.exitCode === null) manager.kill('SIGKILL');
    }
  }
  await waitUntil(async () => (await run('pactl', ['info'], { env })).stdout.includes('null'),
    { what: 'sound server' });

  return {
    dir,
    dirs,
    env,
    display,
    async close() {
      await stopAll(children);
      removeTree(dir);
    },
    cmd: (file, args) => run(file, args, { env }),
  };
}

// One run of the player binary in a desktop (a build-folder name or an absolute path); its output
// lines are kept for the test to read.
export function launchPlayer(desktop, { binary = 'orvane-demo', extraEnv = {} } = {}) {
  const child = spawn(path.resolve(BUILD, binary), [], {
    env: { ...desktop.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const waiters = new Set();
  const feed = (stream) => {
    let buf = '';
    stream.on('data', (chunk) => {
      buf += chunk.toString();
      let nl;
      while ((nl = buf.indexOf('\n')) >= 0) {
        const line = buf.slice(0, nl);
        buf = buf.slice(nl + 1);
        lines.push(line);
        if (process.env.ORVANE_E2E_VERBOSE) console.error(`[player ${child.pid}] ${line}`);
        for (const w of waiters) w();
      }
    });
  };
  feed(child.stdout);
  feed(child.stderr);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    child,
    lines,
    exited,
    // Resolves with the first output line matching `re` (seen before or after the call).
    waitForLine(re, ms = 15000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const hit = lines.find((l) => re.test(l));
          if (hit !== undefined) {
            waiters.delete(check);
            clearTimeout(timer);
            resolve(hit);
          }
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`no line matching ${re} in ${ms} ms; saw:\n${lines.join('\n')}`));
        }, ms);
        waiters.add(check);
        check();
      });
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const t = setTimeout(() => child.kill('SIGKILL'), 5000);
      const r = await exited;
      clearTimeout(t);
      return r;
    },
  };
}

export async function findWindow(desktop, name = '^ORVANE v\\.1\\.4\\.10$', ms = 20000) {
  return waitUntil(async () => {
    const { stdout } = await desktop.cmd('xdotool', ['search', '--onlyvisible', '--name', name]);
    return stdout.trim().split('\n')[0] || null;
  }, { ms, what: `window ${name}` });
}

export async function windowGeometry(desktop, id) {
  const { stdout } = await desktop.cmd('xdotool', ['getwindowgeometry', '--shell', id]);
  const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: +g.X, y: +g.Y, width: +g.WIDTH, height: +g.HEIGHT };
}

export async function windowName(desktop, id) {
  return (await desktop.cmd('xdotool', ['getwindowname', id])).stdout.trim();
}

export async function screenshot(desktop, file, id = 'root') {
  await desktop.cmd('import', ['-window', id, file]);
  return file;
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

// Records what the sound server plays for `seconds` and answers its RMS amplitude (0 = silence).
export async function playedLoudness(desktop, seconds = 2) {
  const file = path.join(desktop.dir, `rec-${Date.now()}.wav`);
  const rec = spawn('parec', ['-d', 'null.monitor', '--format=s16le', '--rate=44100',
    '--channels=2', '--file-format=wav', file], { env: desktop.env, stdio: 'ignore' });
  await sleep(seconds * 1000);
  rec.kill('SIGINT');
  await new Promise((resolve) => rec.on('exit', resolve));
  // sox writes its statistics to standard error.
  const { stderr } = await desktop.cmd('sox', [file, '-n', 'stat']);
  rmSync(file, { force: true });
  const m = /RMS\s+amplitude:\s+([0-9.]+)/.exec(stderr);
  return m ? Number(m[1]) : 0;
}
