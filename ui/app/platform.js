// Whether the web view runs on a Mac-like platform: the platform name from the web view (client
// hints, else the platform string, else the user agent). Only the settings screen's wording asks
// (key names, the media-key hint and its Accessibility row); what the window can do comes from
// the host's capabilities (host-capabilities.js).
export function isMacLike() {
  const nav = window.navigator || {};
  const hinted = nav.userAgentData && nav.userAgentData.platform;
  const name = hinted || nav.platform || nav.userAgent || '';
  return /mac|iphone|ipad/i.test(String(name));
}
