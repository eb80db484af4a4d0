// The program in a Wayland session, as GNOME and KDE start it: the session says Wayland and the
// program runs through the X server the compositor provides. Without a desktop shortcuts portal
// global keys are refused there; everything that refuses them must stay safe to call: start-up,
// the document's first apply_shortcuts, every one the settings screen sends, and the quit.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, screenWords, findPhrase,
  playedLoudness, waitUntil, TITLEBAR, trayItem, settingsRow,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const AUDIBLE = 0.02;
const WAYLAND = { XDG_SESSION_TYPE: 'wayland', WAYLAND_DISPLAY: 'wayland-orvane-test' };
const ENGLISH = { LANGUAGE: 'en_GB', LANG: 'C.UTF-8' };
const MEDIA_REFUSED = /^\[ORVANE\] media keys unavailable: \["MediaPlayPause", "MediaTrackPrevious", "MediaTrackNext"\]$/;

describe('a Wayland session', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let g;

  // Each apply_shortcuts with the media keys on logs their refusal once.
  const appliedCount = () => player.lines.filter((l) => MEDIA_REFUSED.test(l)).length;
  const alive = () => player.child.exitCode === null && player.child.signalCode === null;
  const below = () => ({ x: g.x, y: g.y + TITLEBAR, w: g.width, h: g.height - TITLEBAR });
  const row = (label) => settingsRow(desktop, g, label);

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop, { extraEnv: { ...WAYLAND, ...ENGLISH } });
    g = await windowGeometry(desktop, await findWindow(desktop));
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('it lives, plays, has every shortcut refused from the settings screen, and quits cleanly', async () => {
    // No shortcuts portal of a desktop here: the reason is logged once.
    await player.waitForLine(/^\[ORVANE\] global shortcuts are not available in this Wayland session: /, 30000);
    // The document's first apply_shortcuts came back answered.
    await waitUntil(() => {
      if (!alive()) throw new Error(`the program ended: ${JSON.stringify(player.child.signalCode ?? player.child.exitCode)}`);
      return appliedCount() >= 1;
    }, { ms: 30000, what: 'the document\'s first apply_shortcuts' });
    await sleep(3000);
    assert.ok(alive(), `the program ended: ${player.lines.join('\n')}`);

    // No global key plays here; the tray does.
    await trayItem(desktop, 'Играть / Стоп');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });

    // A combination recorded on the settings screen is refused: the screen rolls the slot back
    // and sends the set again.
    await desktop.cmd('xdotool', ['key', 'ctrl+comma']);
    await waitUntil(async () => findPhrase(await screenWords(desktop, { ...below(), h: 60 }), 'Settings'),
      { ms: 15000, every: 300, what: 'the settings screen' });
    const toggle = await row('Play / stop');
    const sent = appliedCount();
    await click(desktop, toggle.x, toggle.y);
    await desktop.cmd('xdotool', ['key', 'ctrl+alt+j']);
    await waitUntil(() => appliedCount() >= sent + 2, { ms: 10000, what: 'the refusal and the rollback' });
    await sleep(2000);
    assert.ok(alive(), `the program ended: ${player.lines.join('\n')}`);
    assert.ok((await playedLoudness(desktop, 1)) > AUDIBLE, 'still playing');

    await trayItem(desktop, 'Выйти из ORVANE');
    const end = await player.exited;
    assert.deepEqual(end, { code: 0, signal: null });
  });
});
