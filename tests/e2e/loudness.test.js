// The loudness modes heard at the sound server: the real program plays the demo station's two
// channels mastered 11 dB apart (luma quiet, fen loud) and the mode is chosen on the settings
// screen's loudness panel, as a user does. The panel's buttons are found by reading the screen.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  launchPlayer, findWindow, windowGeometry, click, settledPlayButton, playedLevels,
  openSettingsScreen, chooseLoudnessMode, screenshot, waitUntil, TITLEBAR,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';
import { startRecorder } from '../../tools/headless-desktop/recorder.js';

const BANDS = 6;
const LUMA = 2;
const FEN = 3;
const BASSLINE = 6;
// The levelling's time constant is 0.55 s: after 3 s it has settled.
const SETTLE_MS = 3000;
// The fixtures loop every 3 s or less.
const LISTEN_S = 6;
const dB = (amplitude) => 20 * Math.log10(amplitude);

describe('loudness modes at the sound server', { timeout: 600000 }, () => {
  let station;
  let desktop;
  let player;
  let g;
  const panelSeen = {};
  let playerOpen = false;
  let playing = null;
  const heard = {}; // 'fen flat' -> { rms, peak } in dBFS

  const bandCentre = (sid) => [g.x + g.width / 2, g.y + TITLEBAR + Math.round(((g.height - TITLEBAR) / BANDS) * (sid - 0.5))];

  const openSettings = () => openSettingsScreen(desktop, g);

  async function chooseMode(mode) {
    await chooseLoudnessMode(desktop, g, mode, panelSeen);
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(600);
  }

  async function playStation(sid) {
    // Back to the list when a player screen is open (its chevron at the header's left).
    if (playerOpen) {
      await click(desktop, g.x + 40, g.y + TITLEBAR + 28);
      await sleep(900);
    }
    await click(desktop, ...bandCentre(sid));
    playerOpen = true;
    await sleep(900);
    // Play on the station that plays would stop it.
    if (playing !== sid) await click(desktop, ...(await settledPlayButton(desktop, g)));
    playing = sid;
    await waitUntil(async () => (await playedLevels(desktop, 1)).rms > 0.01, { ms: 15000, what: 'sound' });
  }

  async function listen(name) {
    await sleep(SETTLE_MS);
    const { rms, peak } = await playedLevels(desktop, LISTEN_S);
    heard[name] = { rms: dB(rms), peak: dB(peak), peakAmplitude: peak };
    return heard[name];
  }

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop);
    g = await windowGeometry(desktop, await findWindow(desktop));
    await sleep(1500);
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('flat plays the channels as mastered, the loud one 11 dB above the quiet one', async (t) => {
    await playStation(LUMA);
    await listen('luma flat');
    await playStation(FEN);
    await listen('fen flat');
    const apart = heard['fen flat'].rms - heard['luma flat'].rms;
    t.diagnostic(`flat: fen ${heard['fen flat'].rms.toFixed(2)}, luma ${heard['luma flat'].rms.toFixed(2)} dBFS RMS`);
    assert.ok(Math.abs(apart - 11) <= 1, `flat: fen ${heard['fen flat'].rms.toFixed(1)}, luma ${heard['luma flat'].rms.toFixed(1)} dBFS`);
  });

  test('the -6 dB trim lowers the level by 6 dB; the -8 dB trim by 8 dB', async (t) => {
    for (const [mode, drop] of [['trim6', 6], ['trim8', 8]]) {
      // Flat plays without the processing graph. The first other mode takes the playing sound
      // into it, which the web view does with one short silence; later switches are seamless.
      const recorder = startRecorder(desktop);
      await chooseMode(mode);
      await sleep(1500);
      await recorder.stop();
      assert.ok(recorder.state.firstLoudFrame >= 0, 'sound was recorded');
      const gaps = recorder.gapsMs();
      t.diagnostic(`${mode}: silent stretches while switching ${JSON.stringify(gaps.map(Math.round))} ms`);
      if (mode === 'trim6') {
        const silent = gaps.reduce((a, b) => a + b, 0);
        assert.ok(silent < 1500, `the sound goes on after taking it into the graph: ${gaps}`);
      } else {
        assert.deepEqual(gaps, [], 'no silence when the graph is already there');
      }
      const { rms } = await listen(`fen ${mode}`);
      const lower = heard['fen flat'].rms - rms;
      t.diagnostic(`${mode}: ${lower.toFixed(2)} dB below flat`);
      assert.ok(Math.abs(lower - drop) <= 0.5, `${mode}: ${lower.toFixed(2)} dB lower`);
    }
  });

  test('the meter line moves in a metering mode and stands still in flat', async () => {
    await chooseMode('dry');
    await openSettings();
    // The meter line's small grey text is beyond the reader; it is the second line under the
    // panel's buttons (the hint comes first), found from the button read when choosing the mode.
    assert.ok(panelSeen.anchor, 'the loudness panel was found');
    const buttonY = panelSeen.anchor.at[1];
    // Clear of the right edge, where the screen's scroll bar fades in and out.
    const line = { x: 0, y: Math.round(buttonY + 42 - g.y), w: g.width - 16, h: 28 };
    const sample = async () => {
      const file = path.join(desktop.dir, `meter-${Date.now()}.png`);
      await screenshot(desktop, file);
      const { stdout } = await desktop.cmd('convert', [file, '-crop', `${line.w}x${line.h}+${g.x + line.x}+${g.y + line.y}`,
        '+repage', '-format', '%#', 'info:']);
      return stdout.trim();
    };
    const moving = new Set();
    for (let i = 0; i < 4; i += 1) {
      moving.add(await sample());
      await sleep(400);
    }
    assert.ok(moving.size > 1, 'the meter line changes while sound plays');
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(600);
    await chooseMode('flat');
    await openSettings();
    await sleep(500);
    const still = new Set();
    for (let i = 0; i < 4; i += 1) {
      still.add(await sample());
      await sleep(400);
    }
    assert.equal(still.size, 1, 'the meter line keeps its last reading in flat');
    await desktop.cmd('xdotool', ['key', 'Escape']);
    await sleep(600);
  });

  test('levelling brings the loud and the quiet channel within 3 dB of each other', async (t) => {
    await chooseMode('agc');
    await playStation(FEN);
    await listen('fen agc');
    await playStation(LUMA);
    await listen('luma agc');
    const apart = Math.abs(heard['fen agc'].rms - heard['luma agc'].rms);
    t.diagnostic(`levelled: fen ${heard['fen agc'].rms.toFixed(2)}, luma ${heard['luma agc'].rms.toFixed(2)} dBFS RMS`);
    assert.ok(apart <= 3, `levelled: fen ${heard['fen agc'].rms.toFixed(1)}, luma ${heard['luma agc'].rms.toFixed(1)} dBFS`);
  });

  test('the limiter keeps a boosted channel below full scale', async (t) => {
    // Bassline's quiet gaps between its hits make the levelling lift it by about 5 dB before the
    // limiter, so its peaks (-1.6 dBFS as mastered) would pass full scale without it.
    await playStation(BASSLINE);
    const levelled = await listen('bassline agc');
    await chooseMode('flat');
    const flat = await listen('bassline flat');
    t.diagnostic(`bassline flat ${flat.rms.toFixed(2)} / peak ${flat.peak.toFixed(2)}, levelled ${levelled.rms.toFixed(2)} / peak ${levelled.peak.toFixed(2)} dBFS`);
    assert.ok(levelled.rms > flat.rms + 1, `lifted: ${flat.rms.toFixed(1)} -> ${levelled.rms.toFixed(1)} dBFS`);
    assert.ok(levelled.peakAmplitude < 0.95, `peak ${levelled.peak.toFixed(2)} dBFS`);
  });
});
