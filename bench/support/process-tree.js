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

// A reading to subtract from a later one: CPU seconds of each process of the tree, its reaped
// children included.
export function cpuReading(root) {
  return new Map(processTree(root).map((s) => [s.pid, { name: s.name, t: s.own + s.children }]));
}

// CPU seconds the tree used between two readings, in total and by process name; a process born
// in between counts in full.
export function cpuBetween(before, after) {
  let total = 0;
  const byName = {};
  for (const [pid, { name, t }] of after) {
    const used = t - (before.get(pid)?.t ?? 0);
    total += used;
    byName[name] = (byName[name] ?? 0) + used;
  }
  return { total, byName };
}

function rollup(pid) {
  let text = '';
  try {
    text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  } catch {
    // gone meanwhile
  }
  const field = (name) => Number(new RegExp(`^${name}:\\s+([0-9]+) kB`, 'm').exec(text)?.[1] ?? 0) / 1024;
  return { pss: field('Pss'), uss: field('Private_Clean') + field('Private_Dirty') };
}

// PSS (shared pages divided among every process that maps them, on the whole machine) and USS
// (pages of this tree alone) in MiB, in total and PSS by process name.
export function memoryReading(root) {
  const byName = {};
  let pss = 0;
  let uss = 0;
  for (const s of processTree(root)) {
    const m = rollup(s.pid);
    pss += m.pss;
    uss += m.uss;
    byName[s.name] = (byName[s.name] ?? 0) + m.pss;
  }
  return { pss, uss, byName };
}

function readThread(pid, tid) {
  try {
    // schedstat: nanoseconds on the CPU, nanoseconds waiting to run, times it was put on the CPU.
    const [ns, , runs] = readFileSync(`/proc/${pid}/task/${tid}/schedstat`, 'utf8').trim().split(' ').map(Number);
    const comm = readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
    return { comm, cpu: ns / 1e9, runs };
  } catch {
    return null; // gone meanwhile
  }
}

// Every thread of the tree with its CPU seconds (to the nanosecond) and the times it was put on a
// CPU: a sleeping thread woken, or one preempted and resumed. Keyed by process and thread id.
export function threadReading(root) {
  const out = new Map();
  for (const s of processTree(root)) {
    let tids = [];
    try {
      tids = readdirSync(`/proc/${s.pid}/task`);
    } catch {
      continue;
    }
    for (const tid of tids) {
      const t = readThread(s.pid, tid);
      if (t) out.set(`${s.pid}/${tid}`, { process: s.name, main: String(s.pid) === tid, ...t });
    }
  }
  return out;
}

// CPU seconds and runs of each thread between two readings, summed by process name and thread
// name ("WebKitWebProces: main", "orvane-demo: pool-spawner"); a thread born in between counts
// in full, one that ended in between is missing.
export function threadsBetween(before, after) {
  const byThread = {};
  for (const [key, t] of after) {
    const was = before.get(key);
    const name = `${t.process}: ${t.main ? 'main' : t.comm}`;
    const sum = byThread[name] ?? { cpu: 0, runs: 0 };
    sum.cpu += t.cpu - (was?.cpu ?? 0);
    sum.runs += t.runs - (was?.runs ?? 0);
    byThread[name] = sum;
  }
  return byThread;
}
