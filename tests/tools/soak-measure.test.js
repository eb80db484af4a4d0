// The soak benchmark's summaries: a wrong slope or a repeat count split by changing numbers
// would hide exactly the growth the benchmark is for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync } from 'node:fs';
import path from 'node:path';
import {
  slopePerHour, repeatedLines, folderUsage, mappingKind, mappingBreakdown,
} from '../../bench/soak/measure.js';
import { withTempFolder } from '../support/temp-folder.js';

test('slopes are per hour of the minutes given, and noise around a flat line stays near zero', () => {
  const cases = [
    { points: [[0, 10], [30, 15], [60, 20]], want: 10 },
    { points: [[10, 5], [11, 5.5], [12, 6]], want: 30 },
    { points: [[0, 100], [1, 101], [2, 99], [3, 100], [4, 101], [5, 99]], want: -48 / 7 },
    { points: [[5, 1]], want: 0 },
    { points: [[5, 1], [5, 9]], want: 0 },
  ];
  for (const { points, want } of cases) assert.ok(Math.abs(slopePerHour(points) - want) < 1e-9, JSON.stringify(points));
});

test('lines that differ only in numbers and addresses count as one repeated line', () => {
  const lines = [
    '[ORVANE] try stream http://127.0.0.1:18765/live/orvn?gen=1',
    '[ORVANE] try stream http://127.0.0.1:18765/live/fen?gen=2',
    '[ORVANE] reconnect stall 12.5',
    '[ORVANE] try stream http://127.0.0.1:18766/live/luma?gen=3',
    '[ORVANE] reconnect stall 3',
  ];
  assert.deepEqual(repeatedLines(lines, 2), [
    { text: '[ORVANE] try stream <url>', count: 3 },
    { text: '[ORVANE] reconnect stall #', count: 2 },
  ]);
});

test('the temporary folder counts files in subfolders and not links', () => withTempFolder('soak', (dir) => {
  mkdirSync(path.join(dir, 'orvane-tray-x'));
  writeFileSync(path.join(dir, 'orvane-tray-x', 'icon.png'), Buffer.alloc(300));
  writeFileSync(path.join(dir, 'cover.png'), Buffer.alloc(1000));
  symlinkSync(path.join(dir, 'cover.png'), path.join(dir, 'link'));
  assert.deepEqual(folderUsage(dir), { files: 2, bytes: 1300 });
  assert.deepEqual(folderUsage(path.join(dir, 'missing')), { files: 0, bytes: 0 });
}));

test('each mapping of a process is put with its kind', () => {
  const cases = [
    ['55d0c0a00000-55d0c2a00000 rw-p 00000000 00:00 0                          [heap]', 'heap'],
    ['7f0a00000000-7f0a04000000 rw-p 00000000 00:00 0 ', 'anon'],
    ['7f0a00000000-7f0a04000000 rw-p 00000000 00:00 0', 'anon'],
    ['7f0a00000000-7f0a00100000 rw-p 00000000 00:00 0    [anon:JSC]', 'anon'],
    ['7ffd1c000000-7ffd1c021000 rw-p 00000000 00:00 0                          [stack]', 'stack'],
    ['7f0a10000000-7f0a10400000 rw-s 00000000 00:01 4096  /memfd:WebKitSharedMemory (deleted)', 'shm'],
    ['7f0a10000000-7f0a10400000 rw-s 00000000 00:19 12    /dev/shm/pulse-shm-1 (deleted)', 'shm'],
    ['7f0a10000000-7f0a10400000 rw-s 00000000 00:05 7     /dev/dri/renderD128', 'device'],
    ['7f0a20000000-7f0a20200000 r-xp 00000000 08:01 1234  /usr/lib/x86_64-linux-gnu/libfoo.so.1 (deleted)', 'file'],
    ['ffffffffff600000-ffffffffff601000 --xp 00000000 00:00 0                  [vsyscall]', 'other'],
  ];
  for (const [header, kind] of cases) assert.equal(mappingKind(header), kind, header);
});

test('private memory is summed by kind, and anonymous mappings by their size', () => {
  const entry = (from, to, name, clean, dirty) => [
    `${from}-${to} rw-p 00000000 00:00 0 ${name}`,
    'Size:               1024 kB', 'Rss:                 512 kB', 'Pss:                 512 kB',
    `Private_Clean:     ${clean} kB`, `Private_Dirty:     ${dirty} kB`, 'Shared_Dirty:        64 kB',
  ].join('\n');
  const smaps = [
    entry('1000000', '1400000', '[heap]', 0, 2048),
    entry('7f0000000000', '7f0000080000', '', 0, 512), // half a MiB
    entry('7f0000100000', '7f0000500000', '', 1024, 1024), // 4 MiB
    entry('7f0010000000', '7f0014000000', '', 0, 3072), // 64 MiB
    entry('7f0020000000', '7f0020400000', '/memfd:pixels (deleted)', 0, 1024),
    entry('7f0030000000', '7f0030400000', '/usr/lib/libfoo.so', 1024, 0),
  ].join('\n');
  const b = mappingBreakdown(smaps);
  assert.deepEqual(
    [b.heap, b.anon, b.anonSmall, b.anonMid, b.anonLarge, b.shm, b.file, b.device],
    [2, 5.5, 0.5, 2, 3, 1, 1, 0],
  );
  assert.deepEqual([b.heapMaps, b.anonMaps, b.shmMaps, b.fileMaps], [1, 3, 1, 1]);
});
