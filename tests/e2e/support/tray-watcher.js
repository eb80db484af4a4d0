// The desktop's status-icon watcher, played by the tests: status_notifier_watcher.py on the
// private desktop's session bus, with a tray host registered or not, switched while it runs.
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SCRIPT = path.join(path.dirname(fileURLToPath(import.meta.url)), 'status_notifier_watcher.py');

export async function startTrayWatcher(desktop, { host }) {
  const child = spawn('/usr/bin/python3', [SCRIPT, ...(host ? ['--host'] : [])], {
    env: desktop.env,
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = [];
  const waiters = new Set();
  let buf = '';
  child.stdout.on('data', (chunk) => {
    buf += chunk.toString();
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      lines.push(buf.slice(0, nl));
      buf = buf.slice(nl + 1);
      for (const w of waiters) w();
    }
  });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const watcher = {
    lines,
    // Resolves with the first line matching `re`, seen before or after the call.
    waitForLine(re, ms = 15000) {
      return new Promise((resolve, reject) => {
        const check = () => {
          const hit = lines.find((l) => re.test(l));
          if (hit === undefined) return;
          waiters.delete(check);
          clearTimeout(timer);
          resolve(hit);
        };
        const timer = setTimeout(() => {
          waiters.delete(check);
          reject(new Error(`the watcher said no line matching ${re}; it said:\n${lines.join('\n')}`));
        }, ms);
        waiters.add(check);
        check();
      });
    },
    setHost(on) {
      child.stdin.write(on ? 'host on\n' : 'host off\n');
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
    },
  };
  try {
    await watcher.waitForLine(/^ready$/);
  } catch (e) {
    await watcher.stop();
    throw e;
  }
  return watcher;
}
