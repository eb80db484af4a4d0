// The document's classic scripts (ui/i18n.js, ui/color.js ... and the injected ui/bridge.js),
// each of which publishes one global on `window` and, where a CommonJS `module` exists, exports
// the same object. Loaded the two ways the tests need: into a jsdom window as the page runs them,
// or on their own in this process with the globals a test gives them.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const UI_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../../ui');
// Those the document's markup loads before the app, in its order.
export const CLASSIC_SCRIPTS = ['i18n.js', 'loudness.js', 'color.js', 'os-cover.js', 'screen-clamp.js'];

const sources = new Map();

// The script's text, read once per test process.
export function classicSource(name) {
  if (!sources.has(name)) sources.set(name, fs.readFileSync(path.join(UI_DIR, name), 'utf8'));
  return sources.get(name);
}

// Runs the script in a jsdom window (made with runScripts), as a script tag of the page does.
export function runClassicScript(window, name) {
  window.eval(classicSource(name));
}

// Runs the script on its own as Node runs a CommonJS file, with `window` (a plain object unless
// given) and any other globals as its free names; answers what it exports.
export function loadClassicScript(name, { window = {}, ...globals } = {}) {
  const module = { exports: {} };
  const run = vm.compileFunction(classicSource(name), ['module', 'window', ...Object.keys(globals)], {
    filename: path.join(UI_DIR, name),
  });
  run(module, window, ...Object.values(globals));
  return module.exports;
}
