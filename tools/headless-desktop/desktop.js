// A private headless desktop: its own X server, window manager, session bus, sound server (a null
// sink whose monitor can be recorded), home and temporary folder, so a run never sees another
// run's player, settings or lock file. The one implementation behind scripts/run, the end-to-end
// tests and the benchmarks.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, chmodSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { BUILD } from '../endpoints.js';

const run = promisify(execFile);
// A session bus as the standard one, less the service folders it would start programs from.
const BUS_WITHOUT_ACTIVATION = fileURLToPath(new URL('session-bus-without-activation.conf', import.meta.url));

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

// Players are stopped with their whole process group first, so nothing should still write here;
// a folder that cannot go is left behind with a warning rather than failing the caller.
function removeTree(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
  } catch (e) {
    console.warn(`headless desktop: left ${dir} behind: ${e.message}`);
  }
}

function groupAlive(pgid) {
  try {
    process.kill(-pgid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// Ends what is left of a process group (the web view's helper processes outlive the player by a
// moment and may still write their caches) and waits until it is gone.
async function endGroup(pgid, ms = 3000) {
  if (!groupAlive(pgid)) return;
  try {
    process.kill(-pgid, 'SIGTERM');
  } catch {
    return;
  }
  const end = Date.now() + ms;
  while (groupAlive(pgid) && Date.now() < end) await sleep(50);
  if (groupAlive(pgid)) {
    try {
      process.kill(-pgid, 'SIGKILL');
    } catch {
      return;
    }
    while (groupAlive(pgid)) await sleep(50);
  }
}

async function stopAll(children) {
  const running = children.filter((c) => c.exitCode === null && c.signalCode === null).reverse();
  const gone = running.map((c) => new Promise((resolve) => c.once('exit', resolve)));
  for (const child of running) child.kill('SIGTERM');
  const timer = setTimeout(() => running.forEach((c) => c.kill('SIGKILL')), 3000);
  await Promise.all(gone);
  clearTimeout(timer);
}

// Options:
//   screen         the one display of the default X server (Xvfb), "WxHxDEPTH"
//   displays       ['WxH', ...]: several displays instead, left to right from the origin, the
//                  first one primary. Xvfb shows GDK one monitor whatever its options, so these
//                  run on Xorg with its dummy driver (xserver-xorg-video-dummy).
//   windowManager  false: no window manager (openbox keeps a window a program moves on screen)
//   sound          false: no sound server
//   busActivation  false: the session bus starts no service by itself (a notification daemon
//                  installed on the machine, say): a name is there only while a program owns it
export async function startDesktop({
  screen = '1280x800x24', displays = null, windowManager = true, sound = true, busActivation = true,
} = {}) {
  const dir = mkdtempSync(path.join(tmpdir(), 'orvane-desktop-'));
  const children = [];
  try {
    return await buildDesktop(dir, children, { screen, displays, windowManager, sound, busActivation });
  } catch (e) {
    // A half-made desktop must not outlive the failure: its processes would keep the caller alive.
    await stopAll(children);
    removeTree(dir);
    throw e;
  }
}

// The dummy driver's outputs DUMMY0..15 start off; each display is one of them with a mode made
// for its size. The virtual screen only bounds how far they reach.
const XORG_CONF = `Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 8192 4096
  EndSubSection
EndSection
`;

async function startXorg(dir, keep, displays) {
  const conf = path.join(dir, 'xorg.conf');
  const confDir = path.join(dir, 'xorg.conf.d');
  writeFileSync(conf, XORG_CONF);
  mkdirSync(confDir);
  const server = keep(spawn('Xorg', ['-config', conf, '-configdir', confDir,
    '-logfile', path.join(dir, 'xorg.log'), '-nolisten', 'tcp', '-noreset', '-novtswitch', '-sharevts',
    '-displayfd', '3'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] }));
  const display = `:${await firstLine(server.stdio[3], 20000, 'Xorg')}`;
  const env = { ...process.env, DISPLAY: display };
  const xrandr = (...args) => run('xrandr', args, { env });
  let left = 0;
  for (const [i, size] of displays.entries()) {
    const [width, height] = size.split('x').map(Number);
    const mode = `orvane-${width}x${height}`;
    const { stdout } = await run('gtf', [String(width), String(height), '60'], { env });
    const line = /Modeline\s+"[^"]*"\s+(.*)/.exec(stdout);
    if (!line) throw new Error(`no mode line for ${size}`);
    await xrandr('--newmode', mode, ...line[1].trim().split(/\s+/)).catch(() => {});
    await xrandr('--addmode', `DUMMY${i}`, mode);
    await xrandr('--output', `DUMMY${i}`, '--mode', mode, '--pos', `${left}x0`, ...(i === 0 ? ['--primary'] : []));
    left += width;
  }
  // A full query makes the server probe its outputs again: until then it reports the outputs
  // just switched on as disconnected to clients that read its cached state, as GDK does.
  await xrandr('--query');
  return { server, display };
}

async function buildDesktop(dir, children, { screen, displays, windowManager, sound, busActivation }) {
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

  let xServer;
  let display;
  if (displays && displays.length) {
    ({ server: xServer, display } = await startXorg(dir, keep, displays));
  } else {
    xServer = keep(
      spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
        stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
      }),
    );
    display = `:${await firstLine(xServer.stdio[3], 10000, 'Xvfb')}`;
  }

  const busConfig = busActivation ? ['--session'] : [`--config-file=${BUS_WITHOUT_ACTIVATION}`];
  const bus = keep(
    spawn('dbus-daemon', [...busConfig, '--nofork', '--nopidfile', '--print-address=1',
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
    XDG_SESSION_TYPE: 'x11',
  };
  delete env.WAYLAND_DISPLAY;

  const soundServer = sound ? keep(spawn('pulseaudio', ['-n', '--daemonize=no', '--exit-idle-time=-1',
    '--disallow-exit', '--load=module-null-sink sink_name=null', '--load=module-native-protocol-unix'],
  { env, stdio: 'ignore' })) : null;

  // The window manager now and then loses its first connection on a loaded machine; start it
  // again rather than fail.
  let managerLog = '';
  for (let attempt = 1; windowManager; attempt++) {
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
  if (soundServer) {
    await waitUntil(async () => (await run('pactl', ['info'], { env })).stdout.includes('null'),
      { what: 'sound server' });
  }

  let closing = null;
  const groups = new Set();
  return {
    dir,
    dirs,
    env,
    display,
    // For measuring what a program costs the servers it talks to.
    servers: { x: xServer.pid, sound: soundServer?.pid },
    // Process groups of the programs launched here, ended before the desktop goes.
    groups,
    close() {
      closing ??= (async () => {
        await Promise.all([...groups].map((pgid) => endGroup(pgid)));
        await stopAll(children);
        removeTree(dir);
      })();
      return closing;
    },
    // Tools print in the locale they are given (gdbus turns Cyrillic into "?" under C), so they
    // get UTF-8 whatever the caller's; the programs under test keep the desktop's own settings.
    cmd: (file, args) => run(file, args, { env: { ...env, LC_ALL: 'C.UTF-8' } }),
  };
}

// One run of a program of the build (or any path) in a desktop, in a process group of its own
// with the helper processes it starts; its output lines are kept for the caller to read, and
// handed to onLine as they come.
export function launchPlayer(desktop, {
  binary = 'orvane-demo', args = [], extraEnv = {}, onLine = null,
} = {}) {
  const child = spawn(path.resolve(BUILD, binary), args, {
    env: { ...desktop.env, ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  if (child.pid !== undefined) desktop.groups?.add(child.pid);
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
        if (onLine) onLine(line);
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
      if (child.pid !== undefined) await endGroup(child.pid);
      return r;
    },
  };
}

// The visible windows whose name matches. xdotool exits 1 both when nothing matches and when a
// window it is looking at goes away mid-search (BadWindow); the second is a race worth another try,
// not an answer.
export async function visibleWindows(desktop, name = '^ORVANE v') {
  for (let attempt = 0; ; attempt++) {
    try {
      const { stdout } = await desktop.cmd('xdotool', ['search', '--onlyvisible', '--name', name]);
      return stdout.trim().split('\n').filter(Boolean);
    } catch (e) {
      const raced = /BadWindow/.test(e.stderr ?? '');
      if (raced && attempt < 5) continue;
      if (!raced && e.code === 1 && !(e.stdout ?? '').trim()) return [];
      throw e;
    }
  }
}

export async function findWindow(desktop, name = '^ORVANE v\\.1\\.4\\.10$', ms = 30000) {
  return waitUntil(async () => (await visibleWindows(desktop, name))[0] ?? null, { ms, what: `window ${name}` });
}

export async function windowGeometry(desktop, id) {
  const { stdout } = await desktop.cmd('xdotool', ['getwindowgeometry', '--shell', id]);
  const g = Object.fromEntries(stdout.trim().split('\n').map((l) => l.split('=')));
  return { x: +g.X, y: +g.Y, width: +g.WIDTH, height: +g.HEIGHT };
}

export async function windowName(desktop, id) {
  return (await desktop.cmd('xdotool', ['getwindowname', id])).stdout.trim();
}

// The program on the session bus: its media-player name, and its tray menu, served by the
// connection that holds that name.
export const MEDIA_PLAYER_NAME = 'org.mpris.MediaPlayer2.orvane';
export const TRAY_MENU_PATH = '/org/ayatana/NotificationItem/orvane/Menu';

// One method call on the desktop's session bus; gdbus's printed answer.
export async function busCall(desktop, dest, objectPath, method, ...args) {
  return (await desktop.cmd('gdbus', ['call', '--session', '--dest', dest, '--object-path', objectPath,
    '--method', method, ...args])).stdout;
}

// The unique name of the connection that holds a well-known name.
export async function busOwner(desktop, name) {
  const answer = await busCall(desktop, 'org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.GetNameOwner', name);
  const owner = /'([^']+)'/.exec(answer)?.[1];
  if (!owner) throw new Error(`no owner of ${name}: ${answer}`);
  return owner;
}

// The tray menu's items as a tray host reads them: [{ id, label, toggle }] in order, separators
// left out.
export async function trayMenu(desktop, owner = null) {
  const layout = await busCall(desktop, owner ?? await busOwner(desktop, MEDIA_PLAYER_NAME), TRAY_MENU_PATH,
    'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []');
  return [...layout.matchAll(/\((\d+), \{([^}]*)\}/g)]
    .map(([, id, props]) => {
      // gdbus quotes a text holding an apostrophe in double quotes.
      const label = /'label': <(?:'([^']*)'|"([^"]*)")>/.exec(props);
      return {
        id: Number(id),
        label: label ? label[1] ?? label[2] : undefined,
        toggle: /'toggle-state': <(-?\d+)>/.exec(props)?.[1],
      };
    })
    .filter((item) => item.label);
}

// Clicks the tray menu's item shown as `label`, as a tray host does.
export async function trayItem(desktop, label) {
  const owner = await busOwner(desktop, MEDIA_PLAYER_NAME);
  const menu = await trayMenu(desktop, owner);
  const item = menu.find((i) => i.label === label);
  if (!item) throw new Error(`no tray item ${label} among ${menu.map((i) => i.label).join(', ')}`);
  await busCall(desktop, owner, TRAY_MENU_PATH, 'com.canonical.dbusmenu.Event',
    '--', String(item.id), 'clicked', '<0>', '0');
}

export async function screenshot(desktop, file, id = 'root') {
  await desktop.cmd('import', ['-window', id, file]);
  return file;
}

// Centre of the player's Play button, found on screen: the lowest thing drawn on the window's
// centre line is the bottom of its ring, and the ring is 96 logical pixels across. Where it
// sits depends on the cover and on how many lines the track takes.
export async function playButtonCentre(desktop, g) {
  const file = path.join(desktop.dir, `play-${process.pid}-${Date.now()}.png`);
  await screenshot(desktop, file);
  const x = Math.round(g.x + g.width / 2);
  const top = g.y + 300;
  const height = 360;
  const { stdout } = await desktop.cmd('convert', [file, '-crop', `1x${height}+${x}+${top}`, '+repage', 'txt:-']);
  rmSync(file, { force: true });
  const colours = stdout.split('\n').slice(1).map((l) => /#[0-9A-F]{6}/i.exec(l)?.[0]).filter(Boolean);
  const background = colours[colours.length - 1];
  let bottom = colours.length - 1;
  while (bottom > 0 && colours[bottom] === background) bottom--;
  return [x, top + bottom - 48];
}

// The same once it has settled: the button moves when the cover arrives.
export async function settledPlayButton(desktop, g) {
  let at = await playButtonCentre(desktop, g);
  for (let i = 0; i < 10; i++) {
    await sleep(400);
    const again = await playButtonCentre(desktop, g);
    if (again[1] === at[1]) break;
    at = again;
  }
  return at;
}

// OCR of a box of the screen (logical pixels): cropped, enlarged, grey and normalised first, which
// the reader needs for the document's small type. `from` reads a screenshot taken earlier
// instead: OCR is slow, and what shows briefly is better caught by screenshots first and read
// afterwards.
const OCR_SCALE = 3;
let ocrFiles = 0;
async function ocr(desktop, { x, y, w, h }, from, tesseractArgs) {
  const stem = path.join(desktop.dir, `ocr-${process.pid}-${(ocrFiles += 1)}`);
  const shot = from || `${stem}.png`;
  const crop = `${stem}-crop.png`;
  if (!from) await screenshot(desktop, shot);
  try {
    await desktop.cmd('convert', [shot, '-crop', `${w}x${h}+${x}+${y}`, '+repage', '-resize', `${OCR_SCALE * 100}%`,
      '-colorspace', 'Gray', '-normalize', crop]);
    return (await desktop.cmd('tesseract', [crop, '-', ...tesseractArgs])).stdout;
  } finally {
    if (!from) rmSync(shot, { force: true });
    rmSync(crop, { force: true });
  }
}

// Text shown in a box of the screen, as OCR reads it; white space collapsed.
export async function readText(desktop, box, from = null) {
  return (await ocr(desktop, box, from, ['--psm', '6'])).replace(/\s+/g, ' ').trim();
}

// The words shown in a box of the screen, each with where it sits on the screen:
// [{ text, x, y, w, h }] (left, top, width, height), as OCR reads them.
export async function screenWords(desktop, box, from = null) {
  const tsv = await ocr(desktop, box, from, ['--psm', '11', 'tsv']);
  return tsv.split('\n').slice(1).map((line) => line.split('\t'))
    .filter((f) => f[0] === '5' && f[11] && f[11].trim())
    .map((f) => ({
      text: f[11].trim(),
      x: box.x + Number(f[6]) / OCR_SCALE,
      y: box.y + Number(f[7]) / OCR_SCALE,
      w: Number(f[8]) / OCR_SCALE,
      h: Number(f[9]) / OCR_SCALE,
    }));
}

// The height of the player's title bar, in logical pixels: everything else sits below it.
export const TITLEBAR = 34;
const LOUDNESS_MODES = ['flat', 'dry', 'trim6', 'trim8', 'agc'];

// The settings screen, opened by the title bar's settings button (third from the right).
export async function openSettingsScreen(desktop, g) {
  await desktop.cmd('xdotool', ['mousemove', '--sync', String(g.x + g.width - 4 - 3 * 32 - 15),
    String(g.y + TITLEBAR / 2), 'click', '1']);
  await desktop.cmd('xdotool', ['mousemove', '--sync', '0', '0']);
  await sleep(600);
}

// Chooses a loudness mode as a user does: opens the settings screen and clicks the mode's button
// on its loudness panel. The panel's five buttons share its width (the screen's 18 px margins
// aside) in mode order; one of them is read on the screen the first time (FLAT, or DRY when the
// chosen button's inverted colours hide FLAT from the reader) and kept in `panel`. Leaves the
// screen open.
export async function chooseLoudnessMode(desktop, g, mode, panel = {}) {
  const target = LOUDNESS_MODES.indexOf(mode);
  if (target < 0) throw new Error(`no loudness mode ${mode}`);
  await openSettingsScreen(desktop, g);
  if (!panel.anchor) {
    const words = await screenWords(desktop, { x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR });
    const found = ['FLAT', 'DRY'].map((label) => words.find((w) => w.text.toUpperCase() === label));
    const index = found.findIndex(Boolean);
    if (index < 0) throw new Error(`no loudness panel on the settings screen: ${words.map((w) => w.text).join(' ')}`);
    const word = found[index];
    panel.anchor = { at: [Math.round(word.x + word.w / 2), Math.round(word.y + word.h / 2)], mode: index };
  }
  const pitch = (g.width - 36) / LOUDNESS_MODES.length;
  const x = Math.round(panel.anchor.at[0] + (target - panel.anchor.mode) * pitch);
  await desktop.cmd('xdotool', ['mousemove', '--sync', String(x), String(panel.anchor.at[1]), 'click', '1']);
  await desktop.cmd('xdotool', ['mousemove', '--sync', '0', '0']);
  await sleep(300);
}
