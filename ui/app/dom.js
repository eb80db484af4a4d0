export const byId = (id) => document.getElementById(id);

// Reading a layout property makes the engine apply pending class changes, so that a class
// added next starts a transition from the state just set.
export function flushStyles(el) {
  if (el) void el.offsetWidth;
}

// Runs fn on the next display frame (a timer where the engine paints no frames).
export function onNextFrame(fn) {
  if (typeof window.requestAnimationFrame === 'function') window.requestAnimationFrame(fn);
  else setTimeout(fn, 16);
}
