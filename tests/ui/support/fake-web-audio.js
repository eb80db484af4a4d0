// A small Web Audio stand-in that records what the loudness engine builds: nodes, connections and
// parameter values, with an audio clock that glides parameters the way the audio thread would.
//
//   const audio = fakeWebAudio({ state: 'running' });
//   window.AudioContext = audio.AudioContext;
//   audio.ctx                   the context made last; audio.ctx.advance(0.5) runs 0.5 s of audio
//   audio.signal = (n) => 0.1   sample n of the element's stream (44.1 kHz); an analyser hears
//                               it through the gains the graph puts before it
//   audio.routes()              every path from the element's source to the speakers:
//                               { path: 'source > gain > … > speakers', gain: product of its gains }
//
// Options: state (the context's state after construction: 'running' or 'suspended'),
// throwOn (a factory name such as 'createGain' that throws, or 'constructor'),
// noSchedule (every set…AtTime throws), analyser ('float', 'byte' or 'none').

const RATE = 44100;

export function fakeWebAudio(opts = {}) {
  const fake = {
    contexts: [],
    ctx: null,
    reads: 0, // analyser windows read so far
    signal: () => 0,
    opts,
    routes: () => (fake.ctx ? fake.ctx.routes() : []),
  };

  class Param {
    constructor(ctx, value) {
      this.ctx = ctx;
      this.value = value;
      this.goal = null; // { value, tau }
    }
    setValueAtTime(v) {
      if (opts.noSchedule) throw new Error('no scheduling');
      this.value = v;
      this.goal = null;
    }
    setTargetAtTime(v, t, tau) {
      if (opts.noSchedule) throw new Error('no scheduling');
      this.goal = { value: v, tau };
    }
    advance(dt) {
      if (!this.goal) return;
      const { value, tau } = this.goal;
      this.value = value + (this.value - value) * Math.exp(-dt / tau);
    }
  }

  class Node {
    constructor(ctx, kind) {
      this.ctx = ctx;
      this.kind = kind;
      this.outputs = [];
      ctx.nodes.push(this);
    }
    connect(dest) {
      this.outputs.push(dest);
      return dest;
    }
    disconnect() {
      this.outputs = [];
    }
  }

  // What a node does to the level of a signal below a limiter's threshold (the levels these
  // tests play). A dynamics compressor adds the web engine's automatic makeup gain, (1 / its
  // gain for a full-scale input) ^ 0.6, to everything it passes.
  function levelOf(node) {
    if (node.gain) return node.gain.value;
    if (node.kind === 'limiter') {
      const t = node.threshold.value;
      const fullScaleGainDb = t + (0 - t) / node.ratio.value;
      return Math.pow(10, (-0.6 * fullScaleGainDb) / 20);
    }
    return 1;
  }

  class AudioContext {
    constructor() {
      if (opts.throwOn === 'constructor') throw new Error('no audio device');
      this.nodes = [];
      this.params = [];
      this.currentTime = 0;
      this.state = opts.state || 'running';
      this.listeners = [];
      this.resumes = 0;
      this.destination = new Node(this, 'destination');
      this.sources = [];
      fake.contexts.push(this);
      fake.ctx = this;
    }
    addEventListener(type, fn) {
      if (type === 'statechange') this.listeners.push(fn);
    }
    setState(state) {
      this.state = state;
      for (const fn of this.listeners) fn();
    }
    resume() {
      this.resumes += 1;
      return Promise.resolve();
    }
    param(value) {
      const p = new Param(this, value);
      this.params.push(p);
      return p;
    }
    maybeThrow(name) {
      if (opts.throwOn === name) throw new Error(`${name} failed`);
    }
    createMediaElementSource(el) {
      this.maybeThrow('createMediaElementSource');
      const n = new Node(this, 'source');
      n.element = el;
      this.sources.push(n);
      return n;
    }
    createGain() {
      this.maybeThrow('createGain');
      const n = new Node(this, 'gain');
      n.gain = this.param(1);
      return n;
    }
    createDynamicsCompressor() {
      this.maybeThrow('createDynamicsCompressor');
      const n = new Node(this, 'limiter');
      n.threshold = this.param(-24);
      n.knee = this.param(30);
      n.ratio = this.param(12);
      n.attack = this.param(0.003);
      n.release = this.param(0.25);
      return n;
    }
    createAnalyser() {
      this.maybeThrow('createAnalyser');
      const n = new Node(this, 'analyser');
      n.fftSize = 2048;
      n.smoothingTimeConstant = 0.8;
      const how = opts.analyser || 'float';
      const heard = (i, size, k) => fake.signal(this.sampleAt(i, size)) * k;
      if (how === 'float') {
        n.getFloatTimeDomainData = (buf) => {
          fake.reads += 1;
          const size = Math.min(buf.length, n.fftSize);
          const k = this.gainInto(n);
          for (let i = 0; i < size; i += 1) buf[i] = heard(i, size, k);
        };
      }
      if (how === 'float' || how === 'byte') {
        n.getByteTimeDomainData = (buf) => {
          fake.reads += 1;
          const size = Math.min(buf.length, n.fftSize);
          const k = this.gainInto(n);
          for (let i = 0; i < size; i += 1) {
            buf[i] = Math.max(0, Math.min(255, Math.round(128 + heard(i, size, k) * 128)));
          }
        };
      }
      return n;
    }
    // The stream's sample number of element i of a window of `size` ending now.
    sampleAt(i, size) {
      return Math.round(this.currentTime * RATE) - size + i;
    }
    // Runs dt seconds of audio: every gliding parameter moves toward its goal.
    advance(dt) {
      this.currentTime += dt;
      for (const p of this.params) p.advance(dt);
    }
    // Every path from a source to `target`: the node kinds along it and the product of its
    // nodes' gains.
    paths(target) {
      const out = [];
      const walk = (node, kinds, gain) => {
        if (node === target) {
          out.push({ path: kinds.join(' > '), gain });
          return;
        }
        for (const next of node.outputs) {
          const g = gain * levelOf(next);
          walk(next, [...kinds, next === this.destination ? 'speakers' : next.kind], g);
        }
      };
      for (const s of this.sources) walk(s, ['source'], 1);
      return out;
    }
    // What reaches `target` for each unit of the stream: the sum over the paths to it.
    gainInto(target) {
      return this.paths(target).reduce((sum, p) => sum + p.gain, 0);
    }
    // Paths from the source to the destination (0: not heard).
    routes() {
      return this.paths(this.destination).sort((a, b) => a.path.localeCompare(b.path));
    }
  }

  fake.AudioContext = AudioContext;
  return fake;
}

// A steady tone whose RMS is `rms` (a square wave: every sample at ±rms).
export const toneOfRms = (rms) => (n) => (n % 2 ? rms : -rms);
