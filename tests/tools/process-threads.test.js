// The cost benchmark's figures by thread: a thread missed, counted twice or charged to the wrong
// name would send the search for the shown window's CPU the wrong way.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { threadReading, threadsBetween } from '../../bench/support/process-tree.js';

test('CPU spent on this process main thread shows under its name, to well under a tick', () => {
  const before = threadReading(process.pid);
  const start = process.cpuUsage();
  const spent = () => {
    const d = process.cpuUsage(start);
    return (d.user + d.system) / 1e6;
  };
  // Busy on the main thread for 150 ms of CPU, however loaded the machine is.
  while (spent() < 0.15) {
    // spin
  }
  const used = threadsBetween(before, threadReading(process.pid));
  const whole = spent();
  const name = Object.keys(used).find((n) => n.endsWith(': main'));
  assert.ok(name, JSON.stringify(Object.keys(used)));
  assert.ok(used[name].cpu >= 0.12 && used[name].cpu <= whole + 0.005, `${JSON.stringify(used[name])} of ${whole}`);
  const all = Object.values(used).reduce((sum, t) => sum + t.cpu, 0);
  assert.ok(all <= whole + 0.005, `${all} of ${whole}`);
});

test('threads of one name are summed, and one born in between counts in full', () => {
  const t = (process, comm, cpu, runs, main = false) => ({ process, comm, cpu, runs, main });
  const before = new Map([
    ['10/10', t('web', 'web', 1, 100, true)],
    ['10/11', t('web', 'pool', 2, 10)],
    ['10/12', t('web', 'pool', 3, 20)],
  ]);
  const after = new Map([
    ['10/10', t('web', 'web', 1.5, 130, true)],
    ['10/11', t('web', 'pool', 2.25, 15)],
    ['10/12', t('web', 'pool', 3.25, 25)],
    ['10/13', t('web', 'pool', 0.5, 7)],
    ['20/20', t('ui', 'ui', 0.125, 4, true)],
  ]);
  assert.deepEqual(threadsBetween(before, after), {
    'web: main': { cpu: 0.5, runs: 30 },
    'web: pool': { cpu: 1, runs: 17 },
    'ui: main': { cpu: 0.125, runs: 4 },
  });
});
