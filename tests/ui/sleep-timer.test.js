// The sleep timer on fake time: its choices, the minutes it shows (and what that costs), the
// closing fade under the stored volume, the stop as Stop makes it, and everything that takes
// the sound back from it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

const MIN = 60000;
const FADE_MS = 30000;
const T0 = 1_700_000_000_000; // the fake clock's start
const hhmm = (ms) => {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
};

// Station 4 open at volume 80; `playing` starts it and lets its fade-in finish.
async function sleepy({ playing = true, prefs = {} } = {}) {
  const app = await loadApp({ prefs: { lastStation: 4, volume: 80, ...prefs }, languages: ['en-GB'] });
  await app.clock.advance(0);
  const audio = app.byId('audio');
  const btn = app.byId('pSleep');
  const s = {
    app,
    audio,
    btn,
    number: () => app.byId('pSleepLeft').textContent,
    tip: () => btn.getAttribute('aria-label'),
    toast: () => app.byId('toast').textContent,
    level: () => (audio.muted ? 0 : audio.volume),
    choose: async (times = 1) => {
      for (let i = 0; i < times; i += 1) app.click(btn);
      await app.settle();
    },
    play: async () => {
      app.click('playBtn');
      app.audio.fire(audio, 'playing');
      await app.clock.advance(300);
    },
    isPlaying: () => app.byId('playBtn').classList.contains('playing'),
  };
  if (playing) await s.play();
  return s;
}

describe('choosing', () => {
  test('the moon cycles off → 15 → 30 → 60 → 90 → off, naming each choice in a toast', async () => {
    const s = await sleepy();
    const seen = [];
    for (let i = 0; i < 5; i += 1) {
      await s.choose();
      seen.push([s.toast(), s.number(), s.btn.getAttribute('aria-pressed'), s.btn.classList.contains('is-on')]);
    }
    assert.deepEqual(seen, [
      ['Sleep timer: 15 min', '15', 'true', true],
      ['Sleep timer: 30 min', '30', 'true', true],
      ['Sleep timer: 60 min', '60', 'true', true],
      ['Sleep timer: 90 min', '90', 'true', true],
      ['Sleep timer off', '', 'false', false],
    ]);
    assert.equal(s.tip(), 'Sleep timer');
  });

  test('while set, the tooltip says when it ends, in the language in force', async () => {
    const s = await sleepy();
    await s.app.clock.advance(5 * MIN);
    await s.choose(2);
    const end = hhmm(T0 + 5 * MIN + 300 + 30 * MIN);
    assert.equal(s.tip(), `Sleep timer: stops at ${end}`);
    assert.equal(s.btn.getAttribute('title'), `Sleep timer: stops at ${end}`);
    s.app.click(s.app.byId('setLang').querySelector('[data-lang="ru"]'));
    assert.equal(s.tip(), `Таймер сна: выключится в ${end}`);
  });

  test('the number counts down a whole minute at a time, changing once a minute and never in between', async () => {
    const s = await sleepy();
    await s.choose();
    const changes = [];
    const observer = new s.app.window.MutationObserver(() => changes.push(s.number()));
    observer.observe(s.app.byId('pSleepLeft'), { childList: true, characterData: true, subtree: true });
    // The tool itself is not written to at all while it counts.
    const toolWrites = [];
    new s.app.window.MutationObserver((records) => toolWrites.push(...records.map((r) => r.attributeName)))
      .observe(s.btn, { attributes: true });
    const shown = [];
    for (let m = 0; m < 15; m += 1) {
      await s.app.clock.advance(MIN / 2);
      shown.push(s.number());
      await s.app.clock.advance(MIN / 2);
      await s.app.settle();
    }
    assert.deepEqual(shown, ['15', '14', '13', '12', '11', '10', '9', '8', '7', '6', '5', '4', '3', '2', '1']);
    assert.deepEqual(changes.filter((v, i) => v !== changes[i - 1]), changes, 'no write without a change');
    assert.ok(changes.length <= 15, `${changes.length} changes in 15 minutes`);
    assert.deepEqual(toolWrites.filter((a) => a !== 'class'), [], 'only its class changes, at the end');
  });

  test('nothing is left waiting while the timer is off, nor after it is turned off', async () => {
    const s = await sleepy();
    await s.app.clock.advance(10000); // past the boot's own timers
    const idle = s.app.clock.pending();
    await s.choose(5);
    await s.app.clock.advance(2000); // the toast's own timer
    assert.equal(s.app.clock.pending(), idle);
  });
});

describe('the end', () => {
  test('the sound fades over 30 s under the stored volume, then the engine stops as Stop does, with the volume back for the next Play', async () => {
    const s = await sleepy();
    assert.equal(s.level(), 0.8);
    await s.choose();
    await s.app.clock.advance(15 * MIN);
    assert.equal(s.number(), '', 'the fade shows the moon');
    assert.ok(s.btn.classList.contains('is-on'));
    const levels = [];
    for (let t = 0; t < 6; t += 1) {
      await s.app.clock.advance(5000);
      levels.push(s.level());
      if (t < 5) assert.ok(s.isPlaying(), `still playing at ${(t + 1) * 5} s`);
    }
    for (let i = 1; i < 5; i += 1) assert.ok(levels[i] < levels[i - 1], `falls: ${levels.join(' ')}`);
    assert.ok(levels[0] < 0.8 && levels[0] > 0.4, `first 5 s: ${levels[0]}`);
    // Stopped: no source, paused, Play shown, nothing set to play.
    assert.equal(s.audio.hasAttribute('src'), false);
    assert.equal(s.audio.paused, true);
    assert.equal(s.isPlaying(), false);
    assert.equal(s.app.byId('playBtn').getAttribute('aria-label'), 'Play');
    assert.equal(s.app.byId('list').querySelector('.is-playing'), null);
    // The stored volume never moved, and the output is back at it.
    assert.equal(s.app.storedPrefs().volume, 80);
    assert.equal(s.audio.volume, 0.8);
    assert.equal(s.audio.muted, false);
    assert.equal(s.btn.getAttribute('aria-pressed'), 'false');
    assert.equal(s.tip(), 'Sleep timer');
    assert.ok(s.app.logs.some((l) => l.text === '[ORVANE] sleep timer: stopped'));

    await s.play();
    assert.ok(s.isPlaying());
    assert.equal(s.level(), 0.8);
    await s.app.clock.advance(FADE_MS * 2);
    assert.ok(s.isPlaying(), 'the next Play is not faded or stopped');
    assert.equal(s.level(), 0.8);
  });

  test('a reconnect during the fade does not bring the sound back', async () => {
    const s = await sleepy();
    await s.choose();
    await s.app.clock.advance(15 * MIN + 10000);
    const before = s.level();
    s.app.audio.fire(s.audio, 'error');
    await s.app.clock.advance(900);
    s.app.audio.fire(s.audio, 'playing');
    await s.app.clock.advance(300);
    assert.ok(s.level() <= before, `${s.level()} after the reconnect, ${before} before`);
    await s.app.clock.advance(FADE_MS);
    assert.equal(s.isPlaying(), false);
    assert.equal(s.audio.volume, 0.8);
  });

  test('at the end with nothing playing, the timer just turns off', async () => {
    const s = await sleepy({ playing: false });
    await s.app.clock.advance(10000); // past the boot's own timers
    const idle = s.app.clock.pending();
    await s.choose();
    await s.app.clock.advance(15 * MIN + 2000);
    assert.equal(s.btn.getAttribute('aria-pressed'), 'false');
    assert.equal(s.app.clock.pending(), idle);
    assert.equal(s.audio.volume, 0.8);
  });
});

describe('taking the sound back during the fade', () => {
  const during = async (s) => {
    await s.choose();
    await s.app.clock.advance(15 * MIN + 10000);
    return s.level();
  };

  test('Stop fades out from where the sleep fade was and stops; the volume is back and the timer off', async () => {
    const s = await sleepy();
    const reached = await during(s);
    s.app.click('playBtn');
    await s.app.clock.advance(25);
    assert.ok(s.level() <= reached, `no jump up: ${s.level()} after ${reached}`);
    await s.app.clock.advance(300);
    assert.equal(s.isPlaying(), false);
    assert.equal(s.audio.volume, 0.8);
    assert.equal(s.btn.getAttribute('aria-pressed'), 'false');
    await s.play();
    await s.app.clock.advance(FADE_MS);
    assert.equal(s.level(), 0.8);
    assert.ok(s.isPlaying());
  });

  test('another station plays at the full volume and is not stopped', async () => {
    const s = await sleepy();
    await during(s);
    s.app.host.emit('station-next');
    await s.app.clock.advance(300);
    s.app.audio.fire(s.audio, 'playing');
    await s.app.clock.advance(FADE_MS + 1000);
    assert.ok(s.isPlaying());
    assert.match(s.audio.getAttribute('src'), /\/live\/126$/);
    assert.equal(s.level(), 0.8);
    assert.equal(s.btn.getAttribute('aria-pressed'), 'false');
  });

  test('a new choice brings the sound back and counts again from there', async () => {
    const s = await sleepy();
    await during(s);
    await s.choose();
    assert.equal(s.number(), '30');
    await s.app.clock.advance(300);
    assert.equal(s.level(), 0.8);
    await s.app.clock.advance(FADE_MS);
    assert.ok(s.isPlaying());
    assert.equal(s.level(), 0.8);
  });

  test('with fades off, the new choice gives the volume back at once', async () => {
    const s = await sleepy({ prefs: { fade: false } });
    await during(s);
    await s.choose(4); // 30, 60, 90, off
    assert.equal(s.level(), 0.8);
    assert.equal(s.btn.getAttribute('aria-pressed'), 'false');
  });
});

describe('the volume touched', () => {
  const pointer = (s, type, target, init = {}) =>
    target.dispatchEvent(new s.app.window.PointerEvent(type, { bubbles: true, cancelable: true, button: 0, pointerId: 1, ...init }));
  // Every way the listener changes the volume, and the volume each leaves from 80.
  const paths = [
    { name: 'the volume keys', want: 85, act: (s) => s.app.host.emit('volume-up') },
    { name: 'the mute key', want: 0, act: (s) => s.app.host.emit('volume-mute') },
    {
      name: 'the wheel over the volume button',
      want: 75,
      act: (s) => s.app.byId('pVolume').dispatchEvent(new s.app.window.WheelEvent('wheel', { bubbles: true, cancelable: true, deltaY: 3 })),
    },
    {
      name: 'the arrow keys of the open popover',
      want: 85,
      act: (s) => {
        pointer(s, 'pointerdown', s.app.byId('pVolume'));
        s.app.press('ArrowUp');
      },
    },
    {
      name: 'the rail',
      want: 40,
      act: (s) => {
        const rail = s.app.document.querySelector('#volPopover [data-vol-track]');
        rail.getBoundingClientRect = () => ({ top: 100, bottom: 200, height: 100, left: 0, right: 32, width: 32 });
        pointer(s, 'pointerdown', rail, { clientY: 160 });
        pointer(s, 'pointerup', rail, { clientY: 160 });
      },
    },
  ];

  test('during the fade, any change of the volume turns the timer off and gives the sound back at the new volume', async () => {
    for (const path of paths) {
      const s = await sleepy();
      await s.choose();
      await s.app.clock.advance(15 * MIN + 10000);
      assert.ok(s.level() < 0.6, `${path.name}: fading before`);
      await path.act(s);
      await s.app.settle();
      assert.equal(s.toast(), 'Sleep timer off', path.name);
      assert.equal(s.btn.getAttribute('aria-pressed'), 'false', path.name);
      assert.equal(s.btn.classList.contains('is-on'), false, path.name);
      await s.app.clock.advance(300);
      assert.equal(s.level(), path.want / 100, path.name);
      await s.app.clock.advance(FADE_MS + 1000);
      assert.ok(s.isPlaying(), `${path.name}: still playing after the fade would have ended`);
      assert.equal(s.level(), path.want / 100, path.name);
    }
  });

  test('before the fade, a change of the volume leaves the timer counting to its end', async () => {
    for (const path of paths) {
      const s = await sleepy();
      await s.choose();
      await s.app.clock.advance(5 * MIN);
      await path.act(s);
      await s.app.settle();
      assert.notEqual(s.toast(), 'Sleep timer off', path.name);
      assert.equal(s.number(), '10', path.name);
      assert.equal(s.btn.getAttribute('aria-pressed'), 'true', path.name);
      await s.app.clock.advance(10 * MIN + FADE_MS + 1000);
      assert.equal(s.isPlaying(), false, `${path.name}: stopped at the end`);
    }
  });
});
