// The desktop's media controls show the program once, by its own media-player entry: never a
// second entry for the web view's playing document, which would pause the audio element under
// the playback engine's feet. Read with playerctl, as a desktop's media card lists players.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, playedLoudness, waitUntil,
  pressPlayUntilStreaming,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const AUDIBLE = 0.02;
const STRIP = { width: 434, height: 56 };
// The title bar's mini button: third from the right of 30 px buttons 2 px apart, 4 px in.
const MINI_BUTTON = (g) => [g.x + g.width - 4 - 2 * 32 - 15, g.y + 17];

describe('one entry in the desktop\'s media controls', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let id;

  const playerctl = async (...args) => (await desktop.cmd('playerctl', args)).stdout.trim();
  // With no player at all playerctl answers an error.
  const players = async () => (await playerctl('-l').catch(() => '')).split('\n').filter(Boolean);
  // The web view's entry shows a moment after its document starts playing or shows something
  // new: looked for over two seconds.
  const onlyOurs = async (when) => {
    for (let look = 0; look < 8; look += 1) {
      assert.deepEqual(await players(), ['orvane'], when);
      await sleep(250);
    }
  };
  const sound = () => waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
  const silence = () => waitUntil(async () => (await playedLoudness(desktop, 1)) < AUDIBLE / 4, { ms: 10000, what: 'silence' });
  const title = () => playerctl('-p', 'orvane', 'metadata', 'xesam:title').catch(() => '');

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop);
    id = await findWindow(desktop);
    await pressPlayUntilStreaming(desktop, player);
    await sound();
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('one entry while playing and after a track change', async () => {
    await waitUntil(async () => (await title()) !== '', { ms: 20000, what: 'a track on the entry' });
    await onlyOurs('while playing');
    const before = await title();
    station.nextTrack(1);
    await waitUntil(async () => {
      const now = await title();
      return now !== '' && now !== before;
    }, { ms: 30000, what: 'the next track on the entry' });
    await onlyOurs('after a track change');
  });

  test('play-pause with no player named stops and starts the station through the engine', async () => {
    await playerctl('play-pause');
    await silence();
    await waitUntil(async () => (await playerctl('-p', 'orvane', 'status')) !== 'Playing', { what: 'the entry stopped' });
    await onlyOurs('after Stop');
    await playerctl('play-pause');
    await sound();
    await waitUntil(async () => (await playerctl('-p', 'orvane', 'status')) === 'Playing', { what: 'the entry playing' });
    await onlyOurs('playing again');
  });

  test('one entry in mini mode', async () => {
    const g = await windowGeometry(desktop, id);
    await click(desktop, ...MINI_BUTTON(g));
    await waitUntil(async () => {
      const now = await windowGeometry(desktop, id);
      return now.width === STRIP.width && now.height === STRIP.height;
    }, { what: 'the mini strip' });
    await sound();
    await onlyOurs('in mini mode');
  });
});
