// Which service an address belongs to, the X post identifier in it, and which
// page reader knows the page. Mirrors the host's own rules, so that a capture
// the extension labels "x" always carries the post identifier the host expects.

export const X_POST_HOSTS = Object.freeze([
  'x.com',
  'www.x.com',
  'twitter.com',
  'www.twitter.com',
  'mobile.twitter.com',
]);

const PINTEREST_PATTERN = /^(?:[a-z]{2}\.)?(?:www\.)?pinterest\.(?:[a-z]{2}|co\.uk|com\.au|com\.mx)$/;

export function parseURL(text) {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

export function isWebURL(text) {
  const url = parseURL(text);
  return (
    !!url &&
    (url.protocol === 'http:' || url.protocol === 'https:') &&
    url.hostname !== '' &&
    url.username === '' &&
    url.password === ''
  );
}

function isDomainOrSubdomain(host, domain) {
  return host === domain || host.endsWith(`.${domain}`);
}

export function isXHost(host) {
  return X_POST_HOSTS.includes(host.toLowerCase());
}

export function isPinterestHost(host) {
  host = host.toLowerCase();
  return isDomainOrSubdomain(host, 'pinterest.com') || host === 'pin.it' || PINTEREST_PATTERN.test(host);
}

export function isDribbbleHost(host) {
  return isDomainOrSubdomain(host.toLowerCase(), 'dribbble.com');
}

export function isInstagramHost(host) {
  return isDomainOrSubdomain(host.toLowerCase(), 'instagram.com');
}

// The post identifier of an X post address: the path component after the
// first "status", 1 to 30 digits.
export function postIDFromURL(text) {
  const url = parseURL(text);
  if (!url || !url.hostname || !isXHost(url.hostname)) return undefined;
  const parts = url.pathname.split('/').filter((part) => part !== '');
  const index = parts.indexOf('status');
  if (index < 0 || index === parts.length - 1) return undefined;
  const id = parts[index + 1];
  return id.length <= 30 && /^\p{N}+$/u.test(id) ? id : undefined;
}

// The source kind the host would give this address.
export function sourceForLink(text) {
  const url = parseURL(text);
  if (!url || !url.hostname) return 'web';
  if (postIDFromURL(text)) return 'x';
  const host = url.hostname.toLowerCase();
  if (isPinterestHost(host)) return 'pinterest';
  if (isDribbbleHost(host)) return 'dribbble';
  if (isInstagramHost(host)) return 'instagram';
  return 'web';
}

// The site reader for a page: a post page of one of the services, else "web".
export function readerFor(text) {
  const url = parseURL(text);
  if (!url || !url.hostname) return 'web';
  const host = url.hostname.toLowerCase();
  const path = url.pathname;
  if (postIDFromURL(text)) return 'x';
  if (isPinterestHost(host) && /^\/pin\/[^/]+/.test(path)) return 'pinterest';
  if (isDribbbleHost(host) && /^\/shots\/\d+/.test(path)) return 'dribbble';
  if (isInstagramHost(host) && /^\/(?:[^/]+\/)?(?:p|reel|reels|tv)\/[^/]+/.test(path)) return 'instagram';
  return 'web';
}

export const SITE_NAMES = Object.freeze({
  x: 'X',
  pinterest: 'Pinterest',
  dribbble: 'Dribbble',
  instagram: 'Instagram',
  web: 'web',
});
