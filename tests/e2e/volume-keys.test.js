// The keyboard's volume keys change the player's own level, heard at the sound server: one press
// is one step, a held key keeps stepping. Pressed with xdotool while the player has the focus.
// The player only watches them: another program can still take each key, and a press it holds
// still steps the level once.
import { describe, test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import {
  BUILD, launchPlayer, findWindow, playedLoudness, loopLoudness,
  waitUntil, pressPlayUntilStreaming,
} from './support/desktop.js';
import { startOnAir, stopOnAir } from './support/on-air.js';

const AUDIBLE = 0.02;
// The first station's mount loops 115 MPEG frames of 1152 samples at 44.1 kHz.
const ORVN_LOOP_S = (115 * 1152) / 44100;
const STEP = 0.05;

describe('volume keys', { timeout: 300000 }, () => {
  let station;
  let desktop;
  let player;
  // A moment's underrun in the web view only ever lowers a reading: the loudest of three is the
  // level played.
  const loudness = async () => {
    let loudest = 0;
    for (let i = 0; i < 3; i += 1) loudest = Math.max(loudest, await loopLoudness(desktop, { periodSeconds: ORVN_LOOP_S, periods: 1 }));
    return loudest;
  };

  before(async () => {
    ({ station, desktop } = await startOnAir());
    player = launchPlayer(desktop);
    await findWindow(desktop);
    await pressPlayUntilStreaming(desktop, player);
    await waitUntil(async () => (await playedLoudness(desktop, 1)) > AUDIBLE, { ms: 20000, what: 'sound' });
  });
  after(() => stopOnAir({ player, desktop, station }));

  test('one press of the volume-down key lowers the level heard by one step', async (t) => {
    const before = await loudness();
    await desktop.cmd('xdotool', ['key', 'XF86AudioLowerVolume']);
    const afterPress = await loudness();
    const ratio = afterPress / before;
    t.diagnostic(`level ratio ${ratio.toFixed(4)}`);
    assert.ok(Math.abs(ratio - (1 - STEP)) < 0.01, `level ratio ${ratio.toFixed(4)} (${before} -> ${afterPress})`);
  });

  // Another program grabbing a key with no modifiers, as a desktop volume control does: answers
  // whether the server granted it, and the program, which holds the key until it is ended.
  const holdKey = async (keysym) => {
    const holder = spawn(path.join(BUILD, 'tests/e2e/orvane_e2e_key_holder'), ['', keysym],
      { env: desktop.env, stdio: ['ignore', 'pipe', 'inherit'] });
    const said = await new Promise((resolve) => {
      holder.stdout.once('data', (d) => resolve(String(d).trim()));
      holder.once('exit', () => resolve('exited'));
    });
    return { said, holder };
  };

  test('with the media keys bound, each volume key stays free for another program, and a press it holds steps the level once', async (t) => {
    // The document has bound the media keys: the next-track key is the player's.
    await waitUntil(async () => {
      const { said, holder } = await holdKey('XF86AudioNext');
      holder.kill();
      return said === 'refused';
    }, { ms: 20000, every: 500, what: 'the media keys bound by the player' });
    const holders = [];
    try {
      for (const key of ['XF86AudioRaiseVolume', 'XF86AudioMute', 'XF86AudioLowerVolume']) {
        const held = await holdKey(key);
        holders.push(held.holder);
        assert.equal(held.said, 'held', key);
      }
      const before = await loudness();
      await desktop.cmd('xdotool', ['key', 'XF86AudioLowerVolume']);
      const ratio = (await loudness()) / before;
      t.diagnostic(`level ratio ${ratio.toFixed(4)}`);
      assert.ok(Math.abs(ratio - (1 - STEP)) < 0.01, `level ratio ${ratio.toFixed(4)}: not one step`);
    } finally {
      for (const holder of holders) holder.kill();
    }
  });

  test('a held key repeats: the level keeps falling while it is down', async (t) => {
    const before = await loudness();
    await desktop.cmd('xdotool', ['keydown', 'XF86AudioLowerVolume']);
    // Past the display's repeat delay (660 ms by default).
    await sleep(1000);
    await desktop.cmd('xdotool', ['keyup', 'XF86AudioLowerVolume']);
    const ratio = (await loudness()) / before;
    t.diagnostic(`level ratio ${ratio.toFixed(4)}`);
    assert.ok(ratio < 1 - 3 * STEP, `level ratio ${ratio.toFixed(4)}: fewer steps than a held key gives`);
  });
});
