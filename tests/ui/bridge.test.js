// The injected host bridge: calls travel as one JSON message, answers come back as data, events
// reach every listener with their payload as an argument.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { runClassicScript } from './support/classic-script.js';


// A page with the bridge installed over a fake message channel that answers with `reply`.
function page(reply) {
  const dom = new JSDOM('<!doctype html><p>x</p>', { runScripts: 'outside-only' });
  const sent = [];
  dom.window.webkit = {
    messageHandlers: {
      orvane: {
        postMessage(message) {
          sent.push(JSON.parse(message));
          return reply(JSON.parse(message));
        },
      },
    },
  };
  runClassicScript(dom.window, 'bridge.js');
  return { window: dom.window, bridge: dom.window.__ORVANE__, sent };
}

test('a command goes out as one message and its answer comes back parsed, as data', async () => {
  const hostile = '"); window.pwned = true; ("</script><script>window.pwned = true</script>';
  const { window, bridge, sent } = page(() => Promise.resolve(JSON.stringify({ songtitle: hostile })));
  const answer = await bridge.invoke('fetch_nowplaying', { sid: 3 });
  assert.deepEqual(sent, [{ kind: 'command', name: 'fetch_nowplaying', args: { sid: 3 } }]);
  assert.equal(answer.songtitle, hostile);
  assert.equal(window.pwned, undefined);
});

test('a refusal rejects with the host text; an empty answer is null', async () => {
  const { bridge } = page((m) => (m.name === 'bad' ? Promise.reject(new Error('unknown command bad')) : Promise.resolve('')));
  await assert.rejects(bridge.invoke('bad'), (e) => e === 'unknown command bad');
  assert.equal(await bridge.invoke('quit_app'), null);
});

test('without a host channel every call is refused, not left hanging', async () => {
  const dom = new JSDOM('', { runScripts: 'outside-only' });
  runClassicScript(dom.window, 'bridge.js');
  await assert.rejects(dom.window.__ORVANE__.invoke('quit_app'), /unavailable/);
});

test('events reach every listener with the payload as an argument until they stop listening', async () => {
  const { window, bridge, sent } = page(() => Promise.resolve('null'));
  const seen = [];
  const stopA = await bridge.event.listen('ask-quit', (e) => seen.push(['a', e.payload]));
  await bridge.event.listen('ask-quit', (e) => seen.push(['b', e.payload]));
  assert.deepEqual(sent.map((m) => `${m.kind}:${m.name}:${m.args.event}`), ['event:listen:ask-quit', 'event:listen:ask-quit']);
  bridge.__deliver('ask-quit', 'null');
  bridge.__deliver('autostart-changed', 'true');
  stopA();
  bridge.__deliver('ask-quit', JSON.stringify('"); window.pwned = 1; ("'));
  assert.deepEqual(seen, [['a', null], ['b', null], ['b', '"); window.pwned = 1; ("']]);
  assert.equal(window.pwned, undefined);
});

test('a listener that throws does not keep the others from the event', async () => {
  const { bridge } = page(() => Promise.resolve('null'));
  const seen = [];
  await bridge.event.listen('volume-up', () => {
    throw new Error('boom');
  });
  await bridge.event.listen('volume-up', () => seen.push('second'));
  const original = console.error;
  console.error = () => {};
  try {
    bridge.__deliver('volume-up', 'null');
  } finally {
    console.error = original;
  }
  assert.deepEqual(seen, ['second']);
});

test('window operations carry their names and typed values', async () => {
  const { bridge, sent } = page(() => Promise.resolve('null'));
  const win = bridge.window.getCurrent();
  await win.setMinSize({ type: 'Logical', width: 360, height: 600 });
  await win.setMaxSize(null);
  await win.setBackgroundColor('#0A0A0A');
  assert.deepEqual(sent, [
    { kind: 'window', name: 'set_min_size', args: { size: { type: 'Logical', width: 360, height: 600 } } },
    { kind: 'window', name: 'set_max_size', args: { size: null } },
    { kind: 'window', name: 'set_background_color', args: { color: '#0A0A0A' } },
  ]);
});

test('the bridge cannot be replaced by the page', () => {
  const { window, bridge } = page(() => Promise.resolve('null'));
  window.eval('try { window.__ORVANE__ = { invoke: () => 1 } } catch (e) {}');
  assert.equal(window.__ORVANE__, bridge);
});
