// Turns what a reader saw on a page into the capture message the host
// accepts: exact field names and kinds, ISO 8601 times, and every limit of the
// host's validation respected by shortening or dropping, each with a note, so
// that a capture is never refused for its size.

import { preferredMediaURL } from './media.js';
import { isWebURL, postIDFromURL, sourceForLink } from './sources.js';
import { cleanText, exceeds, prefixes, truncated, utf8Length } from './text.js';

export const LIMITS = Object.freeze({
  requestID: 128,
  url: 16384,
  title: 4000,
  text: 200000,
  media: 32,
  thread: 100,
  collection: 160,
  // The host refuses encodings above 750,000 bytes; the rest is headroom for
  // differences between our JSON writer and the host's.
  messageBytes: 740000,
});

export const MEDIA_KINDS = Object.freeze(['image', 'video', 'gif', 'file']);
const SENDABLE_ROLES = Object.freeze(['original', 'preview']);
const CONTEXT_KEYS = Object.freeze(['postID', 'author', 'handle', 'avatarURL', 'text', 'publishedAt', 'url']);
const REQUEST_ID = /^[A-Za-z0-9_-]{1,128}$/;

// A failure the user reads: the capture could not be built at all.
export class CaptureError extends Error {}

export function newRequestID() {
  return crypto.randomUUID();
}

export function isRequestID(text) {
  return typeof text === 'string' && REQUEST_ID.test(text);
}

// An ISO 8601 internet date-time in UTC with milliseconds.
export function isoTime(date = new Date()) {
  return date.toISOString();
}

function pageURL(value) {
  const text = cleanText(value);
  if (!text || !isWebURL(text)) {
    throw new CaptureError('Only pages with an http or https address can be saved.');
  }
  // The fragment never takes part in a capture's identity.
  const url = exceeds(text, LIMITS.url) ? text.replace(/#.*$/s, '') : text;
  if (exceeds(url, LIMITS.url)) throw new CaptureError('This address is too long to save.');
  return url;
}

function postContext(value) {
  if (!value || typeof value !== 'object') return undefined;
  const context = {};
  for (const key of CONTEXT_KEYS) {
    const text = cleanText(value[key]);
    if (text === undefined) continue;
    if ((key === 'url' || key === 'avatarURL') && !isWebURL(text)) continue;
    context[key] = text;
  }
  return Object.keys(context).length > 0 ? context : undefined;
}

function mediaList(values, notes) {
  const list = [];
  const seen = new Set();
  let unusable = 0;
  for (const value of Array.isArray(values) ? values : []) {
    const address = cleanText(value?.url);
    const url = address && preferredMediaURL(address);
    if (!url || !isWebURL(url) || exceeds(url, LIMITS.url)) {
      unusable += 1;
      continue;
    }
    if (seen.has(url)) continue;
    seen.add(url);
    const media = { url, kind: MEDIA_KINDS.includes(value.kind) ? value.kind : 'file' };
    if (SENDABLE_ROLES.includes(value.role)) media.role = value.role;
    const filename = cleanText(value.filename);
    if (filename) media.filename = filename;
    list.push(media);
  }
  if (unusable > 0) {
    notes.push(
      unusable === 1
        ? 'One media file had no web address and was left out.'
        : `${unusable} media files had no web address and were left out.`,
    );
  }
  if (list.length > LIMITS.media) {
    notes.push(`Only the first ${LIMITS.media} of ${list.length} media files were saved.`);
    list.length = LIMITS.media;
  }
  return list;
}

function byteLength(payload) {
  return utf8Length(JSON.stringify(payload));
}

// The longest prefix of `text`, cut at a character boundary and ended with
// an ellipsis, for which `fits(prefix)` holds; found by bisection.
function longestFitting(text, fits) {
  const { count, prefix } = prefixes(text);
  let low = 0;
  let high = count;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (fits(prefix(middle))) low = middle;
    else high = middle - 1;
  }
  return low === 0 ? '' : prefix(low);
}

// Shrinks the parts that matter least until the encoding fits the host's
// limit: the thread from its end, the quoted post's text, the text itself,
// the media from the end, and last the title.
function fitMessage(payload, notes) {
  const encodedWith = (candidate, extraNote) =>
    byteLength({ ...candidate, captureNote: [...notes, extraNote].filter(Boolean).join(' ') || undefined });
  const fitsNow = () => encodedWith(payload) <= LIMITS.messageBytes;
  if (fitsNow()) return;

  const shortenText = (read, write, note) => {
    const text = read();
    if (!text) return;
    write(
      longestFitting(text, (candidate) => {
        const saved = read();
        write(candidate);
        const size = encodedWith(payload, note);
        write(saved);
        return size <= LIMITS.messageBytes;
      }),
    );
    notes.push(note);
  };
  const dropFromEnd = (key, describe) => {
    const list = payload[key];
    if (!list) return;
    const total = list.length;
    notes.push('');
    while (list.length > 0 && !fitsNow()) {
      list.pop();
      notes[notes.length - 1] = describe(list.length, total);
    }
    if (list.length === 0) delete payload[key];
  };

  dropFromEnd('thread', (kept, total) => `Only ${kept} of the ${total} posts of the thread were saved.`);
  if (fitsNow()) return;
  if (payload.quotedPost?.text) {
    shortenText(
      () => payload.quotedPost.text,
      (text) => {
        payload.quotedPost.text = text;
      },
      "The quoted post's text was shortened.",
    );
    if (fitsNow()) return;
  }
  shortenText(
    () => payload.text,
    (text) => {
      payload.text = text;
    },
    'The text was shortened to fit the size of one capture.',
  );
  if (fitsNow()) return;
  dropFromEnd('media', (kept, total) => `Only ${kept} of ${total} media files were saved.`);
  if (fitsNow()) return;
  shortenText(
    () => payload.title,
    (title) => {
      payload.title = title;
    },
    'The title was shortened.',
  );
  if (!fitsNow()) throw new CaptureError('This capture is too large to save.');
}

// `fields`: what the reader saw (url, title, text, author, handle, avatarURL,
// publishedAt, media, quotedPost, thread, threadID, captureKind, notes,
// incomplete). `context`: requestID, capturedAt (a Date) and collection.
// Returns the capture message; throws CaptureError when nothing sendable
// remains.
export function buildPayload(fields, context) {
  if (!isRequestID(context.requestID)) throw new CaptureError('The capture has no usable request identifier.');
  const notes = [...new Set((Array.isArray(fields.notes) ? fields.notes : []).map(cleanText).filter(Boolean))];
  const incomplete = !!fields.incomplete;

  const url = pageURL(fields.url);
  const source = sourceForLink(url);
  const payload = { version: 1, requestID: context.requestID, url, source };

  let title = cleanText(fields.title);
  if (title !== undefined && exceeds(title, LIMITS.title)) {
    title = truncated(title, LIMITS.title);
    notes.push('The title was shortened.');
  }
  if (title !== undefined) payload.title = title;
  if (fields.captureKind === 'image') payload.captureKind = 'image';

  let text = cleanText(fields.text);
  if (text !== undefined && exceeds(text, LIMITS.text)) {
    text = truncated(text, LIMITS.text);
    notes.push(`The text was shortened to ${LIMITS.text.toLocaleString('en')} characters.`);
  }
  if (text !== undefined) payload.text = text;

  payload.capturedAt = isoTime(context.capturedAt ?? new Date());
  const publishedAt = cleanText(fields.publishedAt);
  if (publishedAt) payload.publishedAt = publishedAt;
  // The host accepts a post identifier only from an X post address, and then
  // requires exactly that one.
  if (source === 'x') payload.postID = postIDFromURL(url);

  for (const key of ['author', 'handle']) {
    const value = cleanText(fields[key]);
    if (value) payload[key] = value;
  }
  const avatarURL = cleanText(fields.avatarURL);
  if (avatarURL && isWebURL(avatarURL)) payload.avatarURL = preferredMediaURL(avatarURL);

  const quotedPost = postContext(fields.quotedPost);
  if (quotedPost) payload.quotedPost = quotedPost;
  const thread = (Array.isArray(fields.thread) ? fields.thread : []).map(postContext).filter(Boolean);
  if (thread.length > LIMITS.thread) {
    notes.push(`Only the first ${LIMITS.thread} of ${thread.length} posts of the thread were saved.`);
    thread.length = LIMITS.thread;
  }
  if (thread.length > 0) payload.thread = thread;
  const threadID = cleanText(fields.threadID);
  if (threadID && payload.thread) payload.threadID = threadID;

  const media = mediaList(fields.media, notes);
  if (media.length > 0) payload.media = media;
  if (payload.captureKind === 'image' && !payload.media) {
    throw new CaptureError('This image has no web address to save.');
  }

  // A name the library would refuse would fail the whole save later.
  const collection = cleanText(context.collection);
  let filingNote;
  if (collection !== undefined && exceeds(collection, LIMITS.collection)) {
    filingNote = 'The collection name is too long, so the capture was not filed.';
  } else if (collection !== undefined) {
    payload.collection = collection;
  }

  // Measured with the flag's longer spelling in place.
  payload.partial = false;
  fitMessage(payload, notes);
  for (const key of ['text', 'title']) if (payload[key] === '') delete payload[key];
  if (payload.quotedPost?.text === '') delete payload.quotedPost.text;
  payload.partial = incomplete || notes.length > 0;
  const captureNote = [...notes, filingNote].filter(Boolean).join(' ');
  if (captureNote) payload.captureNote = captureNote;
  return payload;
}
