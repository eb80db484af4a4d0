// What most end-to-end files start with: the demo station on the build's ports, ORVN on its first
// track for the hour, and a private desktop for the program; and the order they stop in.
import { startDemoStation } from '../../../tools/demo-station/station.js';
import { startDesktop, demoStationPorts } from './desktop.js';

// `desktopOptions` as startDesktop takes them. A desktop that cannot start closes the station.
export async function startOnAir(desktopOptions) {
  const station = await startDemoStation({ ...demoStationPorts(), trackSeconds: 3600 });
  station.setTrack(1, 1);
  try {
    return { station, desktop: await startDesktop(desktopOptions) };
  } catch (e) {
    await station.close();
    throw e;
  }
}

// The program first, then its desktop, then the station; any of them may be missing.
export async function stopOnAir({ player, desktop, station }) {
  await player?.stop();
  await desktop?.close();
  await station?.close();
}
