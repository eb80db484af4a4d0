import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadApp } from './support/app-harness.js';

const EVENTS = [
  'toggle-playback', 'ask-quit', 'check-update', 'open-settings', 'station-prev', 'station-next',
  'toggle-mini', 'autostart-changed', 'volume-up', 'volume-down', 'volume-mute', 'tray-host-changed',
];

const listenedNames = (app) =>
  app.host.listened().map((c) => c.name).filter((n) => n !== 'window-moved').sort();

test('every host event is subscribed once, also after the second binding', async () => {
  const app = await loadApp();
  assert.deepEqual(listenedNames(app), [...EVENTS].sort());
  await app.clock.advance(1000);
  assert.deepEqual(listenedNames(app), [...EVENTS].sort());
});

test('a bridge that arrives within 300 ms is bound by the second binding, once', async () => {
  const app = await loadApp({ lateHost: true });
  assert.deepEqual(listenedNames(app), []);
  app.installHost();
  await app.clock.advance(299);
  assert.deepEqual(listenedNames(app), []);
  await app.clock.advance(1);
  assert.deepEqual(listenedNames(app), [...EVENTS].sort());
  await app.clock.advance(5000);
  assert.equal(listenedNames(app).length, EVENTS.length);
});

test('events for features not built yet arrive without errors', async () => {
  const app = await loadApp();
  for (const name of EVENTS.filter((n) => n !== 'ask-quit')) {
    const payload = name === 'autostart-changed' || name === 'tray-host-changed' ? true : null;
    assert.equal(app.host.emit(name, payload), 1, name);
  }
  await app.clock.advance(1000);
  assert.deepEqual(app.errors(), []);
  assert.equal(app.byId('quitModal').hidden, true);
});
