// The soak benchmark's summaries: a wrong slope or a repeat count split by changing numbers
// would hide exactly the growth the benchmark is for.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, mkdirSync, writeFileSync, symlinkSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { slopePerHour, repeatedLines, folderUsage } from '../../bench/soak/measure.js';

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

test('the temporary folder counts files in subfolders and not links', () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'soak-'));
  try {
    mkdirSync(path.join(dir, 'orvane-tray-x'));
    writeFileSync(path.join(dir, 'orvane-tray-x', 'icon.png'), Buffer.alloc(300));
    writeFileSync(path.join(dir, 'cover.png'), Buffer.alloc(1000));
    symlinkSync(path.join(dir, 'cover.png'), path.join(dir, 'link'));
    assert.deepEqual(folderUsage(dir), { files: 2, bytes: 1300 });
    assert.deepEqual(folderUsage(path.join(dir, 'missing')), { files: 0, bytes: 0 });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});
