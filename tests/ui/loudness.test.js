// The loudness engine (ui/loudness.js) against a fake Web Audio context: the graph and its
// routing, the trim, the levelling's targets, the fallbacks, and when the frame loop runs.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { fakeWebAudio, toneOfRms } from './support/fake-web-audio.js';
import { loadClassicScript } from './support/classic-script.js';

const quiet = { warn() {}, log() {}, error() {} };
const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

// One engine in a fresh window, on a clock of its own: run(seconds) moves time on in 1/60 s
// frames, running the animation frames asked for, the timers that fall due and the audio.
function load(opts = {}) {
  const audio = fakeWebAudio(opts);
  const frames = new Map();
  const intervals = new Map();
  const onVisibility = [];
  let nextId = 1;
  let clock = 0;
  const root = {
    AudioContext: opts.noContext ? undefined : audio.AudioContext,
    requestAnimationFrame: opts.noFrames
      ? undefined
      : (fn) => {
        frames.set(nextId, fn);
        return nextId++;
      },
    cancelAnimationFrame: (id) => frames.delete(id),
    setInterval: (fn, ms) => {
      intervals.set(nextId, { fn, ms, next: clock + ms });
      return nextId++;
    },
    clearInterval: (id) => intervals.delete(id),
    document: {
      visibilityState: 'visible',
      addEventListener: (type, fn) => type === 'visibilitychange' && onVisibility.push(fn),
    },
  };
  const engine = loadClassicScript('loudness.js', { window: root, console: quiet });
  assert.equal(root.OrvaneLoudness, engine, 'the global and the export are one object');
  const element = { muted: false, volume: 1 };
  return {
    engine,
    audio,
    element,
    root,
    frames: () => frames.size,
    intervals: () => [...intervals.values()],
    run(seconds) {
      for (let i = Math.round(seconds * 60); i > 0; i -= 1) {
        clock += 1000 / 60;
        const due = [...frames.values()];
        frames.clear();
        for (const fn of due) fn(0);
        for (const [id, t] of [...intervals]) {
          while (intervals.has(id) && t.next <= clock) {
            t.next += t.ms;
            t.fn();
          }
        }
        if (audio.ctx) audio.ctx.advance(1 / 60);
      }
    },
    setHidden(hidden) {
      root.document.visibilityState = hidden ? 'hidden' : 'visible';
      for (const fn of onVisibility) fn();
    },
    agcGain: () => Math.pow(10, engine.getMeter().agcDb / 20),
  };
}

function attached(opts) {
  const l = load(opts);
  l.engine.attach(l.element);
  assert.equal(l.engine.isAttached(), true);
  return l;
}

const TRIM_PATH = 'source > gain > gain > gain > speakers';
const WET_PATH = 'source > gain > gain > limiter > gain > gain > speakers';
// The processed path gives the speakers the levelling gain less 1 dB, kept for what the
// limiter's attack lets through.
const WET_HEADROOM = 10 ** (-1 / 20);

describe('the graph and its routing', () => {
  test('built once per element: trim before the split, one audible path, the meter after the trim', () => {
    const l = attached();
    const { ctx } = l.audio;
    assert.deepEqual(l.audio.routes().map((r) => r.path), [TRIM_PATH, WET_PATH]);
    const [trim] = ctx.sources[0].outputs;
    const analyser = ctx.nodes.find((n) => n.kind === 'analyser');
    assert.ok(trim.outputs.includes(analyser), 'the analyser listens right after the trim');
    assert.equal(analyser.fftSize, 2048);
    assert.equal(analyser.smoothingTimeConstant, 0.65);
    const limiter = ctx.nodes.find((n) => n.kind === 'limiter');
    assert.deepEqual(
      ['threshold', 'knee', 'ratio', 'attack', 'release'].map((k) => limiter[k].value),
      [-1.2, 0.4, 20, 0.003, 0.12],
    );
    l.engine.attach(l.element);
    assert.equal(ctx.sources.length, 1, 'a second attach builds nothing');
    assert.equal(l.audio.contexts.length, 1);
  });

  test('normalize chooses the path: dry at unity when off, levelling and limiter when on', () => {
    const l = attached();
    // Each audible path with its gain: the one heard carries the stream at full level.
    const heard = () => l.audio.routes().filter((r) => r.gain > 0);
    assert.deepEqual(heard(), [{ path: TRIM_PATH, gain: 1 }]);
    l.engine.setNormalize(true);
    assert.deepEqual(heard().map((r) => r.path), [WET_PATH]);
    near(heard()[0].gain, WET_HEADROOM, 1e-9, 'the processed path at unity levelling');
    l.engine.setNormalize(false);
    l.run(0.5);
    assert.deepEqual(heard(), [{ path: TRIM_PATH, gain: 1 }]);
  });

  test('the trim takes -24..0 dB and anything else as 0 dB', () => {
    const l = attached();
    const trimGain = () => l.audio.ctx.sources[0].outputs[0].gain.value;
    const cases = [
      [-6, -6, 0.501],
      [-8, -8, 0.398],
      [-24, -24, 0.063],
      [0, 0, 1],
      [-25, 0, 1],
      [3, 0, 1],
      [NaN, 0, 1],
      ['-6', 0, 1],
      [undefined, 0, 1],
      [-0, 0, 1],
    ];
    for (const [asked, inForce, gain] of cases) {
      l.engine.setTrimDb(-3);
      assert.equal(Object.is(l.engine.setTrimDb(asked), inForce), true, `setTrimDb(${String(asked)})`);
      assert.equal(l.engine.getTrimDb(), inForce);
      near(trimGain(), gain, 0.001, `trim gain for ${String(asked)}`);
    }
  });

  test('the volume is kept before the graph exists and applied when it is built', () => {
    const l = load();
    const cases = [[0.4, 0.4], [2, 1], [-1, 0], [NaN, 0], ['0.5', 0]];
    for (const [asked, kept] of cases) {
      assert.equal(l.engine.setVolume(asked), false, 'no graph yet');
      assert.equal(l.engine.getVolume(), kept, `setVolume(${String(asked)})`);
    }
    l.engine.setVolume(0.3);
    l.engine.attach(l.element);
    const output = l.audio.ctx.nodes.find((n) => n.outputs.includes(l.audio.ctx.destination));
    assert.equal(output.gain.value, 0.3);
    assert.equal(l.engine.setVolume(0), true);
    assert.equal(output.gain.value, 0);
  });

  test('an unknown profile name means radio', () => {
    const l = load();
    for (const [asked, mode] of [['glue', 'glue'], ['loud', 'radio'], ['constructor', 'radio'], [null, 'radio'], ['night', 'night']]) {
      assert.equal(l.engine.setMode(asked), mode);
      assert.equal(l.engine.getMode(), mode);
    }
    assert.equal(l.engine.target, l.engine.MODES.night.target);
  });
});

describe('levelling', () => {
  // Each case: what the analyser hears, and where the levelling gain settles for radio.
  const cases = [
    ['silence', 0, 1],
    ['a stream just under the silence floor', 0.0009, 1],
    ['a quiet passage, boosted to the ceiling', 0.03, 2.2],
    ['a passage below the target', 0.1, 1.3],
    ['a passage at the target', 0.13, 1],
    ['a loud passage, cut to the floor', 0.5, 0.55],
    ['samples that are not numbers count as silence', NaN, 1],
  ];
  for (const [name, rms, gain] of cases) {
    test(`${name}: gain ${gain}, on the half-second step and with the meter on show`, () => {
      for (const meterShown of [false, true]) {
        const l = attached();
        l.engine.setNormalize(true);
        l.engine.setFollowMeter(meterShown);
        l.audio.signal = toneOfRms(0.03); // start from the ceiling, so settling at 1 means "down"
        l.run(4);
        l.audio.signal = toneOfRms(rms);
        l.run(5);
        near(l.agcGain(), gain, 0.01, `levelling gain${meterShown ? ', meter shown' : ''}`);
        near(l.engine.getMeter().gainDb, 20 * Math.log10(gain), 0.1, 'gainDb');
        const heard = l.audio.routes().filter((r) => r.gain > 0);
        assert.deepEqual(heard.map((r) => r.path), [WET_PATH]);
        near(heard[0].gain, gain * WET_HEADROOM, 0.01, 'what the processed path gives the speakers');
      }
    });
  }

  test('the gain glides with the profile time constant, re-aimed every frame', () => {
    const l = attached();
    l.engine.setNormalize(true);
    l.engine.setFollowMeter(true);
    l.audio.signal = toneOfRms(0.5);
    l.run(0.55); // one time constant
    near(l.agcGain(), 0.55 + 0.45 * Math.exp(-1), 0.02, 'after one time constant');
  });

  test('turning normalize off brings the gain back to unity and leaves the dry path untouched', () => {
    const l = attached();
    l.engine.setNormalize(true);
    l.audio.signal = toneOfRms(0.5);
    l.run(3);
    l.engine.setNormalize(false);
    l.run(0.5);
    const agc = l.audio.ctx.sources[0].outputs[0].outputs.find((n) => n.outputs.some((o) => o.kind === 'limiter'));
    near(agc.gain.value, 1, 0.001, 'levelling gain after normalize off');
    assert.equal(l.engine.getMeter().agcDb, 0);
  });

  test('a track change holds the gain it had under the hold profiles only', () => {
    for (const [profile, holds] of [['glue', true], ['night', true], ['radio', false]]) {
      const l = attached();
      l.engine.setMode(profile);
      l.engine.setNormalize(true);
      l.engine.setFollowMeter(true);
      l.audio.signal = toneOfRms(0.03);
      l.run(0.3); // on the way up to the ceiling
      const agc = l.audio.ctx.nodes.find((n) => n.outputs.some((o) => o.kind === 'limiter'));
      const aim = agc.gain.goal.value;
      l.engine.noteTrackChange();
      if (holds) assert.deepEqual(agc.gain.goal, { value: agc.gain.value, tau: 0.08 }, profile);
      else assert.equal(agc.gain.goal.value, aim, profile);
    }
  });
});

describe('the meter', () => {
  test('rms and peak of the last window, in dB with -120 for nothing', () => {
    const l = attached();
    l.engine.setFollowMeter(true);
    assert.deepEqual(l.engine.getMeter(), { rms: 0, peak: 0, rmsDb: -120, peakDb: -120, trimDb: 0, agcDb: 0, gainDb: 0 });
    l.audio.signal = (n) => ((((n % 2048) + 2048) % 2048) === 7 ? -0.5 : 0.1); // one peak per window
    l.engine.setTrimDb(-6);
    l.run(1 / 60);
    const m = l.engine.getMeter();
    // The meter listens after the trim.
    const trim = 10 ** (-6 / 20);
    near(m.rms, trim * Math.sqrt((2047 * 0.01 + 0.25) / 2048), 1e-6, 'rms');
    near(m.peak, trim * 0.5, 1e-6, 'peak');
    near(m.peakDb, -12.02, 0.01, 'peakDb');
    assert.equal(m.gainDb, -6);
  });

  test('an analyser with bytes only is read as bytes; one with neither leaves the last reading', () => {
    const bytes = attached({ analyser: 'byte' });
    bytes.engine.setFollowMeter(true);
    bytes.audio.signal = toneOfRms(0.25);
    bytes.run(1 / 60);
    near(bytes.engine.getMeter().rms, 0.25, 1e-6, 'rms from bytes');

    const none = attached({ analyser: 'none' });
    none.engine.setNormalize(true);
    none.audio.signal = toneOfRms(0.5);
    none.run(1);
    assert.equal(none.engine.getMeter().rms, 0);
    near(none.agcGain(), 1, 1e-9, 'no reading, no levelling');
  });
});

describe('what runs, and when', () => {
  // normalize, meter followed, page hidden -> animation frames asked for, levelling timer
  const cases = [
    [false, false, false, 0, 0],
    [false, true, false, 1, 0],
    [true, false, false, 0, 1],
    [true, true, false, 1, 0],
    [true, false, true, 0, 1],
    [false, true, true, 0, 0],
    [true, true, true, 0, 1],
  ];
  for (const [normalize, follow, hidden, frames, timers] of cases) {
    const what = `normalize ${normalize ? 'on' : 'off'}, meter ${follow ? 'followed' : 'not followed'}, page ${hidden ? 'hidden' : 'shown'}`;
    test(`${what}: ${frames ? 'frames' : 'no frames'}, ${timers ? 'a levelling step' : 'no timer'}`, () => {
      const l = attached();
      l.setHidden(hidden);
      l.engine.setNormalize(normalize);
      l.engine.setFollowMeter(follow);
      l.engine.setFollowMeter(follow); // asking twice starts nothing twice
      l.run(1);
      assert.equal(l.frames(), frames);
      assert.deepEqual(l.intervals().map((t) => t.ms), timers ? [500] : []);
      l.engine.setNormalize(false);
      l.engine.setFollowMeter(false);
      assert.equal(l.frames() + l.intervals().length, 0, 'all off: nothing left');
    });
  }

  test('hiding the page stops the frames and the levelling goes on; showing it brings the frames back', () => {
    const l = attached();
    l.engine.setNormalize(true);
    l.engine.setFollowMeter(true);
    l.audio.signal = toneOfRms(0.5);
    l.setHidden(true);
    assert.equal(l.frames(), 0);
    l.run(4);
    near(l.agcGain(), 0.55, 0.01, 'levelled while hidden');
    l.audio.signal = toneOfRms(0.1);
    l.setHidden(false);
    assert.equal(l.intervals().length, 0);
    assert.equal(l.frames(), 1);
    assert.equal(l.audio.ctx.nodes.find((n) => n.kind === 'analyser').fftSize, 2048, 'the meter\'s window again');
    l.run(5);
    near(l.agcGain(), 1.3, 0.01, 'levelled after return');
  });

  test('the levelling step settles where the frame loop does on a pulsing stream', () => {
    // 46 ms blocks alternating loud and quiet: the levelling averages the makeups of short
    // windows, which lifts such a stream above what its overall RMS asks (-5.2 dB, the floor).
    const pulsing = (n) => {
      const loud = Math.floor(n / 2048) % 2 === 0;
      return (n % 2 ? 1 : -1) * (loud ? 0.4 : 0.05);
    };
    const settled = (meterShown) => {
      const l = attached();
      l.engine.setNormalize(true);
      l.engine.setFollowMeter(meterShown);
      l.audio.signal = pulsing;
      l.run(10);
      return 20 * Math.log10(l.agcGain());
    };
    const frames = settled(true);
    const steps = settled(false);
    assert.ok(frames > -4.5, `lifted by the quiet windows: ${frames.toFixed(2)} dB`);
    near(steps, frames, 1, `step ${steps.toFixed(2)} against frames ${frames.toFixed(2)} dB`);
  });
});

describe('what the web view may refuse', () => {
  test('no audio context at all, or one that cannot be made: no graph, no exception', () => {
    for (const opts of [{ noContext: true }, { throwOn: 'constructor' }]) {
      const l = load(opts);
      assert.equal(l.engine.attach(l.element), l.engine);
      assert.equal(l.engine.isAttached(), false);
      assert.equal(l.engine.setVolume(0.5), false);
      l.engine.setNormalize(true);
      l.engine.setFollowMeter(true);
      assert.equal(l.frames(), 0);
      assert.deepEqual(l.engine.getMeter().gainDb, 0);
      l.engine.resume();
      l.engine.noteTrackChange();
    }
  });

  test('a node that cannot be made leaves the element\'s sound going straight to the speakers', () => {
    const l = load({ throwOn: 'createAnalyser' });
    l.engine.attach(l.element);
    assert.equal(l.engine.isAttached(), false);
    assert.deepEqual(l.audio.routes(), [{ path: 'source > speakers', gain: 1 }]);
    l.engine.attach(l.element);
    assert.equal(l.audio.ctx.sources.length, 1, 'not tried again');
  });

  test('a suspended context does not take the element\'s sound until it runs, then takes its level', async () => {
    const l = load({ state: 'suspended' });
    l.engine.attach(l.element);
    assert.equal(l.audio.ctx.sources.length, 0, 'the element still plays on its own');
    assert.equal(l.engine.isAttached(), false);
    assert.ok(l.audio.ctx.resumes > 0);
    l.element.volume = 0.4;
    l.audio.ctx.setState('running');
    assert.equal(l.engine.isAttached(), true);
    assert.equal(l.engine.getVolume(), 0.4);
    assert.equal(l.audio.routes().find((r) => r.path === TRIM_PATH).gain, 0.4);
  });

  test('parameters that cannot be scheduled are set directly; the levelling then steps 4 % per frame', () => {
    const l = attached({ noSchedule: true });
    const limiter = l.audio.ctx.nodes.find((n) => n.kind === 'limiter');
    assert.deepEqual([limiter.threshold.value, limiter.ratio.value, limiter.knee.value], [-1.2, 20, 30]);
    l.engine.setTrimDb(-6);
    near(l.audio.ctx.sources[0].outputs[0].gain.value, 0.501, 0.001, 'trim');
    l.engine.setNormalize(true);
    l.engine.setFollowMeter(true);
    l.audio.signal = toneOfRms(0.5);
    l.run(1 / 60);
    near(l.agcGain(), 1 - 0.45 * 0.04, 1e-9, 'one step');
    l.run(7);
    near(l.agcGain(), 0.55, 0.01, 'settled');
  });

  test('without animation frames the meter stands still and levelling still steps', () => {
    const l = attached({ noFrames: true });
    l.engine.setNormalize(true);
    l.engine.setFollowMeter(true);
    l.audio.signal = toneOfRms(0.03);
    l.run(5);
    near(l.agcGain(), 2.2, 0.01, 'levelled');
  });
});
