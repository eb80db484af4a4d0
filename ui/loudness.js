// Loudness processing between the audio element and the speakers: a fixed trim, a slow automatic
// gain (levelling) followed by a peak limiter, the player's volume, and a meter. A classic script:
// it publishes the one global OrvaneLoudness (and module.exports for Node).
//
//   source -> trim -> dry -----------------------> volume -> speakers
//                  -> levelling -> limiter -> wet -^
//                  -> analyser (the meter reads the level after the trim, before the levelling)
//
// Exactly one of dry and wet is audible. The levelling reads analyser windows and hands the audio
// thread a new gain target; no script touches the audio itself.
//
// What it costs: an animation frame makes the web view check the whole page for changes, so the
// frame loop runs only while the meter is followed on a shown page. Levelling alone steps on a
// half-second timer, hidden pages included (a radio player is mostly listened to with its window
// away, and switched there by keys and the tray).
(function publish(root) {
  'use strict';

  const LIMITER = Object.freeze({ threshold: -1.2, knee: 0.4, ratio: 20, attack: 0.003, release: 0.12 });
  const MODES = Object.freeze({
    radio: Object.freeze({ target: 0.13, hold: false, agcTau: 0.55, agcMin: 0.55, agcMax: 2.2 }),
    night: Object.freeze({ target: 0.09, hold: true, agcTau: 0.7, agcMin: 0.45, agcMax: 1.8 }),
    punch: Object.freeze({ target: 0.16, hold: false, agcTau: 0.4, agcMin: 0.7, agcMax: 1.7 }),
    glue: Object.freeze({ target: 0.13, hold: true, agcTau: 0.5, agcMin: 0.55, agcMax: 2.2 }),
  });
  // The compressor adds a makeup gain of its own: (1 / its gain at full scale) ^ 0.6, about
  // +0.7 dB here, which lifts the limited peaks past full scale. The wet path takes it back, and
  // 1 dB more for what the 3 ms attack lets through, so levelled peaks stay near -1 dBFS.
  const LIMITER_MAKEUP_DB = 0.6 * -LIMITER.threshold * (1 - 1 / LIMITER.ratio);
  const ATTACK_HEADROOM_DB = 1;
  const WET_LEVEL = Math.pow(10, -(LIMITER_MAKEUP_DB + ATTACK_HEADROOM_DB) / 20);
  const DEFAULT_MODE = 'radio';
  const WINDOW = 2048;
  const SMOOTHING = 0.65;
  const SILENCE_RMS = 0.001;
  const HOLD_ABOVE = 0.2;
  const UNITY_TAU = 0.04;
  const HOLD_TAU = 0.08;
  // Where the audio thread cannot glide, the gain moves this share of the way per step.
  const STEP_SHARE = 0.04;
  const TRIM_MIN_DB = -24;
  const FLOOR_DB = -120;
  // Levelling without the meter: a step every half second over the widest window.
  const LEVEL_STEP_MS = 500;
  const WIDE_WINDOW = 32768;

  // Reused for every read: the meter allocates nothing per frame.
  const floatSamples = new Float32Array(WINDOW);
  const byteSamples = new Uint8Array(WINDOW);
  let wideFloat = null;
  let wideBytes = null;

  let ctx = null;
  let source = null;
  let sourceElement = null;
  let nodes = null; // { trim, agc, dry, wet, volume, limiter, analyser }
  let want = false;
  let followMeter = false;
  let trimDb = 0;
  let mode = DEFAULT_MODE;
  let volume = 1;
  let heldGain = 0;
  let lastMeter = { rms: 0, peak: 0 };
  let frame = null;
  let levelTimer = null;
  // 'float', 'byte' or 'none': how this analyser can be read, found on the first read.
  let readMode = null;
  // An element waiting for a context that the web view keeps suspended.
  let pending = null;
  // A context or graph that could not be made is not tried again: the player writes its level
  // every 25 ms during a fade, and each write asks for the graph.
  let broken = false;

  const profile = () => MODES[mode];
  const running = () => want || followMeter;
  const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

  function pageHidden() {
    const doc = root.document;
    return !!doc && doc.visibilityState === 'hidden';
  }

  function now() {
    const t = ctx ? Number(ctx.currentTime) : 0;
    return Number.isFinite(t) ? t : 0;
  }

  // A value at the current time; where scheduling throws (a closed context, an old engine), set
  // directly.
  function setParam(param, value) {
    try {
      param.setValueAtTime(value, now());
    } catch (_) {
      try {
        param.value = value;
      } catch (_) {
        // a parameter that refuses both keeps its value
      }
    }
  }

  function glideParam(param, value, tau, share) {
    try {
      param.setTargetAtTime(value, now(), tau);
    } catch (_) {
      try {
        const from = Number(param.value);
        param.value = share && Number.isFinite(from) ? from + (value - from) * share : value;
      } catch (_) {
        // as above
      }
    }
  }

  function agcGain() {
    if (!nodes) return 1;
    const g = Number(nodes.agc.gain.value);
    return Number.isFinite(g) ? g : 1;
  }

  // ---- the graph --------------------------------------------------------------------------

  function applyTrim() {
    if (nodes) setParam(nodes.trim.gain, Math.pow(10, trimDb / 20));
  }

  function applyRouting() {
    if (!nodes) return;
    setParam(nodes.dry.gain, want ? 0 : 1);
    setParam(nodes.wet.gain, want ? WET_LEVEL : 0);
    if (!want) glideParam(nodes.agc.gain, 1, UNITY_TAU, 0);
    const lim = nodes.limiter;
    try {
      for (const name of ['threshold', 'knee', 'ratio', 'attack', 'release']) {
        lim[name].setValueAtTime(LIMITER[name], now());
      }
    } catch (_) {
      try {
        lim.threshold.value = LIMITER.threshold;
        lim.ratio.value = LIMITER.ratio;
      } catch (_) {
        // a limiter that takes no values stays at its defaults
      }
    }
  }

  function wire(context, src) {
    if (nodes) {
      applyTrim();
      applyRouting();
      startMeter();
      return api;
    }
    const made = [];
    const make = (fn) => {
      const node = fn();
      made.push(node);
      return node;
    };
    try {
      const limiter = make(() => context.createDynamicsCompressor());
      const trim = make(() => context.createGain());
      const agc = make(() => context.createGain());
      const dry = make(() => context.createGain());
      const wet = make(() => context.createGain());
      const vol = make(() => context.createGain());
      const analyser = make(() => context.createAnalyser());
      analyser.fftSize = WINDOW;
      analyser.smoothingTimeConstant = SMOOTHING;
      src.connect(trim);
      trim.connect(dry);
      dry.connect(vol);
      trim.connect(agc);
      agc.connect(limiter);
      limiter.connect(wet);
      wet.connect(vol);
      trim.connect(analyser);
      vol.connect(context.destination);
      vol.gain.value = volume;
      agc.gain.value = 1;
      ctx = context;
      source = src;
      nodes = { trim, agc, dry, wet, volume: vol, limiter, analyser };
      readMode = null;
    } catch (e) {
      for (const node of made) {
        try {
          node.disconnect();
        } catch (_) {
          // never connected
        }
      }
      try {
        src.disconnect();
      } catch (_) {
        // never connected
      }
      nodes = null;
      throw e;
    }
    applyTrim();
    applyRouting();
    startMeter();
    return api;
  }

  function contextConstructor() {
    return root.AudioContext || root.webkitAudioContext || null;
  }

  // The element's sound goes into the graph for good once its source exists, so it is made only
  // on a running context: a suspended one would silence the player. Until then the element plays
  // on its own.
  function build(audio) {
    if (source && sourceElement !== audio) return;
    try {
      if (!source) {
        source = ctx.createMediaElementSource(audio);
        sourceElement = audio;
      }
      wire(ctx, source);
    } catch (e) {
      broken = true;
      console.warn('[ORVANE] loudness graph unavailable', e);
      // The element's sound is already in the context: straight to the speakers, untouched.
      if (source && !nodes) {
        try {
          source.connect(ctx.destination);
        } catch (_) {
          // nothing more can be done for this context
        }
      }
    }
  }

  function onContextState() {
    if (!ctx || ctx.state !== 'running' || !pending) return;
    const audio = pending;
    pending = null;
    build(audio);
    // Built late: take the level the element plays at now, which the player has kept current.
    if (nodes) setVolume(audio.muted ? 0 : Number(audio.volume));
  }

  function attach(audio) {
    if (nodes) {
      applyTrim();
      applyRouting();
      startMeter();
      return api;
    }
    if (!audio || broken) return api;
    const Ctor = contextConstructor();
    if (!Ctor) return api;
    try {
      if (!ctx) {
        ctx = new Ctor();
        if (typeof ctx.addEventListener === 'function') ctx.addEventListener('statechange', onContextState);
      }
    } catch (e) {
      console.warn('[ORVANE] no audio context', e);
      ctx = null;
      broken = true;
      return api;
    }
    if (ctx.state === 'running' || (source && sourceElement === audio)) {
      pending = null;
      build(audio);
      resume();
    } else if (ctx.state !== 'closed') {
      pending = audio;
      resume();
    }
    return api;
  }

  function resume() {
    if (!ctx || ctx.state === 'running' || ctx.state === 'closed' || typeof ctx.resume !== 'function') return;
    try {
      Promise.resolve(ctx.resume()).then(onContextState, () => {});
    } catch (_) {
      // a context that will not resume leaves the element playing on its own
    }
  }

  // ---- the meter and the levelling -------------------------------------------------------

  // The analyser's newest `size` samples (its window must be that size) in a reused buffer:
  // floats, else bytes. Null when it gives neither.
  function read(size) {
    const a = nodes.analyser;
    if (readMode !== 'byte' && readMode !== 'none') {
      try {
        if (typeof a.getFloatTimeDomainData !== 'function') throw new TypeError('no float samples');
        const buf = size === WINDOW ? floatSamples : (wideFloat = wideFloat || new Float32Array(WIDE_WINDOW));
        a.getFloatTimeDomainData(buf);
        readMode = 'float';
        return buf;
      } catch (_) {
        readMode = 'byte';
      }
    }
    if (readMode === 'byte') {
      try {
        const buf = size === WINDOW ? byteSamples : (wideBytes = wideBytes || new Uint8Array(WIDE_WINDOW));
        a.getByteTimeDomainData(buf);
        return buf;
      } catch (_) {
        readMode = 'none';
      }
    }
    return null;
  }

  // Sum of squares and peak of samples[from .. from + WINDOW).
  function windowStats(samples, from) {
    const bytes = samples instanceof Uint8Array;
    let sum = 0;
    let peak = 0;
    for (let i = from; i < from + WINDOW; i += 1) {
      const s = bytes ? (samples[i] - 128) / 128 : samples[i];
      sum += s * s;
      const m = s < 0 ? -s : s;
      if (m > peak) peak = m;
    }
    // A broken read (not a number) counts as silence, never as a level to chase.
    return { sum: sum >= 0 ? sum : 0, peak: peak >= 0 ? peak : 0 };
  }

  function makeupFor(rms) {
    const p = profile();
    return rms <= SILENCE_RMS ? 1 : clamp(p.target / rms, p.agcMin, p.agcMax);
  }

  function aim(makeup) {
    glideParam(nodes.agc.gain, makeup, profile().agcTau, STEP_SHARE);
    if (makeup > HOLD_ABOVE) heldGain = makeup;
  }

  function useWindow(size) {
    try {
      if (nodes.analyser.fftSize !== size) nodes.analyser.fftSize = size;
    } catch (_) {
      // an analyser that keeps its window is read at that size
    }
  }

  // One animation frame while the meter is on show: the newest window for the meter, and the
  // levelling aimed at its makeup.
  function onFrame() {
    frame = null;
    if (nodes) {
      const samples = read(WINDOW);
      if (samples) {
        const { sum, peak } = windowStats(samples, 0);
        lastMeter = { rms: Math.sqrt(sum / WINDOW), peak };
        if (want) aim(makeupFor(lastMeter.rms));
      }
    }
    startMeter();
  }

  // Frames serve the meter, which only a shown page can show (and some web views have none).
  function framesWanted() {
    return followMeter && typeof root.requestAnimationFrame === 'function' && !pageHidden();
  }

  // Levelling alone changes nothing on screen, so it needs no frames: a step every half second
  // reads the analyser's widest window (0.74 s) and aims at the mean makeup of its 46 ms windows,
  // the measure the frame loop takes too, so the level stays put when the meter comes and goes. A
  // hidden page runs timers about once a second; the window still covers most of that second.
  function onLevelStep() {
    if (!want || !nodes || framesWanted()) {
      stopLevelStep();
      startMeter();
      return;
    }
    const samples = read(WIDE_WINDOW);
    if (!samples) return;
    const size = Math.min(samples.length, Number(nodes.analyser.fftSize) || WINDOW);
    const count = Math.max(1, Math.floor(size / WINDOW));
    let sum = 0;
    let peak = 0;
    let makeups = 0;
    for (let k = 0; k < count; k += 1) {
      const w = windowStats(samples, size - (k + 1) * WINDOW);
      sum += w.sum;
      if (w.peak > peak) peak = w.peak;
      makeups += makeupFor(Math.sqrt(w.sum / WINDOW));
    }
    lastMeter = { rms: Math.sqrt(sum / (count * WINDOW)), peak };
    aim(makeups / count);
  }

  function stopLevelStep() {
    if (levelTimer !== null) root.clearInterval(levelTimer);
    levelTimer = null;
  }

  function startMeter() {
    if (!nodes || !running()) return;
    if (framesWanted()) {
      stopLevelStep();
      useWindow(WINDOW);
      if (frame === null) frame = root.requestAnimationFrame(onFrame);
      return;
    }
    if (frame !== null && typeof root.cancelAnimationFrame === 'function') root.cancelAnimationFrame(frame);
    frame = null;
    if (want && levelTimer === null && typeof root.setInterval === 'function') {
      useWindow(WIDE_WINDOW);
      levelTimer = root.setInterval(onLevelStep, LEVEL_STEP_MS);
      onLevelStep();
    }
  }

  function stopMeter() {
    if (frame !== null && typeof root.cancelAnimationFrame === 'function') root.cancelAnimationFrame(frame);
    frame = null;
    stopLevelStep();
  }

  function onVisibility() {
    startMeter();
  }

  // ---- operations -------------------------------------------------------------------------

  function setNormalize(on) {
    want = !!on;
    applyRouting();
    if (running()) {
      resume();
      startMeter();
    } else {
      stopMeter();
      heldGain = 0;
    }
    if (!want) stopLevelStep();
  }

  function setFollowMeter(on) {
    followMeter = !!on;
    if (followMeter) {
      resume();
      startMeter();
    } else if (!want) {
      stopMeter();
    }
  }

  function setTrimDb(db) {
    const ok = typeof db === 'number' && db >= TRIM_MIN_DB && db <= 0;
    trimDb = ok ? db + 0 : 0; // + 0 turns -0 into 0
    applyTrim();
    return trimDb;
  }

  function setMode(name) {
    mode = typeof name === 'string' && Object.prototype.hasOwnProperty.call(MODES, name) ? name : DEFAULT_MODE;
    if (want) applyRouting();
    return mode;
  }

  function noteTrackChange() {
    if (!want || !nodes || !profile().hold) return;
    const g = agcGain();
    heldGain = g > 0 ? g : heldGain;
    if (heldGain > HOLD_ABOVE) glideParam(nodes.agc.gain, heldGain, HOLD_TAU, 0);
  }

  const toDb = (v) => (v > 0 ? 20 * Math.log10(v) : FLOOR_DB);

  function getMeter() {
    const g = agcGain();
    const agcDb = want && g > 0 ? 20 * Math.log10(g) : 0;
    return {
      rms: lastMeter.rms,
      peak: lastMeter.peak,
      rmsDb: toDb(lastMeter.rms),
      peakDb: toDb(lastMeter.peak),
      trimDb,
      agcDb,
      gainDb: trimDb + agcDb,
    };
  }

  function setVolume(v) {
    const n = typeof v === 'number' && !Number.isNaN(v) ? v : 0;
    volume = clamp(n, 0, 1);
    if (!nodes) return false;
    setParam(nodes.volume.gain, volume);
    return true;
  }

  const api = {
    LIMITER,
    MODES,
    attach,
    wire,
    setNormalize,
    setTrimDb,
    setFollowMeter,
    setMode,
    getMeter,
    noteTrackChange,
    setVolume,
    getVolume: () => volume,
    getMode: () => mode,
    getTrimDb: () => trimDb,
    resume,
    isAttached: () => nodes !== null,
    wantsGraph: () => want || trimDb !== 0 || followMeter,
    get context() {
      return ctx;
    },
    get source() {
      return source;
    },
    get analyser() {
      return nodes ? nodes.analyser : null;
    },
    get target() {
      return profile().target;
    },
  };

  if (root.document && typeof root.document.addEventListener === 'function') {
    root.document.addEventListener('visibilitychange', onVisibility);
  }

  root.OrvaneLoudness = api;
  if (typeof module !== 'undefined' && module && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis);
