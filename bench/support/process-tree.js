// CPU time and proportional memory (PSS) of a process and everything it started, read from /proc.
import { readdirSync, readFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';

const TICKS = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim()) || 100;

function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The name sits in parentheses and may itself hold spaces or parentheses.
    const close = text.lastIndexOf(')');
    const name = text.slice(text.indexOf('(') + 1, close);
    const f = text.slice(close + 2).split(' ');
    // Fields after the name, from 0: state, ppid, …, utime 11, stime 12, cutime 13, cstime 14.
    return {
      pid,
      name,
      ppid: Number(f[1]),
      own: (Number(f[11]) + Number(f[12])) / TICKS,
      children: (Number(f[13]) + Number(f[14])) / TICKS,
    };
  } catch {
    return null; // gone meanwhile
  }
}

// The process and its descendants, each with its name and CPU seconds so far.
export function processTree(root) {
  const all = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^[0-9]+$/.test(entry)) continue;
    const s = readStat(Number(entry));
    if (s) all.push(s);
  }
  const byParent = new Map();
  for (const s of all) {
    if (!byParent.has(s.ppid)) byParent.set(s.ppid, []);
    byParent.get(s.ppid).push(s);
  }
  const top = all.find((s) => s.pid === root);
  if (!top) return [];
  const out = [];
  const queue = [top];
  while (queue.length) {
    const s = queue.shift();
    out.push(s);
    queue.push(...(byParent.get(s.pid) ?? []));
  }
  return out;
}

// A reading to subtract from a later one: CPU seconds of the tree, reaped children included.
export function cpuReading(root) {
  return new Map(processTree(root).map((s) => [s.pid, s.own + s.children]));
}

// CPU seconds the tree used between two readings; a process born in between counts in full.
export function cpuBetween(before, after) {
  let sum = 0;
  for (const [pid, t] of after) sum += t - (before.get(pid) ?? 0);
  return sum;
}

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+([0-9]+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;
  }
}

// PSS of the tree in MiB, in total and by process name.
export function pssReading(root) {
  const byName = {};
  let total = 0;
  for (const s of processTree(root)) {
    const mib = pssKiB(s.pid) / 1024;
    total += mib;
    byName[s.name] = (byName[s.name] ?? 0) + mib;
  }
  return { total, byName };
}
