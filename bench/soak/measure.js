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
