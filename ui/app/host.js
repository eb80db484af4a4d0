// The only way the document reaches the host. Every function here tolerates a missing or
// broken bridge, so the document also runs in a plain browser.

function bridge() {
  try {
    const b = window.__ORVANE__;
    return b && typeof b.invoke === 'function' ? b : null;
  } catch (_) {
    return null;
  }
}

// The command's promise, or undefined without a bridge. Never throws: a bridge that throws
// synchronously becomes a rejected promise, which callers treat like any refusal.
export function hostInvoke(cmd, args) {
  const b = bridge();
  if (!b) return undefined;
  try {
    return Promise.resolve(b.invoke(cmd, args === undefined ? {} : args));
  } catch (e) {
    return Promise.reject((e && e.message) || String(e));
  }
}

export function currentHostWindow() {
  const b = bridge();
  if (!b || !b.window || typeof b.window.getCurrent !== 'function') return null;
  try {
    return b.window.getCurrent() || null;
  } catch (_) {
    return null;
  }
}

export function hostEventApi() {
  const b = bridge();
  return b && b.event && typeof b.event.listen === 'function' ? b.event : null;
}

// Runs one host window operation if the window offers it; the outcome is a promise that
// never rejects (false on refusal or when the operation is missing).
export function windowCall(win, method, ...args) {
  if (!win || typeof win[method] !== 'function') return Promise.resolve(false);
  try {
    return Promise.resolve(win[method](...args)).then(
      () => true,
      (e) => {
        console.warn(`[ORVANE] window ${method} failed`, e);
        return false;
      },
    );
  } catch (e) {
    console.warn(`[ORVANE] window ${method} failed`, e);
    return Promise.resolve(false);
  }
}
