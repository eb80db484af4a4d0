// Loads the player document in jsdom the way the host shows it: ui/index.html, then the
// classic scripts that exist in ui/ and the bundled app, in the document's order.
//
//   const app = await loadApp({ prefs: { lastStation: 4 }, languages: ['ru-RU'] });
//   app.byId('list')                       elements
//   app.host.commands('quit_app')          recorded bridge calls; app.host.emit('ask-quit')
//   await app.clock.advance(300)           fake timers: runs what falls due, in order
//   await app.settle()                     lets pending promise callbacks run
//   app.audio.fire(el, 'playing')          fake media element behaviour
//   app.storedPrefs()                      what local storage holds now, parsed
//   app.blobs                              the blob addresses not revoked yet: address -> blob
//
// Options of loadApp (all optional):
//   prefs         object stored under orvane:prefs before load (storedText: raw text instead)
//   languages     navigator.languages (language: navigator.language)
//   platform      navigator.platform (default "Linux x86_64")
//   host          false: no bridge at all; or { answers, windowAnswers } for the fake host behind
//                 the real bridge. An answer is a value (sent as JSON), a function (args) =>
//                 value or promise, or rejectWith('text'). Window answers are keyed by the
//                 bridge's method name (setMinSize) and get its arguments as a list.
//   lateHost      true: no bridge at load; app.installHost() puts it in place later
//   scripts       classic scripts to load before app.js (default: all five, CLASSIC_SCRIPTS)
//   fetch         (url, init) => response for the window's fetch; default rejects "offline"
//   storageBroken true: local storage refuses writes
//   beforeBoot    (window) => void, runs after the fakes are installed, before any script
//   modules       names of app modules (['colors', 'state']) to reach from the test as
//                 app.modules.colors ...: the same instances the running document uses, for
//                 operations that no control of the document reaches yet
//
// Also exported: rejectWith(text) for refusals, plain(v) to compare values the document made
// (they belong to its realm), jsonResponse(body, status) for fetch answers, settle().
import { JSDOM, VirtualConsole } from 'jsdom';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { bundleApp } from '../../../ui/build.mjs';
import { UI_DIR, CLASSIC_SCRIPTS, runClassicScript } from './classic-script.js';
import { withTempFolder } from '../../support/temp-folder.js';

const here = path.dirname(fileURLToPath(import.meta.url));
export { UI_DIR, CLASSIC_SCRIPTS };
export const TEST_CONFIG = Object.freeze({
  ORIGIN: 'https://station.test',
  ORIGIN_HTTP: 'http://station.test',
  SHOUTCAST: 'http://station.test:8000',
  APP_VERSION: '1.4.10',
  RELAY_PORTS: [18765, 18766],
  DEFAULT_PROXY_BASE: 'http://127.0.0.1:18765',
  SLEEP_MINUTE_MS: 60000,
  SLEEP_FADE_MS: 30000,
});
export const DOC_URL = 'http://orvane.localhost/index.html';

let bundlePromise = null;
const moduleBundles = new Map(); // 'colors,state' -> promise of the bundle's text

export function withTestConfig(fn) {
  return withTempFolder('ui-test', (dir) => {
    const config = path.join(dir, 'orvane-config.js');
    const lines = Object.entries(TEST_CONFIG).map(
      ([k, v]) => `export const ${k} = ${JSON.stringify(v)};`,
    );
    fs.writeFileSync(config, lines.join('\n') + '\n');
    return fn(config, dir);
  });
}

// The app bundle built against the test station; built once per test process.
export function appBundle() {
  if (!bundlePromise) {
    bundlePromise = withTestConfig((config, dir) =>
      bundleApp({ config, outfile: path.join(dir, 'app.js'), write: false }),
    );
  }
  return bundlePromise;
}

// The app bundle plus window.__appModules holding the named modules of ui/app. One bundle, so
// the test reaches the very module instances that the document runs on.
export function appBundleWithModules(names) {
  for (const n of names) {
    if (!/^[a-z][a-z0-9-]*$/i.test(n) || !fs.existsSync(path.join(UI_DIR, 'app', `${n}.js`))) {
      throw new Error(`no app module "${n}"`);
    }
  }
  const key = names.join(',');
  if (!moduleBundles.has(key)) {
    const imports = names.map((n, i) => `import * as m${i} from './${n}.js';`);
    const members = names.map((n, i) => `${JSON.stringify(n)}: m${i}`);
    const contents = [
      "import './main.js';",
      ...imports,
      `window.__appModules = { ${members.join(', ')} };`,
    ].join('\n');
    moduleBundles.set(
      key,
      withTestConfig((config) =>
        bundleApp({
          config,
          write: false,
          stdin: { contents, resolveDir: path.join(UI_DIR, 'app'), sourcefile: 'test-entry.js' },
        }),
      ),
    );
  }
  return moduleBundles.get(key);
}

export const rejectWith = (text) => ({ __reject: text });

// A copy in this realm, for deep comparisons of values that the document made.
export const plain = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

// Lets every pending promise callback run (the document shares Node's microtask queue).
export function settle(rounds = 3) {
  let p = Promise.resolve();
  for (let i = 0; i < rounds; i += 1) p = p.then(() => new Promise((r) => setImmediate(r)));
  return p;
}

// ---- fake clock ---------------------------------------------------------------------------

export function installFakeClock(window, start = 1_700_000_000_000) {
  let now = 0;
  let nextId = 1;
  const timers = new Map(); // id -> { at, fn, args, every }
  const schedule = (fn, ms, args, every) => {
    const id = nextId++;
    const delay = Math.max(0, Number(ms) || 0);
    timers.set(id, { at: now + delay, seq: id, fn, args, every: every ? Math.max(1, delay) : 0 });
    return id;
  };
  window.setTimeout = (fn, ms, ...args) => schedule(fn, ms, args, false);
  window.setInterval = (fn, ms, ...args) => schedule(fn, ms, args, true);
  window.clearTimeout = (id) => timers.delete(id);
  window.clearInterval = (id) => timers.delete(id);
  window.requestAnimationFrame = (fn) =>
    schedule(() => fn(now), 16 - (now % 16) || 16, [], false);
  window.cancelAnimationFrame = (id) => timers.delete(id);
  window.Date.now = () => start + now;
  if (window.performance) {
    Object.defineProperty(window.performance, 'now', { configurable: true, value: () => now });
  }

  const nextDue = (limit) => {
    let best = null;
    for (const [id, t] of timers) {
      if (t.at > limit) continue;
      if (!best || t.at < best.t.at || (t.at === best.t.at && t.seq < best.t.seq)) best = { id, t };
    }
    return best;
  };

  return {
    now: () => now,
    pending: () => timers.size,
    // Runs every timer due within ms, in time order, letting promise callbacks run after each.
    async advance(ms = 0) {
      const until = now + Math.max(0, ms);
      await settle(1);
      for (;;) {
        const due = nextDue(until);
        if (!due) break;
        now = Math.max(now, due.t.at);
        if (due.t.every) {
          due.t.at += due.t.every;
          due.t.seq = nextId++;
        } else timers.delete(due.id);
        try {
          due.t.fn(...due.t.args);
        } catch (e) {
          window.__harnessErrors.push(e);
        }
        await settle(1);
      }
      now = until;
      await settle(1);
    },
  };
}

// ---- fake host ----------------------------------------------------------------------------
// The document talks to the real bridge (ui/bridge.js); only the host's end of its message
// channel is fake. Like the host, it refuses what the permission list does not name.

export const PERMISSIONS_FILE = path.resolve(here, '../../../config/permissions.txt');

// "kind:name" lines; a name of "*" permits the whole kind.
export function readPermissions(file = PERMISSIONS_FILE) {
  return fs
    .readFileSync(file, 'utf8')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l && !l.startsWith('#'));
}

export function isPermitted(permissions, kind, name) {
  return permissions.some((entry) => entry === `${kind}:${name}` || entry === `${kind}:*`);
}

// set_min_size -> setMinSize: the bridge's window methods are its wire names in camel case.
const methodName = (wire) => wire.replace(/_([a-z])/g, (_, c) => c.toUpperCase());

export function createFakeHost(window, { answers = {}, windowAnswers = {} } = {}) {
  const permissions = readPermissions();
  // { kind: 'command', name, args } | { kind: 'window', name: method, args: [...] } |
  // { kind: 'listen', name: event, args: { event } }
  const calls = [];
  const subscriptions = new Map(); // event -> how many times the document listened
  const P = window.Promise;

  // What the host's reply would be: JSON text, or a refusal, as WebKit rejects it.
  const reply = (table, name, args) => {
    const refuse = (text) => P.reject(new window.Error(String(text)));
    let a = Object.prototype.hasOwnProperty.call(table, name) ? table[name] : null;
    try {
      if (typeof a === 'function') a = a(args);
    } catch (e) {
      return refuse((e && e.message) || e);
    }
    return P.resolve(a).then((v) => {
      if (v && typeof v === 'object' && '__reject' in v) return refuse(v.__reject);
      return JSON.stringify(v === undefined ? null : v);
    });
  };

  function onMessage(text) {
    const { kind, name, args } = JSON.parse(text);
    if (!isPermitted(permissions, kind, name)) return P.reject(new window.Error(`${kind} ${name} is not allowed`));
    if (kind === 'command') {
      calls.push({ kind, name, args });
      return reply(answers, name, args);
    }
    if (kind === 'window') {
      const method = methodName(name);
      const positional = Object.values(args);
      calls.push({ kind, name: method, args: positional });
      return reply(windowAnswers, method, positional);
    }
    if (kind === 'event' && name === 'listen') {
      // The window's moved notification is a listen for window-moved on the wire.
      if (args.event === 'window-moved') calls.push({ kind: 'window', name: 'onMoved', args: [] });
      calls.push({ kind: 'listen', name: args.event, args });
      subscriptions.set(args.event, (subscriptions.get(args.event) || 0) + 1);
    }
    return P.resolve('null');
  }

  return {
    calls,
    answers,
    windowAnswers,
    // Commands sent, optionally only those with this name.
    commands: (name) => calls.filter((c) => c.kind === 'command' && (!name || c.name === name)),
    windowCalls: (name) => calls.filter((c) => c.kind === 'window' && (!name || c.name === name)),
    listened: (name) => calls.filter((c) => c.kind === 'listen' && (!name || c.name === name)),
    // Delivers a host event as the host does; returns how many times the document subscribed
    // to it (it never stops listening).
    emit(name, payload = null) {
      if (!window.__ORVANE__) return 0;
      window.__ORVANE__.__deliver(name, JSON.stringify(payload));
      return subscriptions.get(name) || 0;
    },
    // Puts the message channel in place and injects the bridge, as the host does at document
    // start.
    install() {
      window.webkit = { messageHandlers: { orvane: { postMessage: onMessage } } };
      runClassicScript(window, 'bridge.js');
    },
  };
}

// ---- fake media element -------------------------------------------------------------------

export function installFakeMedia(window) {
  const proto = window.HTMLMediaElement.prototype;
  const st = new WeakMap();
  const get = (el) => {
    if (!st.has(el)) st.set(el, { paused: true, readyState: 0, pendingPlay: null });
    return st.get(el);
  };
  const calls = []; // { method, el, src }
  const media = {
    calls,
    // What the next play() does: 'resolve', 'pending' (settled by resolvePlay/rejectPlay),
    // or reject(name, message).
    nextPlay: 'resolve',
    reject: (name, message) => ({ name, message }),
    set(el, values) {
      Object.assign(get(el), values);
    },
    // Dispatches a media event with the state a real element would have at that moment.
    fire(el, type) {
      const s = get(el);
      if (type === 'playing') {
        s.paused = false;
        if (s.readyState < 3) s.readyState = 4;
      } else if (type === 'pause' || type === 'ended') {
        s.paused = true;
      }
      el.dispatchEvent(new window.Event(type));
    },
    resolvePlay(el) {
      const s = get(el);
      const p = s.pendingPlay;
      s.pendingPlay = null;
      if (p) p.resolve();
    },
    rejectPlay(el, name = 'AbortError', message = 'aborted') {
      const s = get(el);
      const p = s.pendingPlay;
      s.pendingPlay = null;
      s.paused = true;
      if (p) p.reject(domError(name, message));
    },
  };
  const domError = (name, message) => {
    const e = new window.Error(message);
    e.name = name;
    return e;
  };
  Object.defineProperty(proto, 'paused', { configurable: true, get() { return get(this).paused; } });
  Object.defineProperty(proto, 'readyState', {
    configurable: true,
    get() { return get(this).readyState; },
  });
  proto.play = function play() {
    const s = get(this);
    calls.push({ method: 'play', el: this, src: this.getAttribute('src') || this.src || '' });
    s.paused = false;
    const how = media.nextPlay;
    if (how === 'pending') {
      return new window.Promise((resolve, reject) => {
        s.pendingPlay = { resolve, reject };
      });
    }
    if (how && typeof how === 'object') {
      s.paused = true;
      return window.Promise.reject(domError(how.name, how.message));
    }
    return window.Promise.resolve();
  };
  proto.pause = function pause() {
    const s = get(this);
    calls.push({ method: 'pause', el: this, src: this.getAttribute('src') || '' });
    const was = s.paused;
    s.paused = true;
    if (!was) window.Promise.resolve().then(() => this.dispatchEvent(new window.Event('pause')));
  };
  proto.load = function load() {
    const s = get(this);
    calls.push({ method: 'load', el: this, src: this.getAttribute('src') || '' });
    s.readyState = 0;
    s.paused = true;
  };
  return media;
}

// ---- loading the document -----------------------------------------------------------------

export function jsonResponse(body, status = 200) {
  return {
    ok: status >= 200 && status < 300,
    status,
    json: async () => body,
    text: async () => JSON.stringify(body),
  };
}

export function fireTransitionEnd(window, el, propertyName = 'transform') {
  const e = new window.Event('transitionend', { bubbles: true });
  Object.defineProperty(e, 'propertyName', { value: propertyName });
  el.dispatchEvent(e);
}

export function pressKey(window, key, init = {}, target = window.document.body) {
  const e = new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

export async function loadApp(opts = {}) {
  const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
  const logs = [];
  const virtualConsole = new VirtualConsole();
  for (const level of ['log', 'info', 'warn', 'error']) {
    virtualConsole.on(level, (...args) => logs.push({ level, text: args.map(fmt).join(' ') }));
  }
  virtualConsole.on('jsdomError', (e) => logs.push({ level: 'jsdomError', text: fmt(e) }));

  const dom = new JSDOM(html, { url: DOC_URL, runScripts: 'outside-only', pretendToBeVisual: true, virtualConsole });
  const { window } = dom;
  window.__harnessErrors = [];

  const languages = opts.languages || ['ru-RU', 'ru'];
  Object.defineProperty(window.navigator, 'languages', { configurable: true, get: () => languages });
  const language = opts.language !== undefined ? opts.language : languages[0];
  Object.defineProperty(window.navigator, 'language', { configurable: true, get: () => language });
  const platform = opts.platform || 'Linux x86_64';
  Object.defineProperty(window.navigator, 'platform', { configurable: true, get: () => platform });

  if (opts.storedText !== undefined) window.localStorage.setItem('orvane:prefs', opts.storedText);
  else if (opts.prefs !== undefined) window.localStorage.setItem('orvane:prefs', JSON.stringify(opts.prefs));
  if (opts.storageBroken) {
    window.Storage.prototype.setItem = function refuse() {
      throw new window.DOMException('quota exceeded', 'QuotaExceededError');
    };
  }

  const clock = installFakeClock(window);
  const audio = installFakeMedia(window);
  // jsdom has no blob addresses: the live ones, by address.
  const blobs = new Map();
  let blobCount = 0;
  window.URL.createObjectURL = (blob) => {
    blobCount += 1;
    const url = `blob:${new URL(DOC_URL).origin}/${blobCount}`;
    blobs.set(url, blob);
    return url;
  };
  window.URL.revokeObjectURL = (url) => blobs.delete(url);

  const fetchCalls = [];
  const fetchHandler = opts.fetch || (() => Promise.reject(new TypeError('offline')));
  window.fetch = (url, init = {}) => {
    fetchCalls.push({ url: String(url), init });
    return Promise.resolve().then(() => fetchHandler(String(url), init));
  };

  const host = opts.host === false ? null : createFakeHost(window, opts.host || {});
  if (host && !opts.lateHost) host.install();

  if (opts.beforeBoot) opts.beforeBoot(window);

  const scripts = opts.scripts || CLASSIC_SCRIPTS;
  for (const name of scripts) runClassicScript(window, name);
  const modules = opts.modules && opts.modules.length ? opts.modules : null;
  window.eval(await (modules ? appBundleWithModules(modules) : appBundle()));
  await settle();

  const byId = (id) => window.document.getElementById(id);
  return {
    dom,
    window,
    document: window.document,
    byId,
    host,
    clock,
    audio,
    logs,
    fetchCalls,
    blobs,
    modules: modules ? window.__appModules : null,
    settle,
    errors: () => [...window.__harnessErrors, ...logs.filter((l) => l.level === 'error' || l.level === 'jsdomError')],
    installHost: () => host && host.install(),
    storedPrefs: () => {
      const raw = window.localStorage.getItem('orvane:prefs');
      return raw === null ? null : JSON.parse(raw);
    },
    press: (key, init, target) => pressKey(window, key, init, target),
    click: (el) => (typeof el === 'string' ? byId(el) : el).click(),
    transitionEnd: (el, prop) => fireTransitionEnd(window, el, prop),
    close: () => window.close(),
  };
}

function fmt(v) {
  if (v instanceof Error || (v && typeof v === 'object' && 'message' in v && 'stack' in v)) {
    return `${v.name || 'Error'}: ${v.message}`;
  }
  if (typeof v === 'string') return v;
  try {
    return JSON.stringify(v);
  } catch (_) {
    return String(v);
  }
}
