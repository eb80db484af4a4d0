// One long-lived xdotool reading commands from its standard input, so that a click costs no
// process start: each step ends with "getmouselocation", whose answer line marks it done.
import { spawn } from 'node:child_process';
import { performance } from 'node:perf_hooks';
import { setTimeout as sleep } from 'node:timers/promises';

export function startPointer(desktop) {
  const x = spawn('xdotool', ['-'], { env: desktop.env, stdio: ['pipe', 'pipe', 'ignore'] });
  const waiting = [];
  let buf = '';
  let failure = null;
  const fail = (e) => {
    failure = e;
    while (waiting.length) waiting.shift().reject(e);
  };
  x.on('error', fail);
  x.on('exit', (code) => fail(new Error(`xdotool exited (${code})`)));
  x.stdin.on('error', fail);
  x.stdout.on('data', (chunk) => {
    const t = performance.now();
    buf += chunk.toString();
    let nl;
    while ((nl = buf.indexOf('\n')) >= 0) {
      buf = buf.slice(nl + 1);
      if (waiting.length) waiting.shift().resolve(t);
    }
  });
  const step = (commands) => new Promise((resolve, reject) => {
    if (failure) {
      reject(failure);
      return;
    }
    waiting.push({ resolve, reject });
    x.stdin.write(`${commands}\ngetmouselocation\n`);
  });
  return {
    move: (px, py) => step(`mousemove --sync ${Math.round(px)} ${Math.round(py)}`),
    // The page's click happens on the release: answers the window that holds it. The pointer
    // is parked in the corner afterwards, since "mousemove --sync" to where it already is waits
    // for a move that never comes.
    async click() {
      await step('mousedown 1');
      await sleep(30);
      const from = performance.now();
      const to = await step('mouseup 1');
      await step('mousemove --sync 0 0');
      return { from, to };
    },
    close() {
      x.removeAllListeners('exit');
      x.stdin.end();
      if (x.exitCode === null && x.signalCode === null) x.kill('SIGTERM');
    },
  };
}
