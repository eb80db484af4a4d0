// Play pressed with the sound server's monitor recording, timed to the first audible frame.
import { setTimeout as sleep } from 'node:timers/promises';
import { waitUntil } from '../../tools/headless-desktop/desktop.js';
import { startRecorder } from '../../tools/headless-desktop/recorder.js';

const SOUND_LIMIT_MS = 25000;

// Clicks at `at` and waits for sound: answers the recording, still running (the caller stops it;
// more blocks after the sound tighten its clock bound, and it goes on finding gaps), the click's
// bounds and the ms from the click's middle to the first audible frame.
export async function playUntilSound(desktop, pointer, at) {
  const recorder = startRecorder(desktop);
  try {
    // A stretch of silence first, so the clock bound has blocks to work from.
    await sleep(700);
    if (recorder.state.failed) throw recorder.state.failed;
    if (recorder.state.firstLoudFrame >= 0) throw new Error('sound before Play was pressed');
    await pointer.move(...at);
    const { from, to } = await pointer.click();
    await waitUntil(() => recorder.state.firstLoudFrame >= 0,
      { ms: SOUND_LIMIT_MS, every: 20, what: 'the first audible frame' });
    return { recorder, from, to, ms: recorder.frameTime(recorder.state.firstLoudFrame) - (from + to) / 2 };
  } catch (e) {
    await recorder.stop();
    throw e;
  }
}
