// The platform name from the web view: client hints, else the platform string, else the
// user agent.
export function isMacLike() {
  const nav = window.navigator || {};
  const hinted = nav.userAgentData && nav.userAgentData.platform;
  const name = hinted || nav.platform || nav.userAgent || '';
  return /mac|iphone|ipad/i.test(String(name));
}
