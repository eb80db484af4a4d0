export const byId = (id) => document.getElementById(id);

// Reading a layout property makes the engine apply pending class changes, so that a class
// added next starts a transition from the state just set.
export function flushStyles(el) {
  if (el) void el.offsetWidth;
}

export const pageHidden = () => document.visibilityState === 'hidden';

// Runs fn once, on the next display frame (a timer where the engine paints no frames). A hidden
// or minimised window's page gets no frames at all, so there fn runs at once (after the caller's
// own synchronous steps), also when the page is hidden while fn waits.
export function onNextFrame(fn) {
  let done = false;
  let frameId = null;
  const run = () => {
    if (done) return;
    done = true;
    document.removeEventListener('visibilitychange', onVisibility);
    if (frameId !== null && typeof window.cancelAnimationFrame === 'function') window.cancelAnimationFrame(frameId);
    fn();
  };
  const onVisibility = () => {
    if (pageHidden()) run();
  };
  if (pageHidden()) {
    Promise.resolve().then(run);
    return;
  }
  document.addEventListener('visibilitychange', onVisibility);
  if (typeof window.requestAnimationFrame === 'function') frameId = window.requestAnimationFrame(run);
  else setTimeout(run, 16);
}
