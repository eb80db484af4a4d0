// The host and the document name their events separately; a name added, renamed or reshaped on
// one side only would be dropped without a word at run time.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { loadApp } from './support/app-harness.js';

const header = new URL('../../src/host/host_events.hpp', import.meta.url);

function hostEventTable() {
  const text = readFileSync(header, 'utf8');
  const rows = [...text.matchAll(/HostEventRow\{\s*HostEvent::\w+,\s*"([^"]+)",\s*EventPayload::(\w+)\s*\}/g)];
  return Object.fromEntries(rows.map(([, name, shape]) => [name, shape.toLowerCase()]));
}

test("the document's event list names every host event with the host's payload shape", async () => {
  const app = await loadApp({ modules: ['host-events'] });
  const { HOST_EVENT_PAYLOADS } = app.modules['host-events'];
  const host = hostEventTable();
  assert.ok(Object.keys(host).length >= 10, 'the host table was read');
  assert.deepEqual(
    Object.entries(HOST_EVENT_PAYLOADS).sort(),
    Object.entries(host).sort(),
  );
});

test('the running document listens to each host event exactly once', async () => {
  const app = await loadApp();
  await app.clock.advance(1000);
  const listened = app.host.listened().map((c) => c.name).sort();
  assert.deepEqual(listened, Object.keys(hostEventTable()).sort());
});
