// The loudness modes as the player's document offers them: the panel's buttons drive the real
// loudness engine over a fake Web Audio graph, the meter line, and the rule that nothing runs per
// frame or repaints while nobody can see the meter.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp, CLASSIC_SCRIPTS } from './support/app-harness.js';
import { fakeWebAudio, toneOfRms } from './support/fake-web-audio.js';

// Whether the meter line lies in the window, as an IntersectionObserver would report it.
function fakeSight(w) {
  const sight = {
    observers: [],
    show(inView) {
      for (const o of sight.observers) o.cb([{ isIntersecting: inView, intersectionRatio: inView ? 1 : 0, target: o.el }]);
    },
    // The closed settings screen lies just right of the window: its edge touches the window's.
    touch() {
      for (const o of sight.observers) o.cb([{ isIntersecting: true, intersectionRatio: 0, target: o.el }]);
    },
  };
  w.IntersectionObserver = class {
    constructor(cb) {
      this.cb = cb;
      sight.observers.push(this);
    }
    observe(el) {
      this.el = el;
    }
    unobserve() {}
    disconnect() {}
  };
  return sight;
}

const TRIM_PATH = 'source > gain > gain > gain > speakers';
const WET_PATH = 'source > gain > gain > limiter > gain > gain > speakers';

// The player on station 1 in English, playing, with a Web Audio graph unless `audio` is false.
async function playing({ audio = true, inView = true, scripts, modules, prefs } = {}) {
  const webAudio = fakeWebAudio();
  let sight = null;
  const app = await loadApp({
    languages: ['en-US'],
    prefs: { lastStation: 1, fade: false, ...(prefs || {}) },
    scripts,
    modules,
    beforeBoot: (w) => {
      if (audio) w.AudioContext = webAudio.AudioContext;
      sight = fakeSight(w);
    },
  });
  sight.show(inView);
  const el = app.byId('audio');
  app.click('playBtn');
  app.audio.fire(el, 'playing');
  await app.settle();
  const button = (mode) => app.byId('loudLabSwitch').querySelector(`[data-loud-lab="${mode}"]`);
  return {
    app,
    el,
    webAudio,
    sight,
    engine: app.window.OrvaneLoudness,
    choose: (mode) => button(mode).click(),
    checked: () => [...app.byId('loudLabSwitch').querySelectorAll('[aria-checked="true"]')].map((b) => b.dataset.loudLab),
    heard: () => webAudio.routes().filter((r) => r.gain > 0).map((r) => r.path),
    // Each audible path with the level it gives the stream in dB, the volume aside.
    levels: () =>
      webAudio
        .routes()
        .filter((r) => r.gain > 0)
        .map((r) => [r.path, (20 * Math.log10(r.gain / app.window.OrvaneLoudness.getVolume())).toFixed(1)]),
    meter: () => app.byId('loudLabMeter').textContent,
    hint: () => app.byId('loudLabHint').textContent,
    toast: () => app.byId('toast').textContent,
    // Time passes for the document and for the audio alike.
    async run(ms) {
      await app.clock.advance(ms);
      if (webAudio.ctx) webAudio.ctx.advance(ms / 1000);
      await app.clock.advance(260);
    },
    setHidden(hidden) {
      Object.defineProperty(app.document, 'visibilityState', { configurable: true, get: () => (hidden ? 'hidden' : 'visible') });
      app.document.dispatchEvent(new app.window.Event('visibilitychange'));
    },
  };
}

describe('the five modes from the panel', () => {
  // mode: the path heard, the trim in force, for a steady tone at -20 dBFS once levelling has
  // settled the path's level and the meter line (it listens after the trim), and the toast.
  // Levelling lifts the tone by 2.3 dB; its path keeps 1 dB of headroom for the limiter.
  const cases = [
    ['dry', TRIM_PATH, 0, '0.0', 'RMS -20.0 dB  ·  pk -20.0 dB  ·  gain 0.0', 'Prod: air as Icecast'],
    ['trim6', TRIM_PATH, -6, '-6.0', 'RMS -26.0 dB  ·  pk -26.0 dB  ·  gain -6.0', 'Prod: trim −6 dB'],
    ['trim8', TRIM_PATH, -8, '-8.0', 'RMS -28.0 dB  ·  pk -28.0 dB  ·  gain -8.0', 'Prod: trim −8 dB'],
    ['agc', WET_PATH, 0, '1.3', 'RMS -20.0 dB  ·  pk -20.0 dB  ·  gain +2.3', 'Prod: client AGC'],
  ];
  for (const [mode, path, trim, level, meter, toast] of cases) {
    test(`${mode}: ${path.includes('limiter') ? 'levelled and limited' : `unity path, trim ${trim} dB`}`, async () => {
      const p = await playing();
      assert.equal(p.engine.isAttached(), false, 'flat plays without a graph');
      assert.deepEqual(p.heard(), []);
      assert.equal(p.meter(), 'original · no processing');
      p.webAudio.signal = toneOfRms(0.1);
      p.choose(mode);
      assert.equal(p.engine.isAttached(), true, 'the first mode that processes builds the graph');
      assert.deepEqual(p.checked(), [mode]);
      assert.deepEqual(p.heard(), [path]);
      assert.equal(p.engine.getTrimDb(), trim);
      assert.equal(p.engine.getMode(), 'radio');
      assert.equal(p.toast(), toast);
      assert.equal(p.app.storedPrefs().loudLab, mode, 'saved at once');
      assert.equal(p.hint(), p.app.window.ORVN_I18N.t(`lab.hint.${mode}`));
      await p.run(5000);
      assert.deepEqual(p.levels(), [[path, level]]);
      assert.equal(p.meter(), meter);
      p.choose('flat');
      await p.run(1000);
      assert.deepEqual(p.levels(), [[TRIM_PATH, '0.0']], 'flat: the stream as it comes');
      assert.equal(p.engine.getTrimDb(), 0);
      assert.equal(p.meter(), meter.replace(/gain .*/, 'gain 0.0'), 'flat keeps the last reading, gain back to unity');
      assert.deepEqual(p.app.errors(), []);
    });
  }

  test('choosing the mode in force changes nothing and shows no toast; an unknown mode means flat', async () => {
    const p = await playing({ modules: ['loud-lab'] });
    p.choose('trim6');
    p.app.byId('toast').textContent = '';
    p.choose('trim6');
    assert.equal(p.toast(), '');
    p.app.modules['loud-lab'].setLoudLab('loud');
    assert.deepEqual(p.checked(), ['flat']);
    assert.equal(p.app.storedPrefs().loudLab, 'flat');
    assert.equal(p.engine.getTrimDb(), 0);
  });

  test('a stored mode is not restored: the next start is flat', async () => {
    const p = await playing({ prefs: { loudLab: 'agc' } });
    assert.deepEqual(p.checked(), ['flat']);
    assert.deepEqual(p.heard(), [], 'no graph in flat');
    assert.equal(p.hint(), 'Original track. The client does not colour or boost it.');
  });

  test('silence in AGC: no level shown and the gain stays at unity', async () => {
    const p = await playing();
    p.choose('agc');
    await p.run(3000);
    assert.equal(p.meter(), 'RMS — dB  ·  pk — dB  ·  gain 0.0');
  });

  test('volume 0 with the graph mutes the element and the output gain; back up restores both', async () => {
    const p = await playing({ modules: ['output-level', 'prefs'] });
    const level = p.app.modules['output-level'];
    const { prefs } = p.app.modules.prefs;
    const output = () => p.webAudio.routes()[0].gain;
    p.choose('dry');
    for (const [volume, muted, gain] of [[0, true, 0], [60, false, 0.6], [1, false, 0.01]]) {
      prefs.volume = volume;
      level.writeOutput(level.targetVolume());
      assert.equal(p.el.muted, muted, `muted at ${volume}`);
      assert.equal(p.el.volume, gain);
      assert.equal(output(), gain, `output gain at ${volume}`);
    }
  });
});

describe('without the loudness engine', () => {
  test('the panel still switches and saves; the meter shows dashes; playback is untouched', async () => {
    const p = await playing({ scripts: CLASSIC_SCRIPTS.filter((s) => s !== 'loudness.js') });
    assert.equal(p.engine, undefined);
    p.choose('agc');
    assert.deepEqual(p.checked(), ['agc']);
    assert.equal(p.app.storedPrefs().loudLab, 'agc');
    assert.equal(p.toast(), 'Prod: client AGC');
    await p.run(500);
    assert.equal(p.meter(), 'RMS — · pk — · gain 0');
    assert.equal(p.el.paused, false);
    assert.equal(p.el.volume, 1);
    assert.deepEqual(p.app.errors(), []);
  });

  test('a web view without Web Audio: the modes have no effect and nothing fails', async () => {
    const p = await playing({ audio: false });
    assert.equal(p.engine.isAttached(), false);
    for (const mode of ['dry', 'agc', 'flat']) p.choose(mode);
    assert.equal(p.meter(), 'original · no processing');
    p.choose('trim8');
    assert.equal(p.meter(), 'RMS — · pk — · gain 0');
    assert.deepEqual(p.app.errors(), []);
  });
});

describe('what the meter costs', () => {
  // mode, meter line in the window, page shown -> analyser read per frame, meter line refreshed
  const cases = [
    ['flat', true, true, false, false],
    ['dry', false, true, false, false],
    ['dry', true, true, true, true],
    ['dry', true, false, false, false],
    ['agc', false, true, true, false],
  ];
  for (const [mode, inView, shown, reads, refreshed] of cases) {
    const where = `${inView ? 'in view' : 'out of view'}, page ${shown ? 'shown' : 'hidden'}`;
    test(`${mode}, meter ${where}: ${reads ? 'reads' : 'no reads'}, ${refreshed ? 'refreshed' : 'not refreshed'}`, async () => {
      const p = await playing({ inView });
      p.webAudio.signal = toneOfRms(0.1);
      if (mode !== 'flat') p.choose(mode);
      if (!shown) p.setHidden(true);
      const before = p.webAudio.reads;
      const line = p.meter();
      await p.run(1000);
      assert.equal(p.webAudio.reads > before, reads, 'analyser reads');
      if (!shown) assert.equal(p.webAudio.reads - before <= 1000 / 40, true, 'no per-frame reads while hidden');
      assert.equal(p.meter() !== line, refreshed, 'meter line');
    });
  }

  test('the meter line comes into view: it starts moving; a steady level writes nothing more', async () => {
    const p = await playing({ inView: false });
    p.sight.touch();
    p.webAudio.signal = toneOfRms(0.1);
    p.choose('trim6');
    await p.run(1000);
    assert.equal(p.meter(), 'RMS — dB  ·  pk — dB  ·  gain -6.0', 'nothing measured while out of view');
    p.sight.show(true);
    await p.run(1000);
    assert.equal(p.meter(), 'RMS -26.0 dB  ·  pk -26.0 dB  ·  gain -6.0');
    const writes = [];
    new p.app.window.MutationObserver((m) => writes.push(...m)).observe(p.app.byId('loudLab'), {
      subtree: true, childList: true, characterData: true, attributes: true,
    });
    await p.run(2000);
    await p.app.settle();
    assert.deepEqual(writes, [], 'nothing written while nothing changes');
  });
});
