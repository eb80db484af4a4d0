// The build folder and the ports the build was configured with (<build>/endpoints.json, written by
// CMake), for the scripts, end-to-end tests and benchmarks that drive the demo build.
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
export const BUILD = path.resolve(process.env.ORVANE_BUILD_DIR || path.join(ROOT, 'build'));

const isPort = (v) => Number.isInteger(v) && v >= 1 && v <= 65535;

let cached = null;

// { relayPorts: [..], demo: { origin, originPort, streamPort, update } }, where update is the signed
// newer demo build ({ version, program, signature }, absolute paths) or null; throws with the fix when the
// build folder has not been configured.
export function endpoints() {
  if (cached) return cached;
  const file = path.join(BUILD, 'endpoints.json');
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (e) {
    throw new Error(`${file} is missing (${e.code}): configure the build first, cmake -S . -B ${BUILD} -G Ninja`);
  }
  const value = JSON.parse(text);
  const { relayPorts, demo } = value ?? {};
  if (!Array.isArray(relayPorts) || !relayPorts.every(isPort)
    || !demo || typeof demo.origin !== 'string' || !isPort(demo.originPort) || !isPort(demo.streamPort)
    || !(demo.update === null || ['version', 'program', 'signature'].every((k) => typeof demo.update[k] === 'string'))) {
    throw new Error(`${file} does not have the expected shape: ${text.slice(0, 200)}`);
  }
  cached = Object.freeze({ relayPorts: Object.freeze([...relayPorts]), demo: Object.freeze({ ...demo, update: demo.update && Object.freeze({ ...demo.update }) }) });
  return cached;
}
