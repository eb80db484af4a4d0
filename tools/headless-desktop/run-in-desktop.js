// Runs one command on a headless desktop of its own and ends with its exit status; the desktop
// goes with it. The native tests run this way under ctest, each test alone on its own X server
// and session bus, with a private home and temporary folder.
//   node tools/headless-desktop/run-in-desktop.js -- program [argument ...]
// The desktop is bare: no window manager (the tests place windows themselves and read back what
// the X server did), no sound server, and a session bus that starts no service by itself (the
// tests play the desktop's services themselves). Listing a test program's cases needs no desktop.
import { spawn } from 'node:child_process';
import { constants } from 'node:os';
import { startDesktop } from './desktop.js';

const args = process.argv.slice(2);
const split = args.indexOf('--');
const command = split >= 0 ? args.slice(split + 1) : [];
if (split !== 0 || command.length === 0) {
  console.error('usage: node tools/headless-desktop/run-in-desktop.js -- program [argument ...]');
  process.exit(2);
}

// The exit status a shell reports for the command's end.
const statusOf = (code, signal) => (signal ? 128 + (constants.signals[signal] ?? 0) : code ?? 1);

function run(env) {
  const child = spawn(command[0], command.slice(1), { env, stdio: 'inherit' });
  const ended = new Promise((resolve) => {
    child.on('error', (e) => {
      console.error(`run-in-desktop: cannot start ${command[0]}: ${e.message}`);
      resolve(127);
    });
    child.on('exit', (code, signal) => resolve(statusOf(code, signal)));
  });
  return { child, ended };
}

async function main() {
  if (command.includes('--gtest_list_tests')) return run(process.env).ended;
  const desktop = await startDesktop({ windowManager: false, sound: false, busActivation: false });
  const { child, ended } = run(desktop.env);
  // Stopped from outside (ctest's time limit, Ctrl-C): the command first, then the desktop.
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGHUP']) {
    process.on(signal, () => {
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
    });
  }
  try {
    return await ended;
  } finally {
    await desktop.close();
  }
}

main().then((status) => process.exit(status), (e) => {
  console.error(`run-in-desktop: ${e.message}`);
  process.exit(1);
});
