// The local stream relay's base URL: the build's first relay port until the host answers at boot
// with the port it actually holds; it changes at most once.
import { DEFAULT_PROXY_BASE } from 'orvane-config';
import { hostInvoke } from './host.js';
import { STATIONS } from './stations.js';

const LOOPBACK_PREFIX = 'http://127.0.0.1:';

export let localProxyBase = DEFAULT_PROXY_BASE;

// Only a loopback address in the numeric form counts; one trailing slash is dropped.
export function acceptProxyBase(answer) {
  if (typeof answer !== 'string' || !answer.startsWith(LOOPBACK_PREFIX)) return null;
  return answer.endsWith('/') ? answer.slice(0, -1) : answer;
}

export async function resolveProxyBase() {
  const p = hostInvoke('stream_proxy_base');
  if (!p) return localProxyBase;
  try {
    const base = acceptProxyBase(await p);
    if (base) {
      localProxyBase = base;
      console.log('[ORVANE] stream proxy', base);
    }
  } catch (e) {
    console.warn('[ORVANE] stream_proxy_base failed', e);
  }
  return localProxyBase;
}

// One request before the first Play, so the relay has served something by then. The relay
// answers a HEAD at once; the outcome does not matter.
export function warmRelay() {
  try {
    if (typeof fetch !== 'function') return;
    const url = `${localProxyBase}/live/${STATIONS[0].mount}`;
    fetch(url, { method: 'HEAD', cache: 'no-store' }).catch(() => {});
  } catch (_) {
    // no fetch in this context
  }
}
