// The snapshot of a page the toolbar saves: taken inside the page by
// readers/snapshot.js (with the vendored Readability for its text), then
// sent to the helper in numbered chunks over one connection, each written
// to the library's staging area before the helper acknowledges it. The
// capture then names the upload. A helper too old to know the snapshot
// actions answers "Unsupported native action.", and the capture goes
// without one, as it always did.

import { HOST_NAME } from './outcome.js';

export const UNSUPPORTED = 'Unsupported native action.';

// However long a page takes to write out, its capture waits no longer.
const SNAPSHOT_TIMEOUT = 30000;

// The page's snapshot and readable text, or null where the page cannot be
// scripted (the browser's own pages), the snapshot fails or takes too long.
export async function takeSnapshot(tabId, timeout = SNAPSHOT_TIMEOUT) {
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve(null), timeout);
  });
  try {
    return await Promise.race([snapshotOf(tabId), late]);
  } finally {
    clearTimeout(timer);
  }
}

async function snapshotOf(tabId) {
  try {
    await chrome.scripting.executeScript({
      target: { tabId },
      files: ['vendor/readability/Readability.js', 'readers/snapshot.js'],
    });
    const [injection] = await chrome.scripting.executeScript({
      target: { tabId },
      func: () => globalThis[Symbol.for('stowlet.snapshot')].take(),
    });
    const result = injection?.result;
    return typeof result?.html === 'string' ? result : null;
  } catch {
    return null;
  }
}

// Bytes as base64url without padding, as the helper reads chunks: by the
// browser's own encoder where it has one, else three bytes to four letters
// through a table, decoded as ASCII in one go (a string built by the
// character would cost more than sending it).
const BASE64URL = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_';
const LETTERS = Uint8Array.from(BASE64URL, (letter) => letter.charCodeAt(0));
const ASCII = new TextDecoder('latin1');

export function base64URL(bytes) {
  if (typeof bytes.toBase64 === 'function') return bytes.toBase64({ alphabet: 'base64url', omitPadding: true });
  const whole = bytes.length - (bytes.length % 3);
  const out = new Uint8Array(Math.ceil((bytes.length * 4) / 3));
  let at = 0;
  for (let i = 0; i < whole; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[at++] = LETTERS[n >> 18];
    out[at++] = LETTERS[(n >> 12) & 63];
    out[at++] = LETTERS[(n >> 6) & 63];
    out[at++] = LETTERS[n & 63];
  }
  const rest = bytes.length - whole;
  if (rest) {
    const n = (bytes[whole] << 16) | (rest === 2 ? bytes[whole + 1] << 8 : 0);
    out[at++] = LETTERS[n >> 18];
    out[at++] = LETTERS[(n >> 12) & 63];
    if (rest === 2) out[at++] = LETTERS[(n >> 6) & 63];
  }
  return ASCII.decode(out.subarray(0, at));
}

// How many chunks are on their way before the first is acknowledged: the
// helper writes one to disk while the next crosses the pipe.
const IN_FLIGHT = 3;

// One connection to the helper whose answers come back in the order the
// messages went: a snapshot's chunks go through one helper process. Opened
// before the page is written out, the helper starts (and opens the library)
// meanwhile.
export function connectHelper() {
  const port = chrome.runtime.connectNative(HOST_NAME);
  const waiting = [];
  let ended = null;
  port.onMessage.addListener((answer) => waiting.shift()?.resolve(answer));
  port.onDisconnect.addListener(() => {
    ended = new Error(chrome.runtime.lastError?.message ?? 'The Stowlet helper ended the connection.');
    for (const each of waiting.splice(0)) each.reject(ended);
  });
  return {
    ask(message) {
      if (ended) return Promise.reject(ended);
      return new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        port.postMessage(message);
      });
    },
    // Closing twice (the sender and its caller both do) is closing once.
    close() {
      if (!ended) port.disconnect();
      ended ??= new Error('The connection to the Stowlet helper is closed.');
    },
  };
}

// Sends the snapshot (its `html`, or its `bytes` of another `type` the
// helper keeps); what the capture should say of it: { uploadID } to name
// the upload (complete, or refused and noted on the item by the library),
// or null when the helper does not know snapshots.
export async function sendSnapshot(snapshot, open = connectHelper) {
  const uploadID = crypto.randomUUID().toUpperCase();
  const encoder = new TextEncoder();
  const parts = [
    ['page', snapshot.bytes ?? encoder.encode(snapshot.html)],
    ['text', encoder.encode(snapshot.text ?? '')],
  ];
  let helper;
  try {
    helper = open();
  } catch {
    return null;
  }
  try {
    const begun = await helper.ask({
      action: 'snapshotBegin',
      uploadID,
      type: snapshot.type ?? 'text/html',
      pageBytes: parts[0][1].length,
      textBytes: parts[1][1].length,
      taken: snapshot.taken,
    });
    if (begun?.ok !== true) return begun?.error === UNSUPPORTED ? null : { uploadID, error: begun?.error };
    const size = begun.chunkBytes;
    // Each chunk's answer is awaited only once IN_FLIGHT more are sent; a
    // chunk that was not kept ends the upload, unfinished, with its reason.
    const sent = [];
    const settle = async () => {
      const answer = await sent.shift();
      return answer?.ack === 'persisted' ? null : { uploadID, error: answer?.error };
    };
    for (const [part, bytes] of parts) {
      for (let index = 0, at = 0; at < bytes.length; index += 1, at += size) {
        const answer = helper.ask({
          action: 'snapshotChunk',
          uploadID,
          part,
          index,
          data: base64URL(bytes.subarray(at, at + size)),
        });
        // Those not awaited after a failure must not be reported as unhandled.
        answer.catch(() => {});
        sent.push(answer);
        if (sent.length >= IN_FLIGHT) {
          const failed = await settle();
          if (failed) return failed;
        }
      }
    }
    while (sent.length) {
      const failed = await settle();
      if (failed) return failed;
    }
    const finished = await helper.ask({ action: 'snapshotFinish', uploadID });
    return finished?.state === 'complete' ? { uploadID } : { uploadID, error: finished?.error };
  } catch (error) {
    // The helper went away mid-way: the capture still names the upload, so
    // that the library notes the snapshot that did not arrive.
    return { uploadID, error: error.message };
  } finally {
    helper.close();
  }
}
