// A host window on fake displays, for loadApp's host option: its frame in physical pixels, the
// displays it reports, the primary button's state, and a log of the frame changes asked of it.
//
//   const screen = fakeScreen({ x: 100, y: 100, monitors: [monitor(0, 0, 1280, 800)] });
//   const app = await loadApp({ host: { answers: screen.answers, windowAnswers: screen.windowAnswers } });
//   screen.now = app.clock.now;           stamps the log with the fake clock's time
import { plain } from './app-harness.js';

// A display as the host reports it, in physical pixels; `top` pixels at its top are no work area
// (a panel).
export const monitor = (x, y, width, height, scaleFactor = 1, top = 0) => ({
  name: null,
  scaleFactor,
  position: { x, y },
  size: { width, height },
  workArea: { position: { x, y: y + top }, size: { width, height: height - top } },
});

// oneCall: the host reports frameInOneCall, and its set_outer_frame counts from the primary
// display's corner (`primary`: its index in `monitors`) as the real host's does.
export function fakeScreen({ x, y, w = 390, h = 700, scale = 1, monitors, current = null, button = false, primary = 0, oneCall = false }) {
  // log: { t, name, value } for each setSize, setPosition and set_outer_frame, value logical.
  const s = { x, y, w, h, scale, monitors, current, button, primary, moves: [], log: [], now: () => 0 };
  const note = (name, value) => s.log.push({ t: s.now(), name, value: plain(value) });
  s.windowAnswers = {
    scaleFactor: () => s.scale,
    outerPosition: () => ({ x: s.x, y: s.y }),
    outerSize: () => ({ width: s.w, height: s.h }),
    availableMonitors: () => s.monitors,
    currentMonitor: () => s.current,
    primaryMonitor: () => s.monitors[s.primary] || null,
    setPosition: ([p]) => {
      const k = p.type === 'Physical' ? 1 : s.scale;
      s.x = p.x * k;
      s.y = p.y * k;
      s.moves.push(plain(p));
      note('setPosition', p);
      return null;
    },
    setSize: ([size]) => {
      s.w = size.width * s.scale;
      s.h = size.height * s.scale;
      note('setSize', size);
      return null;
    },
  };
  s.answers = {
    left_mouse_down: () => s.button,
    host_capabilities: { trayHost: true, sessionType: 'x11', frameInOneCall: oneCall },
    set_outer_frame: (a) => {
      const corner = (s.monitors[s.primary] || { position: { x: 0, y: 0 } }).position;
      s.x = a.x * s.scale + corner.x;
      s.y = a.y * s.scale + corner.y;
      s.w = a.w * s.scale;
      s.h = a.h * s.scale;
      note('set_outer_frame', a);
      return null;
    },
  };
  // The frame in logical units.
  s.frame = () => ({ x: s.x / s.scale, y: s.y / s.scale, w: s.w / s.scale, h: s.h / s.scale });
  return s;
}
