// Listening to the demo station through the real program: the relay, fail-over, reconnection,
// the error state and the now-playing line, checked through the station's request log, the
// sound server's monitor and what the screen shows.
import { describe, test, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, settledPlayButton, readTrackLine, readText, playedLoudness, waitUntil, endpoints, TITLEBAR,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

// The demo build's station, where the build put it.
const { origin: ORIGIN } = endpoints().demo;
const escapeRe = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
const RELAY_UA = 'ORVANE-Desktop/1.0';
const AUDIBLE = 0.02;

describe('listening to a station', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  let g;

  // Opens the first station, ORVN, from a fresh list.
  async function openFirstStation() {
    player = launchPlayer(desktop);
    const id = await findWindow(desktop);
    g = await windowGeometry(desktop, id);
    await sleep(1200);
    await click(desktop, g.x + g.width / 2, g.y + TITLEBAR + 40);
    await sleep(800);
  }
  const pressPlay = async () => click(desktop, ...(await settledPlayButton(desktop, g)));
  const trackLine = () => readTrackLine(desktop, g);
  const statusLine = () => readText(desktop, { x: g.x + 20, y: g.y + g.height - 40, w: 150, h: 34 });
  const streamRequests = () => station.requestLog().filter((e) => /orvn/.test(e.path) && !/nowplaying|stats/.test(e.path));

  beforeEach(async () => {
    ({ station, desktop } = await startOnAir());
  });
  afterEach(async () => {
    await stopOnAir({ player, desktop, station });
    player = null;
    desktop = null;
    station = null;
  });

  test('Play sounds through the relay, which asks the station for the stream without metadata', async () => {
    await openFirstStation();
    station.clearLog();
    await pressPlay();
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 15000, what: 'sound' });
    const requests = streamRequests();
    assert.equal(requests.length, 1, JSON.stringify(requests));
    const [relay] = requests;
    assert.equal(relay.path, '/live/orvn');
    assert.equal(relay.headers['user-agent'], RELAY_UA);
    assert.equal(relay.headers['icy-metadata'], '0');
    assert.equal(relay.headers.connection, 'close');
    await player.waitForLine(/\[ORVANE\] try stream http:\/\/127\.0\.0\.1:\d+\/live\/orvn/);
    assert.match(await trackLine(), /Kora Vale - Slow Lanterns/);
    assert.match(await statusLine(), /128 ON/);
  });

  test('with the relay refused by the station, the origin stream plays', async () => {
    station.addFault({ header: { 'user-agent': RELAY_UA }, mount: 'orvn', action: 'refuse' });
    await openFirstStation();
    await pressPlay();
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
    await player.waitForLine(/\[ORVANE\] advance/);
    await player.waitForLine(new RegExp(`\\[ORVANE\\] try stream ${escapeRe(ORIGIN)}/stream\\.php\\?mount=orvn`));
    // The program's own requests (relay and warm-up) say who they are; the web view's do not.
    const direct = streamRequests().filter((e) => !/^ORVANE-Desktop\//.test(e.headers['user-agent'] || ''));
    assert.equal(direct[0].path, '/stream.php?mount=orvn');
  });

  test('a stream cut by the station reconnects to the same address and sounds again', async () => {
    // About three seconds of audio, then the station hangs up once.
    station.addFault({ header: { 'user-agent': RELAY_UA }, mount: 'orvn', action: 'truncate', bytes: 48000, times: 1 });
    await openFirstStation();
    await pressPlay();
    await player.waitForLine(/\[ORVANE\] reconnect/, 30000);
    await waitUntil(() => player.lines.filter((l) => /try stream http:\/\/127\.0\.0\.1:\d+\/live\/orvn/.test(l)).length >= 2,
      { ms: 10000, what: 'a second try of the relay address' });
    assert.equal(player.lines.filter((l) => /try stream/.test(l) && !/127\.0\.0\.1:\d+\/live/.test(l)).length, 0,
      'the engine moved down the list instead of retrying');
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 15000, what: 'sound again' });
  });

  test('every address failing shows STREAM ERROR and stops', async () => {
    station.addFault({ mount: 'orvn', action: 'refuse' });
    await openFirstStation();
    await pressPlay();
    await waitUntil(() => player.lines.filter((l) => /\[ORVANE\] advance/.test(l)).length >= 4,
      { ms: 40000, what: 'four failed candidates' });
    await waitUntil(async () => /STREAM\W+(\w\W+)?ERROR/.test(await statusLine()), { ms: 5000, what: 'STREAM ERROR' });
    assert.ok((await playedLoudness(desktop, 1)) < AUDIBLE);
  });

  test('the track line follows the station when it changes track, read through the host', async () => {
    await openFirstStation();
    await waitUntil(async () => /Kora Vale - Slow Lanterns/.test(await trackLine()), { ms: 8000, what: 'first track' });
    station.setTrack(1, 2);
    // Twelve seconds between refreshes while nothing plays.
    await waitUntil(async () => /Mid Atlas - Concrete Honey/.test(await trackLine()),
      { ms: 20000, every: 1000, what: 'next track' });
    // The web view asks the station itself only when the host's fetch fails or is refused; its
    // requests carry the document's origin and a browser's User-Agent, the host's neither.
    const asked = station.requestLog().filter((e) => /^\/(nowplaying\.php|stats)\?sid=1&/.test(e.path));
    const fromWebView = (e) => e.headers.origin !== undefined || /AppleWebKit/.test(e.headers['user-agent'] || '');
    assert.ok(asked.length >= 2, JSON.stringify(asked));
    assert.deepEqual(asked.filter(fromWebView), []);
  });
});
