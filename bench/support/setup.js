// What every benchmark run starts with: its programs built into the build folder and the demo
// station on the build's fixed ports, playing one steady track. Exits with a clear message when
// either cannot be had.
import { spawnSync } from 'node:child_process';
import { BUILD, endpoints } from '../../tools/endpoints.js';
import { startDemoStation } from '../../tools/demo-station/station.js';

export function buildTargets(targets) {
  const built = spawnSync('cmake', ['--build', BUILD, '--target', ...targets],
    { stdio: ['ignore', process.stderr, process.stderr] });
  if (built.status !== 0) {
    console.error(`building into ${BUILD} failed; configure it first: cmake -S . -B ${BUILD} -G Ninja`);
    process.exit(1);
  }
}

export async function startBenchStation() {
  const { originPort, streamPort } = endpoints().demo;
  let station;
  try {
    station = await startDemoStation({ originPort, streamPort, trackSeconds: 3600 });
  } catch (e) {
    console.error(`cannot start the demo station on ${originPort}/${streamPort} (are the end-to-end tests running?): ${e.message}`);
    process.exit(1);
  }
  station.setTrack(1, 1);
  return station;
}
