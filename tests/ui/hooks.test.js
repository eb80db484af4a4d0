// Filling the hook slots: once per slot, replaced only on purpose, and a refused call fills
// nothing at all.
import { test } from 'node:test';
import assert from 'node:assert/strict';

let fresh = 0;
// A new instance of the module for each test: its slots are module state.
const loadHooks = () => import(`../../ui/app/hooks.js?instance=${(fresh += 1)}`);

test('a slot is filled once; a second feature claiming it is refused and the first one stays', async () => {
  const { hooks, registerHooks, registeredHooks } = await loadHooks();
  const first = () => 'first';
  registerHooks({ openSettings: first, syncSettingsUi: () => {} });
  assert.throws(() => registerHooks({ openSettings: () => 'second' }), /"openSettings" is already registered/);
  assert.equal(hooks.openSettings, first);
  assert.deepEqual(registeredHooks(), ['openSettings', 'syncSettingsUi']);
});

test('an override replaces a filled slot, and a later plain filling of it is refused', async () => {
  const { hooks, registerHooks, overrideHooks } = await loadHooks();
  const brand = () => 'brand';
  const cover = () => 'cover';
  registerHooks({ colorForList: brand });
  overrideHooks({ colorForList: cover });
  assert.equal(hooks.colorForList, cover);
  assert.throws(() => registerHooks({ colorForList: brand }), /already registered/);
  assert.equal(hooks.colorForList, cover);
});

test('refused fillings leave every slot as it was', async () => {
  const cases = [
    { name: 'an unknown name', impls: { openSettings: () => 1, openSetings: () => 1 }, error: /unknown hook "openSetings"/ },
    { name: 'a value that is not a function', impls: { openSettings: () => 1, syncSettingsUi: 5 }, error: /"syncSettingsUi" is not a function/ },
    { name: 'one slot already filled', impls: { openSettings: () => 1, exitMiniMode: () => 1 }, error: /"exitMiniMode" is already registered/, before: { exitMiniMode: () => 0 } },
  ];
  for (const c of cases) {
    const { hooks, registerHooks, registeredHooks } = await loadHooks();
    if (c.before) registerHooks(c.before);
    const was = { ...hooks };
    assert.throws(() => registerHooks(c.impls), c.error, c.name);
    assert.deepEqual(registeredHooks(), Object.keys(c.before || {}), c.name);
    for (const k of Object.keys(hooks)) assert.equal(hooks[k], was[k], `${c.name}: ${k}`);
  }
});

test('before any feature fills them, the slots do no harm; the list falls back to brand colours', async () => {
  const { hooks, registeredHooks } = await loadHooks();
  assert.deepEqual(registeredHooks(), []);
  const station = { id: 1, bg: '#C6F000', fg: '#E6007E' };
  for (const [name, fn] of Object.entries(hooks)) assert.doesNotThrow(() => fn(station), name);
  assert.deepEqual(hooks.colorForList(station), { bg: '#C6F000', fg: '#E6007E' });
});
