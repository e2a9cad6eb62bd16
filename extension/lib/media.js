// Addresses of the largest plain file behind what a page shows. Pages show
// scaled copies; the library keeps originals.

import { parseURL } from './sources.js';

// pbs.twimg.com/media/ID?format=webp&name=small → the JPEG original. WebP
// originals are not what the library wants to keep.
function xPhoto(url) {
  const format = url.searchParams.get('format');
  url.search = '';
  url.searchParams.set('format', !format || format === 'webp' ? 'jpg' : format);
  url.searchParams.set('name', 'orig');
  return url.href;
}

export function preferredMediaURL(text) {
  const url = parseURL(text);
  if (!url) return text;
  const host = url.hostname.toLowerCase();
  if (host === 'pbs.twimg.com' && url.pathname.startsWith('/media/')) {
    // An older form names the size after a colon: /media/ID.jpg:small.
    url.pathname = url.pathname.replace(/:[a-z]+$/, '');
    if (url.searchParams.has('format') || url.searchParams.has('name')) return xPhoto(url);
    return url.href;
  }
  if (host === 'pbs.twimg.com' && url.pathname.startsWith('/profile_images/')) {
    url.pathname = url.pathname.replace(/_(?:normal|bigger|mini|x96)(\.[a-z]+)$/i, '_400x400$1');
    return url.href;
  }
  if (host === 'cdn.dribbble.com' && url.pathname.startsWith('/userupload/')) {
    // The query only asks the image server for a scaled copy.
    url.search = '';
    return url.href;
  }
  if (host === 'i.pinimg.com' && /^\/\d+x\//.test(url.pathname)) {
    // A pin's picture is served at widths (/236x/, /736x/) under the same
    // path as the original; a portrait (/75x75_RS/) has no original there.
    url.pathname = url.pathname.replace(/^\/\d+x\//, '/originals/');
    return url.href;
  }
  return text;
}

// The image or animation kind of an address, by its file extension.
export function imageKind(text) {
  const url = parseURL(text);
  return url && /\.gif$/i.test(url.pathname) ? 'gif' : 'image';
}

// X plays its animated GIFs as MP4 files under /tweet_video/.
export function videoKind(text) {
  const url = parseURL(text);
  return url && url.hostname === 'video.twimg.com' && url.pathname.startsWith('/tweet_video/') ? 'gif' : 'video';
}
