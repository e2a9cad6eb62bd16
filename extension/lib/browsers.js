// The browsers `stowlet install-host` knows, and which one this is.

export const BROWSERS = Object.freeze([
  { id: 'chrome', name: 'Chrome' },
  { id: 'chromium', name: 'Chromium' },
  { id: 'brave', name: 'Brave' },
  { id: 'edge', name: 'Edge' },
  { id: 'vivaldi', name: 'Vivaldi' },
]);

export function installCommand(browserID) {
  const known = BROWSERS.some((browser) => browser.id === browserID);
  return `stowlet install-host ${known ? browserID : 'chromium'}`;
}

// From navigator.userAgentData's brands (when offered), the user agent text
// and whether navigator.brave exists. Vivaldi hides among Chromium brands and
// is only found when its user agent says so.
export function detectBrowser({ brands = [], userAgent = '', brave = false } = {}) {
  const names = brands.map((entry) => entry.brand);
  if (brave || names.includes('Brave')) return 'brave';
  if (names.includes('Microsoft Edge') || /\bEdg\//.test(userAgent)) return 'edge';
  if (/\bVivaldi\//.test(userAgent)) return 'vivaldi';
  if (names.includes('Google Chrome')) return 'chrome';
  return 'chromium';
}

export function currentBrowser() {
  const nav = globalThis.navigator ?? {};
  return detectBrowser({
    brands: nav.userAgentData?.brands ?? [],
    userAgent: nav.userAgent ?? '',
    brave: 'brave' in nav,
  });
}
