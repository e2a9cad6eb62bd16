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

// Bytes as base64url without padding, as the helper reads chunks.
export function base64URL(bytes) {
  let binary = '';
  for (let at = 0; at < bytes.length; at += 0x8000) {
    binary += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  }
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

// One connection to the helper whose answers come back in the order the
// messages went: a snapshot's chunks go through one helper process.
function connection() {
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
    close() {
      port.disconnect();
    },
  };
}

// Sends the snapshot; what the capture should say of it: { uploadID } to
// name the upload (complete, or refused and noted on the item by the
// library), or null when the helper does not know snapshots.
export async function sendSnapshot(snapshot, open = connection) {
  const uploadID = crypto.randomUUID().toUpperCase();
  const encoder = new TextEncoder();
  const parts = [
    ['page', encoder.encode(snapshot.html)],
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
      type: 'text/html',
      pageBytes: parts[0][1].length,
      textBytes: parts[1][1].length,
      taken: snapshot.taken,
    });
    if (begun?.ok !== true) return begun?.error === UNSUPPORTED ? null : { uploadID, error: begun?.error };
    const size = begun.chunkBytes;
    for (const [part, bytes] of parts) {
      for (let index = 0, at = 0; at < bytes.length; index += 1, at += size) {
        const answer = await helper.ask({
          action: 'snapshotChunk',
          uploadID,
          part,
          index,
          data: base64URL(bytes.subarray(at, at + size)),
        });
        if (answer?.ack !== 'persisted') return { uploadID, error: answer?.error };
      }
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
