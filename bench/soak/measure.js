// What the soak reads of a process and a folder, and how it sums up a series.
import { lstatSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';

// PSS and USS in MiB, open descriptors and threads of one process; null once it is gone.
export function sampleProcess(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const status = readFileSync(`/proc/${pid}/status`, 'utf8');
    const kib = (name) => Number(new RegExp(`^${name}:\\s+([0-9]+) kB`, 'm').exec(rollup)?.[1] ?? 0);
    return {
      pss: kib('Pss') / 1024,
      uss: (kib('Private_Clean') + kib('Private_Dirty')) / 1024,
      fds: readdirSync(`/proc/${pid}/fd`).length,
      threads: Number(/^Threads:\s+([0-9]+)/m.exec(status)?.[1] ?? 0),
    };
  } catch {
    return null;
  }
}

// Files (links and folders aside) and their bytes under a folder, its subfolders included.
export function folderUsage(dir) {
  let files = 0;
  let bytes = 0;
  const walk = (d) => {
    let entries = [];
    try {
      entries = readdirSync(d, { withFileTypes: true });
    } catch {
      return;
    }
    for (const e of entries) {
      const p = path.join(d, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.isFile()) {
        files += 1;
        try {
          bytes += lstatSync(p).size;
        } catch { /* removed meanwhile */ }
      }
    }
  };
  walk(dir);
  return { files, bytes };
}

// Least-squares slope of [minute, value] points, per hour; 0 for fewer than two points.
export function slopePerHour(points) {
  const n = points.length;
  if (n < 2) return 0;
  const mx = points.reduce((s, [x]) => s + x, 0) / n;
  const my = points.reduce((s, [, y]) => s + y, 0) / n;
  let sxy = 0;
  let sxx = 0;
  for (const [x, y] of points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) ** 2;
  }
  return sxx === 0 ? 0 : (sxy / sxx) * 60;
}

// The log's lines that repeat most, numbers and addresses masked so that one line written each
// time with another value counts as one.
export function repeatedLines(lines, top) {
  const counts = new Map();
  for (const line of lines) {
    const text = line.replace(/https?:\/\/\S+/g, '<url>').replace(/[0-9]+(\.[0-9]+)?/g, '#');
    counts.set(text, (counts.get(text) ?? 0) + 1);
  }
  return [...counts].map(([text, count]) => ({ text, count }))
    .sort((a, b) => b.count - a.count).slice(0, top);
}

// Which kind of mapping holds a process's private memory, from the header line of one smaps
// entry: the allocator's break heap, anonymous mappings (other allocators' arenas, the script
// engine's heap, media buffers), shared-memory files (painted surfaces passed between
// processes), device mappings (graphics), stacks and files (libraries, fonts, caches).
export function mappingKind(header) {
  const name = header.trim().split(/\s+/).slice(5).join(' ');
  if (name === '') return 'anon';
  if (name === '[heap]') return 'heap';
  if (name.startsWith('[stack')) return 'stack';
  if (name.startsWith('[anon:')) return 'anon';
  if (name.startsWith('[')) return 'other';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/shm/') || name.startsWith('/SYSV')) return 'shm';
  if (name.startsWith('/dev/')) return 'device';
  return 'file';
}

export const MAPPING_KINDS = ['heap', 'anon', 'shm', 'device', 'stack', 'file', 'other'];

// Private memory (clean and dirty, MiB) and mapping count by kind, from the text of
// /proc/<pid>/smaps; anonymous mappings are also told apart by size, because the allocators'
// arenas and the script engine's reservations come in sizes of their own.
export function mappingBreakdown(smaps) {
  const out = {};
  for (const k of MAPPING_KINDS) Object.assign(out, { [k]: 0, [`${k}Maps`]: 0 });
  Object.assign(out, { anonSmall: 0, anonMid: 0, anonLarge: 0 });
  let kind = null;
  let size = 0;
  for (const line of smaps.split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+)\s/.exec(line);
    if (head) {
      kind = mappingKind(line);
      size = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1048576;
      out[`${kind}Maps`] += 1;
      continue;
    }
    const field = /^(Private_Clean|Private_Dirty):\s+([0-9]+) kB/.exec(line);
    if (!field || !kind) continue;
    const mib = Number(field[2]) / 1024;
    out[kind] += mib;
    if (kind === 'anon') {
      if (size < 1) out.anonSmall += mib;
      else if (size < 64) out.anonMid += mib;
      else out.anonLarge += mib;
    }
  }
  return out;
}
