// Runs the demo station until SIGTERM or SIGINT. Prints one JSON line with both addresses once they listen;
// everything else goes to standard error.
import { resolve } from 'node:path';
import { startDemoStation } from './station.js';

const USAGE =
  'usage: node tools/demo-station/server.js [--origin-port N] [--stream-port M] [--host H] [--unpaced] [--track-seconds S]\n' +
  '       [--update-version V --update-file PATH [--update-notes TEXT]] [--verbose]\n';

function fail(message) {
  process.stderr.write(`demo-station: ${message}\n${USAGE}`);
  process.exit(2);
}

function parseArgs(argv) {
  const options = {};
  const update = {};
  let verbose = false;
  for (let i = 0; i < argv.length; i++) {
    let [flag, value] = argv[i].split(/=(.*)/s, 2);
    const takeValue = () => {
      if (value === undefined) {
        i += 1;
        if (i >= argv.length) fail(`${flag} needs a value`);
        value = argv[i];
      }
      return value;
    };
    const port = () => {
      const text = takeValue();
      if (!/^[0-9]+$/.test(text) || Number(text) > 65535) fail(`${flag}: not a port number: ${text}`);
      return Number(text);
    };
    switch (flag) {
      case '--origin-port':
        options.originPort = port();
        break;
      case '--stream-port':
        options.streamPort = port();
        break;
      case '--host':
        options.host = takeValue();
        break;
      case '--track-seconds': {
        const text = takeValue();
        const n = Number(text);
        if (text.trim() === '' || !Number.isFinite(n) || n <= 0) fail(`--track-seconds: not a positive number: ${text}`);
        options.trackSeconds = n;
        break;
      }
      case '--update-version':
        update.version = takeValue();
        break;
      case '--update-file':
        update.file = takeValue();
        break;
      case '--update-notes':
        update.notes = takeValue();
        break;
      case '--unpaced':
        if (value !== undefined) fail('--unpaced takes no value');
        options.paced = false;
        break;
      case '--verbose':
        if (value !== undefined) fail('--verbose takes no value');
        verbose = true;
        break;
      case '--help':
      case '-h':
        process.stdout.write(USAGE);
        process.exit(0);
        break;
      default:
        fail(`unknown argument: ${argv[i]}`);
    }
  }
  if (Object.keys(update).length > 0) {
    if (!update.version || !update.file) fail('--update-version and --update-file go together');
    options.update = { ...update, file: resolve(update.file) };
  }
  if (verbose) {
    options.onRequest = (e) => {
      const fault = e.fault ? ` (fault ${e.fault})` : '';
      process.stderr.write(`[demo-station] ${e.server} ${e.method} ${e.path}${fault}\n`);
    };
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
let station;
try {
  station = await startDemoStation(options);
} catch (err) {
  process.stderr.write(`demo-station: cannot start: ${err.message}\n`);
  process.exit(1);
}

let stopping = false;
async function stop(signal) {
  if (stopping) process.exit(0); // a second signal while closing: leave at once
  stopping = true;
  process.stderr.write(`[demo-station] ${signal}: closing\n`);
  await station.close();
  process.exit(0);
}
process.on('SIGTERM', () => stop('SIGTERM'));
process.on('SIGINT', () => stop('SIGINT'));

const { origin, stream, originPort, streamPort } = station;
process.stdout.write(`${JSON.stringify({ origin, stream, originPort, streamPort })}\n`);
process.stderr.write(`[demo-station] origin ${origin}, streams ${stream}${options.paced === false ? ' (unpaced)' : ''}\n`);
