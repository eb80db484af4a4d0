// Global shortcuts in a Wayland session go through the desktop's shortcuts portal: the real portal
// frontend on the session bus, with a desktop backend of the tests' own behind it that binds what
// it is asked, refuses or re-describes an id on request and presses a shortcut when told.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, screenWords, findPhrase,
  playedLoudness, waitUntil, ROOT,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const FRONTEND = '/usr/libexec/xdg-desktop-portal';
const BACKEND = path.join(ROOT, 'tests/e2e/support/shortcuts_portal_backend.py');
const DESKTOP_NAME = 'orvanetest';
const CONTROL = ['--dest', 'org.orvane.test.ShortcutsBackend', '--object-path', '/org/orvane/test/Control'];
const MENU = '/org/ayatana/NotificationItem/orvane/Menu';
const MPRIS = 'org.mpris.MediaPlayer2.orvane';
const TITLEBAR = 34;
const AUDIBLE = 0.02;
const WAYLAND = { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: 'wayland-orvane-test' };
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };

// The portal frontend and the backend, on the desktop's session bus.
async function startPortal(desktop, { silent = false } = {}) {
  const dir = path.join(desktop.dir, 'portals');
  mkdirSync(dir, { recursive: true });
  writeFileSync(path.join(dir, `${DESKTOP_NAME}.portal`), [
    '[portal]', 'DBusName=org.orvane.test.ShortcutsBackend',
    'Interfaces=org.freedesktop.impl.portal.GlobalShortcuts', `UseIn=${DESKTOP_NAME}`, '',
  ].join('\n'));
  const backend = spawn('/usr/bin/python3', [BACKEND], { env: desktop.env, stdio: ['ignore', 'pipe', 'inherit'] });
  const ready = readline.createInterface({ input: backend.stdout });
  await new Promise((resolve, reject) => {
    ready.once('line', resolve);
    backend.once('exit', () => reject(new Error('the portal backend ended')));
  });
  const control = async (method, ...args) =>
    (await desktop.cmd('gdbus', ['call', '--session', ...CONTROL, '--method', `org.orvane.test.Control.${method}`, ...args])).stdout;
  if (silent) await control('SetSilent', 'true');
  let frontend = null;
  const startFrontend = async () => {
    frontend = spawn(FRONTEND, ['-r'], {
      env: { ...desktop.env, XDG_DESKTOP_PORTAL_DIR: dir, XDG_CURRENT_DESKTOP: DESKTOP_NAME },
      stdio: 'ignore',
    });
    await waitUntil(async () => (await desktop.cmd('gdbus', ['call', '--session', '--dest', 'org.freedesktop.portal.Desktop',
      '--object-path', '/org/freedesktop/portal/desktop', '--method', 'org.freedesktop.DBus.Properties.Get',
      'org.freedesktop.portal.GlobalShortcuts', 'version'])).stdout.includes('uint32'),
    { ms: 20000, every: 300, what: 'the portal frontend' });
  };
  await startFrontend();
  const stopFrontend = async () => {
    const gone = new Promise((resolve) => frontend.once('exit', resolve));
    frontend.kill('SIGTERM');
    await gone;
  };
  return {
    control,
    // What the backend was asked and holds: { sessions, calls, closed }.
    async state() {
      const out = await control('State');
      return JSON.parse(out.match(/^\('(.*)',\)\s*$/s)[1]);
    },
    restartFrontend: async () => { await stopFrontend(); await startFrontend(); },
    async close() {
      await stopFrontend().catch(() => {});
      backend.kill('SIGTERM');
    },
  };
}

// The shortcuts the program last asked the desktop to bind: { id: preferred trigger }.
const lastBind = (state) => state.calls.filter((c) => c.method === 'BindShortcuts').at(-1)?.shortcuts;

describe('global shortcuts through the desktop portal in a Wayland session', { timeout: 400000 }, () => {
  let station;
  let desktop;
  let portal;
  let player;
  let g;

  const gdbus = async (...args) => (await desktop.cmd('gdbus', ['call', '--session', ...args])).stdout;
  const alive = () => player.child.exitCode === null && player.child.signalCode === null;
  const below = () => ({ x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR });
  async function scrollSettings(clicks) {
    await desktop.cmd('xdotool', ['mousemove', '--sync', String(g.x + g.width / 2), String(g.y + 400),
      'click', '--repeat', String(Math.abs(clicks)), '--delay', '30', clicks < 0 ? '4' : '5']);
    await desktop.cmd('xdotool', ['mousemove', '--sync', '0', '0']);
    await sleep(400);
  }
  async function row(label) {
    await scrollSettings(-40);
    for (let step = 0; step < 6; step++) {
      const at = findPhrase(await screenWords(desktop, below()), label);
      if (at && at.y < g.y + g.height - 30) return at;
      await scrollSettings(5);
    }
    throw new Error(`no row ${label} on the settings screen`);
  }
  // The words on the same line as a row's label, to its right: what its key box shows.
  async function keyBoxText(at) {
    const words = await screenWords(desktop, { x: g.x + g.width / 2, y: at.y - 14, w: g.width / 2, h: 28 });
    return words.map((w) => w.text).join(' ');
  }
  async function record(label, keys) {
    const at = await row(label);
    await click(desktop, at.x, at.y);
    await desktop.cmd('xdotool', ['key', keys]);
    return at;
  }
  async function openSettings() {
    await desktop.cmd('xdotool', ['key', 'ctrl+comma']);
    await waitUntil(async () => findPhrase(await screenWords(desktop, { ...below(), h: 60 }), 'Settings'),
      { ms: 15000, every: 300, what: 'the settings screen' });
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    portal = await startPortal(desktop);
    player = launchPlayer(desktop, { extraEnv: { ...WAYLAND, ...ENGLISH } });
    g = await windowGeometry(desktop, await findWindow(desktop));
  });
  after(async () => {
    await player?.stop();
    await portal?.close();
    await stopOnAir({ desktop, station });
  });

  test('the default is bound, a press plays and stops, recording re-binds, a refusal rolls back, the desktop\'s trigger shows, a portal restart re-binds, a bind-once desktop gets a fresh session', async () => {
    // Bound by default at start-up, in the interface language, under the stable id; then again
    // by the document once it runs.
    await waitUntil(async () => {
      const binds = (await portal.state()).calls.filter((c) => c.method === 'BindShortcuts');
      return binds.length >= 2 && binds.every((b) => b.shortcuts['toggle-playback'] === 'CTRL+SHIFT+space');
    }, { ms: 30000, every: 500, what: 'the default shortcut bound through the portal' });
    const first = (await portal.state()).calls.find((c) => c.method === 'BindShortcuts');
    assert.equal(first.descriptions['toggle-playback'], 'Play / stop');
    assert.equal((await portal.state()).calls.filter((c) => c.method === 'CreateSession').length, 1,
      'one portal session for the program\'s life');

    // The desktop's press plays, and the next one stops.
    await portal.control('Activate', 'toggle-playback');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
    await portal.control('Activate', 'toggle-playback');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) < AUDIBLE / 4, { ms: 20000, what: 'silence' });

    // Recording a new combination binds it through the portal.
    await openSettings();
    await record('Play / stop', 'ctrl+alt+j');
    await waitUntil(async () => lastBind(await portal.state())?.['toggle-playback'] === 'CTRL+ALT+j',
      { ms: 15000, every: 300, what: 'the recorded shortcut bound' });

    // A combination the desktop does not bind is rolled back: the set is sent again without it.
    await portal.control('Refuse', 'station-next');
    const binds = (await portal.state()).calls.filter((c) => c.method === 'BindShortcuts').length;
    const next = await record('Next station', 'ctrl+alt+n');
    await player.waitForLine(/^\[ORVANE\] shortcuts refused by the desktop: \["Ctrl\+Alt\+KeyN"\]$/, 15000);
    await waitUntil(async () => {
      const calls = (await portal.state()).calls.filter((c) => c.method === 'BindShortcuts');
      return calls.length >= binds + 2 && !('station-next' in calls.at(-1).shortcuts);
    }, { ms: 15000, every: 300, what: 'the rollback re-sent' });
    await sleep(2000);
    assert.doesNotMatch(await keyBoxText(next), /Ctrl|Alt/, 'the next-station row holds nothing again');

    // A trigger the desktop chose itself is what the row shows.
    await portal.control('Describe', 'toggle-playback', 'Ctrl+Alt+T');
    const mini = await record('Mini player', 'ctrl+alt+m');
    await waitUntil(async () => lastBind(await portal.state())?.['toggle-mini'] === 'CTRL+ALT+m',
      { ms: 15000, every: 300, what: 'the mini shortcut bound' });
    const toggle = await row('Play / stop');
    let shown = '';
    // Recorded as Ctrl+Alt+J; OCR may read the l of Ctrl as i.
    await waitUntil(async () => /Alt\+T\b/.test(shown = await keyBoxText(toggle)),
      { ms: 15000, every: 500, what: 'the desktop\'s trigger on the play/stop row' })
      .catch((e) => { throw new Error(`${e.message}; it shows "${shown}"`); });
    assert.ok(mini);

    // A restarted portal gets a new session with the same set.
    const sessions = (await portal.state()).calls.filter((c) => c.method === 'CreateSession').length;
    await portal.restartFrontend();
    await waitUntil(async () => {
      const state = await portal.state();
      const created = state.calls.filter((c) => c.method === 'CreateSession');
      return created.length === sessions + 1 && lastBind(state)?.['toggle-mini'] === 'CTRL+ALT+m' &&
        state.calls.at(-1).session === created.at(-1).session;
    }, { ms: 30000, every: 500, what: 'the set bound again after the portal restarted' });
    await portal.control('Activate', 'toggle-playback');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound after the restart' });

    // A desktop that binds once per session gets the new set in a fresh session.
    await portal.control('SetBindOnce', 'true');
    const before = (await portal.state()).calls.filter((c) => c.method === 'CreateSession');
    await record('Previous station', 'ctrl+alt+p');
    await waitUntil(async () => {
      const state = await portal.state();
      const created = state.calls.filter((c) => c.method === 'CreateSession');
      return created.length === before.length + 1 && lastBind(state)?.['station-prev'] === 'CTRL+ALT+p' &&
        state.sessions[created.at(-1).session]?.['station-prev'] === 'CTRL+ALT+p' &&
        state.closed.includes(before.at(-1).session);
    }, { ms: 30000, every: 500, what: 'the set bound in a fresh session' });
    assert.ok(!player.lines.some((l) => l.includes('refused by the desktop: ["Ctrl+Alt+KeyP"]')));

    // Quitting closes the session.
    const menuOwner = (await gdbus('--dest', 'org.freedesktop.DBus', '--object-path', '/org/freedesktop/DBus',
      '--method', 'org.freedesktop.DBus.GetNameOwner', MPRIS)).match(/'([^']+)'/)[1];
    const layout = await gdbus('--dest', menuOwner, '--object-path', MENU, '--method',
      'com.canonical.dbusmenu.GetLayout', '--', '0', '-1', '@as []');
    const quit = [...layout.matchAll(/\((\d+), \{([^}]*)\}/g)].find(([, , props]) => props.includes('Выйти из ORVANE'));
    const current = (await portal.state()).calls.filter((c) => c.method === 'CreateSession').at(-1).session;
    await gdbus('--dest', menuOwner, '--object-path', MENU, '--method', 'com.canonical.dbusmenu.Event',
      '--', quit[1], 'clicked', '<0>', '0');
    assert.deepEqual(await player.exited, { code: 0, signal: null });
    await waitUntil(async () => (await portal.state()).closed.includes(current),
      { ms: 10000, every: 300, what: 'the portal session closed' });
    assert.ok(!alive());
  });
});

describe('a shortcuts portal that never answers', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let portal;
  let player;

  before(async () => {
    ({ station, desktop } = await startOnAir());
    portal = await startPortal(desktop, { silent: true });
    player = launchPlayer(desktop, { extraEnv: { ...WAYLAND, ...ENGLISH } });
    await findWindow(desktop);
  });
  after(async () => {
    await player?.stop();
    await portal?.close();
    await stopOnAir({ desktop, station });
  });

  test('leaves the program responsive and the shortcuts refused', async () => {
    // The document's apply_shortcuts is answered, with the shortcut refused, once the time is up.
    await player.waitForLine(/^\[ORVANE\] shortcuts refused by the desktop: \["CmdOrCtrl\+Shift\+Space"\]$/, 60000);
    // Meanwhile and afterwards the program answers: its media controls play.
    await desktop.cmd('playerctl', ['--player=orvane', 'play']);
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
    assert.equal(player.child.exitCode, null);
  });
});
