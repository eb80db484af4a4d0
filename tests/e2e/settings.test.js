// The settings screen in the real window: opened from the tray and with Ctrl+comma, a hotkey
// recorded and pressed as a global key, a combination another program holds refused on screen,
// the language switch, and every switch kept across a restart. Read from the screen by OCR.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  BUILD, launchPlayer, findWindow, windowGeometry, screenshot, click, readText, screenWords,
  findPhrase, playedLoudness, waitUntil, TITLEBAR, MEDIA_PLAYER_NAME, busCall, trayItem,
  scrollWindow, settingsRow,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const AUDIBLE = 0.02;
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
// Every switch of a preference, by its English label, with its default.
const SWITCHES = [
  ['Fade in and out', true], ['Colours from the cover', false], ['Reopen the last station', true],
  ['Play on launch', false], ['Start as mini player', false], ['Always on top', false],
  ['Close to tray', false], ['Ask before quitting', true], ['Track instead of station name', false],
  ['Dark strip', false], ['Media keys', true], ['Track cover', true], ['Random station colours', true],
  ['Check for updates at launch', true],
];

describe('the settings screen', { timeout: 600000 }, () => {
  let station;
  let desktop;
  let player;
  let id;
  let g;


  async function launch() {
    player = launchPlayer(desktop, { extraEnv: ENGLISH });
    id = await findWindow(desktop);
    g = await windowGeometry(desktop, id);
    // The tray's menu is on the bus once the set-up step has run.
    await waitUntil(async () => (await busCall(desktop, MEDIA_PLAYER_NAME, '/org/mpris/MediaPlayer2',
      'org.freedesktop.DBus.Peer.Ping')) !== undefined, { what: 'the program on the bus' });
    await sleep(1500);
  }

  const key = (combo) => desktop.cmd('xdotool', ['key', combo]);
  const below = () => ({ x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR });
  const settingsShown = async () => {
    const at = findPhrase(await screenWords(desktop, { ...below(), h: 60 }), 'Settings');
    return !!at;
  };
  async function openSettings() {
    if (await settingsShown()) return;
    await key('ctrl+comma');
    await waitUntil(settingsShown, { what: 'the settings screen open' });
  }
  // OCR reads the small l of Ctrl as i or 1 now and then.
  const shortcutShown = async (at, combo) =>
    new RegExp(`(^|[^A-Za-z])${combo.replace(/\+/g, '\\+').replace('Ctrl', 'Ctr.')}(?![A-Za-z])`)
      .test(await readText(desktop, keyBox(at)));
  const scrollSettings = (clicks) => scrollWindow(desktop, g, clicks);
  const row = (label) => settingsRow(desktop, g, label);
  // The key box at the right of a hotkey row.
  const keyBox = (at) => ({ x: g.x + g.width - 130, y: Math.round(at.y) - 16, w: 118, h: 32 });
  // A switch is on when lime shows in a column through its track left of the knob's place when
  // on, beside the label (the label of a row with a hint sits above the switch's middle).
  async function switchOn(at, shot) {
    const x = g.x + g.width - 18 - 38 + 17;
    const { stdout } = await desktop.cmd('convert', [shot, '-crop', `1x34+${x}+${Math.round(at.y) - 8}`, '+repage', 'txt:-']);
    return /#(C[4-8]F[0-2]0[0-4]|C6F000)/i.test(stdout);
  }
  async function redShare(box) {
    const shot = path.join(desktop.dir, `red-${Date.now()}.png`);
    await screenshot(desktop, shot);
    const { stdout } = await desktop.cmd('convert', [shot, '-crop', `${box.w}x${box.h}+${box.x}+${box.y}`, '+repage',
      '-fuzz', '12%', '-fill', 'white', '-opaque', '#E11B22', '-fill', 'black', '+opaque', 'white',
      '-format', '%[fx:mean]', 'info:']);
    return Number(stdout);
  }
  const alwaysOnTop = async () =>
    (await desktop.cmd('xprop', ['-id', id, '_NET_WM_STATE'])).stdout.includes('_NET_WM_STATE_ABOVE');

  // Walks the screen from top to bottom once, calling visit(label, at, shot) for each switch row
  // seen, each label once.
  async function eachSwitch(visit) {
    const left = new Map(SWITCHES);
    await scrollSettings(-40);
    for (let step = 0; step < 8 && left.size > 0; step++) {
      const shot = path.join(desktop.dir, `switches-${Date.now()}.png`);
      await screenshot(desktop, shot);
      const words = await screenWords(desktop, below(), shot);
      for (const [label, byDefault] of [...left]) {
        const at = findPhrase(words, label);
        if (!at || at.y > g.y + g.height - 40) continue;
        await visit(label, byDefault, at, shot);
        left.delete(label);
      }
      await scrollSettings(4);
    }
    assert.deepEqual([...left.keys()], [], 'every switch row was found');
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    await launch();
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('the tray\'s settings item shows the screen', async () => {
    assert.equal(await settingsShown(), false);
    await trayItem(desktop, 'Настройки…');
    await waitUntil(settingsShown, { ms: 15000, every: 300, what: 'the settings screen' });
    const shot = path.join(desktop.dir, 'settings-from-tray.png');
    await screenshot(desktop, shot, id);
    const text = await readText(desktop, below());
    assert.match(text, /Fade in and out/, text);
  });

  test('Ctrl+comma toggles the screen; a recorded Ctrl+Shift+K toggles playback from the keyboard', async () => {
    await key('ctrl+comma');
    await waitUntil(async () => !(await settingsShown()), { what: 'the screen closed' });
    await key('ctrl+comma');
    await waitUntil(settingsShown, { what: 'the screen open' });

    const toggle = await row('Play / stop');
    assert.ok(await shortcutShown(toggle, 'Ctrl+Shift+Space'));
    await click(desktop, toggle.x, toggle.y);
    await key('ctrl+shift+k');
    await waitUntil(() => shortcutShown(toggle, 'Ctrl+Shift+K'), { ms: 5000, what: 'the new shortcut on its row' });
    await key('Escape');
    await waitUntil(async () => !(await settingsShown()), { what: 'the screen closed by Escape' });

    // A global key: the host has it, whatever has the focus.
    await key('ctrl+shift+k');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
    await key('ctrl+shift+k');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) < AUDIBLE / 4, { ms: 10000, what: 'silence' });
  });

  test('a combination another program holds is refused, flashed red and rolled back', async () => {
    const holder = spawn(path.join(BUILD, 'tests/e2e/orvane_e2e_key_holder'), ['control+mod1', 'j'],
      { env: desktop.env, stdio: ['ignore', 'pipe', 'inherit'] });
    try {
      const said = await new Promise((resolve) => holder.stdout.once('data', (d) => resolve(String(d).trim())));
      assert.equal(said, 'held');
      await openSettings();
      const prev = await row('Previous station');
      const box = keyBox(prev);
      assert.ok((await redShare(box)) < 0.01);
      await click(desktop, prev.x, prev.y);
      await key('ctrl+alt+j');
      await waitUntil(async () => (await redShare(box)) > 0.03, { ms: 1500, every: 50, what: 'the red flash' });
      await sleep(2000);
      assert.ok((await redShare(box)) < 0.01, 'the flash ends');
      const shown = await readText(desktop, box);
      assert.doesNotMatch(shown, /J|Alt/, shown);
      // The other program still has its key, and the earlier recording stands.
      assert.equal(holder.exitCode, null);
      assert.ok(await shortcutShown(await row('Play / stop'), 'Ctrl+Shift+K'));
    } finally {
      holder.kill();
    }
  });

  test('the language choice re-labels the screen', async () => {
    await openSettings();
    const lang = await row('Interface language');
    // The two buttons sit at the row's right end, ENG last; OCR does not read them reliably.
    const ru = { x: g.x + g.width - 84, y: lang.y };
    const eng = { x: g.x + g.width - 43, y: lang.y };
    await click(desktop, ru.x, ru.y);
    await sleep(500);
    const russian = await screenWords(desktop, below());
    assert.equal(findPhrase(russian, 'Interface language'), null);
    assert.equal(findPhrase(russian, 'Settings'), null);
    await click(desktop, eng.x, eng.y);
    await sleep(500);
    assert.ok(findPhrase(await screenWords(desktop, below()), 'Interface language'));
  });

  test('every switch flips on screen, and keeps its state across a restart', async () => {
    assert.equal(await alwaysOnTop(), false);
    await openSettings();
    await eachSwitch(async (label, byDefault, at, shot) => {
      assert.equal(await switchOn(at, shot), byDefault, `${label} before`);
      await click(desktop, at.x, at.y);
    });
    await waitUntil(alwaysOnTop, { what: 'the window kept above others' });
    await eachSwitch(async (label, byDefault, at, shot) => {
      assert.equal(await switchOn(at, shot), !byDefault, `${label} flipped`);
    });

    await trayItem(desktop, 'Выйти из ORVANE');
    assert.equal((await player.exited).code, 0);
    await launch();
    await waitUntil(alwaysOnTop, { what: 'the window kept above others from the start' });
    await openSettings();
    await eachSwitch(async (label, byDefault, at, shot) => {
      assert.equal(await switchOn(at, shot), !byDefault, `${label} after the restart`);
    });
    assert.ok(await shortcutShown(await row('Play / stop'), 'Ctrl+Shift+K'));
  });
});
