import { test, before, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

// The layer framework on its own, in a document holding the two dialogs.
const dom = new JSDOM(
  '<body><div id="updateModal" hidden></div><div id="quitModal" hidden></div><button id="b"></button></body>',
);
globalThis.document = dom.window.document;
const { addKeyLayer, install: installKeyboard } = await import('../../ui/app/keyboard.js');

const removers = [];
const layer = (spec) => removers.push(addKeyLayer(spec));
const press = (key, init = {}) => {
  const e = new dom.window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  document.getElementById('b').dispatchEvent(e);
  return e;
};
const quit = () => document.getElementById('quitModal');

before(() => installKeyboard(document));
afterEach(() => {
  while (removers.length) removers.pop()();
  quit().hidden = true;
});

test('a key that closes a dialog is not acted on again by the mini-mode layer', () => {
  const seen = [];
  layer({
    layer: 4,
    name: 'mini',
    active: (ctx) => !ctx.dialogOpen,
    onKey: (e) => (e.key === 'Escape' ? (seen.push('leave mini'), true) : false),
  });
  layer({
    layer: 2,
    name: 'quit',
    active: () => !quit().hidden,
    onKey: (e) => (e.key === 'Escape' ? ((quit().hidden = true), seen.push('close dialog'), true) : false),
  });
  quit().hidden = false;
  const first = press('Escape');
  assert.deepEqual(seen, ['close dialog']);
  assert.equal(first.defaultPrevented, true);
  press('Escape');
  assert.deepEqual(seen, ['close dialog', 'leave mini']);
});

test('layers run in their order, whatever the order they were added in', () => {
  const seen = [];
  for (const n of [5, 3, 4, 2]) {
    layer({ layer: n, active: () => true, onKey: () => (seen.push(n), false) });
  }
  const e = press('x');
  assert.deepEqual(seen, [2, 3, 4, 5]);
  assert.equal(e.defaultPrevented, false);
});

test('within a layer the first active entry owns the key even when it does not act on it', () => {
  const seen = [];
  layer({ layer: 2, rank: 3, name: 'settings', active: () => true, onKey: () => (seen.push('settings'), true) });
  layer({ layer: 2, rank: 1, name: 'update', active: () => true, onKey: () => (seen.push('update'), false) });
  layer({ layer: 2, rank: 5, name: 'inactive', active: () => false, onKey: () => (seen.push('inactive'), true) });
  const e = press('Escape');
  assert.deepEqual(seen, ['update']);
  assert.equal(e.defaultPrevented, false);
});

test('a capturing layer 1 takes the key from every other layer and cancels its default', () => {
  const seen = [];
  let capturing = true;
  layer({ layer: 1, active: () => capturing, onKey: (e) => (seen.push(`capture ${e.key}`), true) });
  layer({ layer: 5, active: () => true, onKey: (e) => (seen.push(`settings ${e.key}`), true) });
  const e = press(',', { ctrlKey: true });
  assert.deepEqual(seen, ['capture ,']);
  assert.equal(e.defaultPrevented, true);
  capturing = false;
  press(',', { ctrlKey: true });
  assert.deepEqual(seen, ['capture ,', 'settings ,']);
});

test('a failing layer is logged and the others still see the key', (t) => {
  const errors = [];
  t.mock.method(console, 'error', (...a) => errors.push(a.join(' ')));
  const seen = [];
  layer({ layer: 3, name: 'broken', active: () => true, onKey: () => { throw new Error('boom'); } });
  layer({ layer: 5, active: () => true, onKey: () => (seen.push(5), true) });
  press('ArrowUp');
  assert.deepEqual(seen, [5]);
  assert.match(errors[0], /^\[ORVANE\] key layer failed broken/);
});

test('a layer outside 1..5 or without handlers is refused', () => {
  assert.throws(() => addKeyLayer({ layer: 6, active: () => true, onKey: () => true }));
  assert.throws(() => addKeyLayer({ layer: 2 }));
});
