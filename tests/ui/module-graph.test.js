// The shape of the document's modules: no import cycle (esbuild's own view of the graph, with
// the settings the real build uses), a hooks module that depends on nothing, one module that
// reaches the classic scripts' globals, and nothing bound or registered just by importing.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { build } from 'esbuild';
import { JSDOM } from 'jsdom';
import { buildOptions } from '../../ui/build.mjs';
import { UI_DIR, loadApp, withTestConfig } from './support/app-harness.js';
import { withTempFolder } from '../support/temp-folder.js';

const APP_DIR = path.join(UI_DIR, 'app');
const CLASSIC_GLOBALS = ['ORVN_I18N', 'OrvaneLoudness', 'ORVN_COLOR', 'ORVN_OS_COVER', 'ORVN_SCREEN_CLAMP'];

const appModules = () => fs.readdirSync(APP_DIR).filter((n) => n.endsWith('.js'));
const codeOf = (name) =>
  fs
    .readFileSync(path.join(APP_DIR, name), 'utf8')
    .replace(/\/\*[\s\S]*?\*\//g, '')
    .replace(/\/\/.*$/gm, '');

// Absolute path -> absolute paths it imports, for every file in the bundle.
async function importGraph(opts) {
  const result = await withTestConfig((config) =>
    build({ ...buildOptions({ config, write: false, ...opts }), metafile: true }),
  );
  const graph = new Map();
  for (const [file, { imports }] of Object.entries(result.metafile.inputs)) {
    graph.set(path.resolve(file), imports.map((i) => path.resolve(i.path)));
  }
  return graph;
}

// Every cycle found by a depth-first walk, each as its files from the first repeated one.
function cycles(graph) {
  const found = [];
  const done = new Set();
  const onPath = [];
  const visit = (file) => {
    const at = onPath.indexOf(file);
    if (at >= 0) {
      found.push([...onPath.slice(at), file].map((f) => path.basename(f)));
      return;
    }
    if (done.has(file)) return;
    onPath.push(file);
    for (const next of graph.get(file) || []) visit(next);
    onPath.pop();
    done.add(file);
  };
  for (const file of graph.keys()) visit(file);
  return found;
}

test('the cycle check finds a cycle where there is one', () => withTempFolder('cycle', async (dir) => {
  fs.writeFileSync(path.join(dir, 'a.js'), "import { b } from './b.js';\nexport const a = () => b;\n");
  fs.writeFileSync(path.join(dir, 'b.js'), "import { a } from './a.js';\nexport const b = () => a;\n");
  const graph = await importGraph({ entry: path.join(dir, 'a.js') });
  const found = cycles(graph);
  assert.equal(found.length, 1);
  assert.deepEqual([...new Set(found[0])].sort(), ['a.js', 'b.js']);
}));

test('the player script\'s modules import one another without a cycle', async () => {
  const graph = await importGraph({});
  assert.ok(graph.has(path.join(APP_DIR, 'main.js')) && graph.has(path.join(APP_DIR, 'playback.js')));
  assert.deepEqual(cycles(graph), []);
});

test('the hooks module imports nothing, so every module may import it', async () => {
  const graph = await importGraph({ entry: path.join(APP_DIR, 'hooks.js') });
  assert.deepEqual(graph.get(path.join(APP_DIR, 'hooks.js')), []);
});

test('only globals.js names the classic scripts\' globals', () => {
  const naming = [];
  for (const name of appModules()) {
    const code = codeOf(name);
    for (const g of CLASSIC_GLOBALS) if (new RegExp(`\\b${g}\\b`).test(code)) naming.push(`${name}: ${g}`);
  }
  assert.deepEqual(naming.filter((n) => !n.startsWith('globals.js:')).sort(), []);
  assert.deepEqual(
    naming.filter((n) => n.startsWith('globals.js:')).map((n) => n.split(': ')[1]).sort(),
    [...CLASSIC_GLOBALS].sort(),
  );
});

// A slot nobody fills keeps its default for good; one nobody calls through is dead weight.
test('every hook slot is filled by the boot and called through by some module', async () => {
  const app = await loadApp({ modules: ['hooks'] });
  const { hooks, registeredHooks } = app.modules.hooks;
  const slots = Object.keys(hooks).sort();
  assert.deepEqual(Array.from(registeredHooks()), slots);
  const called = new Set();
  for (const name of appModules().filter((n) => n !== 'hooks.js')) {
    for (const m of codeOf(name).matchAll(/\bhooks\.(\w+)/g)) called.add(m[1]);
  }
  assert.deepEqual(slots.filter((s) => !called.has(s)), []);
});

test('importing every module without the boot binds nothing and fills no hook', async () => {
  const modules = fs.readdirSync(APP_DIR).filter((n) => n.endsWith('.js') && n !== 'main.js');
  const contents = [
    ...modules.map((n, i) => `import * as m${i} from './${n}';`),
    "import { registeredHooks } from './hooks.js';",
    'window.__filled = registeredHooks();',
  ].join('\n');
  const source = await withTestConfig((config) =>
    build(buildOptions({ config, write: false, stdin: { contents, resolveDir: APP_DIR, sourcefile: 'all.js' } })),
  );
  const html = fs.readFileSync(path.join(UI_DIR, 'index.html'), 'utf8');
  const { window } = new JSDOM(html, { runScripts: 'outside-only' });
  window.eval(source.outputFiles[0].text);
  assert.deepEqual(Array.from(window.__filled), []);
  // Nothing answers the controls until the boot installs the features.
  window.document.getElementById('winClose').click();
  assert.equal(window.document.getElementById('quitModal').hidden, true);
  window.document.getElementById('playBtn').click();
  assert.equal(window.document.getElementById('audio').hasAttribute('src'), false);
  assert.equal(window.document.getElementById('list').children.length, 0);
});
