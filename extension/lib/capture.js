// The captures the user can start: the current page from the toolbar button,
// and an image, a link or a video from the context menu. Each reads what it
// can, builds the capture message, hands it to the helper, records the
// acknowledged outcome at once, then asks for the receipt a few times.

import { withFailureReason } from './follow.js';
import { askHost, HostError } from './host.js';
import { imageKind, videoKind } from './media.js';
import { outcomeOf, waitForReceipt } from './outcome.js';
import { recordOutcome, updateOutcome } from './outcomes.js';
import { buildPayload, CaptureError, newRequestID } from './payload.js';
import { loadSettings } from './settings.js';
import { connectHelper, sendSnapshot, takeSnapshot } from './snapshot.js';
import { isWebURL, readerFor, sourceForLink } from './sources.js';
import { keepUndelivered } from './undelivered.js';

const READER_FILES = {
  web: [],
  x: ['readers/x.js'],
  pinterest: ['readers/pinterest.js'],
  dribbble: ['readers/dribbble.js'],
  instagram: ['readers/instagram.js'],
};

const sleep = (ms) =>
  new Promise((resolve) => {
    setTimeout(resolve, ms);
  });

// What the page shows, read inside the page by the site's reader (or the
// plain web reader). A page the extension may not script (the browser's own
// pages, the web store) gives its address and title only.
export async function readTab(tab, reader = readerFor(tab.url)) {
  const target = { tabId: tab.id };
  try {
    await chrome.scripting.executeScript({
      target,
      files: ['readers/common.js', 'readers/web.js', ...(READER_FILES[reader] ?? [])],
    });
    const [injection] = await chrome.scripting.executeScript({
      target,
      func: (name) => globalThis[Symbol.for('stowlet.readers')].read(name),
      args: [reader],
    });
    if (injection?.result) return injection.result;
  } catch {
    // Falls through to what the tab itself tells.
  }
  return {
    reader: 'web',
    url: tab.url,
    title: tab.title,
    notes: ['The page could not be read; only its address and title were saved.'],
    incomplete: true,
  };
}

// The alt text of the image the user chose, when the page still shows it.
async function imageDescription(tabId, frameId, srcUrl) {
  try {
    const [injection] = await chrome.scripting.executeScript({
      target: { tabId, frameIds: [frameId ?? 0] },
      func: (src) => {
        const image = Array.from(document.images).find((img) => img.currentSrc === src || img.src === src);
        return image?.getAttribute('alt')?.trim() || null;
      },
      args: [srcUrl],
    });
    return injection?.result ?? undefined;
  } catch {
    return undefined;
  }
}

// `helper`: the connection a snapshot goes through, opened while the page
// was written out.
async function submit(tab, fields, snapshot = null, helper = null) {
  const tabId = tab?.id;
  await recordOutcome(tabId, { status: 'saving', title: fields.title, url: fields.url });
  try {
    const settings = await loadSettings();
    const requestID = newRequestID();
    const payload = buildPayload(fields, { requestID, capturedAt: new Date(), collection: settings.collection });
    // The snapshot goes first, so that the capture can name it; a helper
    // that keeps no snapshots leaves the capture as it always was.
    if (snapshot) {
      const sent = await sendSnapshot(snapshot, helper ? () => helper : undefined);
      if (sent) payload.snapshotUpload = sent.uploadID;
    }
    const about = {
      requestID,
      title: payload.title ?? fields.title,
      url: payload.url,
      captureNote: payload.captureNote,
      incomplete: payload.partial === true,
    };
    let answer;
    try {
      answer = await askHost({ action: 'capture', payload });
    } catch (error) {
      await keepUndelivered(payload);
      throw error;
    }
    if (answer?.ok !== true) {
      // A helper that could not open the library asks for the capture again;
      // a capture it refused would be refused again.
      if (answer?.retry === true) await keepUndelivered(payload);
      return await recordOutcome(tabId, { ...outcomeOf(answer), ...about });
    }
    // The capture is safe once acknowledged: "Saving…" ends here, and the
    // receipts only tell more.
    const ack = { ok: true, state: answer.state, duplicateItem: answer.duplicateItem === true };
    const acknowledged = await recordOutcome(tabId, { ...outcomeOf(ack, undefined, about), ...about, ack });
    const receipt = await withFailureReason(await waitForReceipt(requestID, askHost, sleep), askHost);
    if (receipt?.ok !== true) return acknowledged;
    return await updateOutcome(acknowledged, outcomeOf(ack, receipt, about));
  } catch (error) {
    if (error instanceof HostError && error.kind === 'not-installed') {
      return recordOutcome(tabId, {
        status: 'not-installed',
        detail: error.message,
        title: fields.title,
        url: fields.url,
      });
    }
    const known = error instanceof HostError || error instanceof CaptureError;
    return recordOutcome(tabId, {
      status: 'failed',
      detail: known ? error.message : `Something went wrong: ${error?.message ?? error}`,
      title: fields.title,
      url: fields.url,
    });
  }
}

// Toolbar button: the page in `tab`, with its snapshot as the options say
// (`withSnapshot` true: asked for by the menu, whatever they say).
export async function saveTab(tab, withSnapshot = false) {
  const web = isWebURL(tab.url);
  const fields = web ? await readTab(tab) : { url: tab.url, title: tab.title };
  const { snapshot: mode } = await loadSettings();
  const wanted = web && mode !== 'never' && (mode === 'every' || withSnapshot);
  if (wanted) await recordOutcome(tab.id, { status: 'saving', title: fields.title, url: fields.url });
  // The helper starts while the page is written out.
  const helper = wanted ? openedHelper() : null;
  try {
    const snapshot = wanted ? await takeSnapshot(tab.id) : null;
    return await submit(tab, fields, snapshot, helper);
  } finally {
    helper?.close();
  }
}

function openedHelper() {
  try {
    return connectHelper();
  } catch {
    // No helper to start: the capture says so when it is sent.
    return null;
  }
}

// Context menu on a page: the page with its snapshot.
export function savePageWithSnapshot(info, tab) {
  return saveTab(tab, true);
}

// Context menu on an image: a capture of that one image, filed under the page.
export async function saveImage(info, tab) {
  const src = info.srcUrl ?? '';
  const fields = {
    url: info.pageUrl || tab?.url,
    title: tab?.title,
    captureKind: 'image',
    media: isWebURL(src) ? [{ url: src, kind: imageKind(src), role: 'original' }] : [],
  };
  if (isWebURL(src) && tab?.id !== undefined) fields.text = await imageDescription(tab.id, info.frameId, src);
  return submit(tab, fields);
}

// Context menu on a link: the address it points to; the library fetches the
// page's preview itself.
export async function saveLink(info, tab) {
  const url = info.linkUrl;
  const fields = { url, text: info.selectionText };
  if (sourceForLink(url ?? '') === 'x') {
    fields.notes = ["Only the post's address was saved; open the post and save it to keep its text and media."];
    fields.incomplete = true;
  }
  return submit(tab, fields);
}

// Context menu on a video: only a video with a file of its own. Streamed
// videos (blob:, data:, MediaSource) have no address the library can fetch.
export async function saveVideo(info, tab) {
  const src = info.srcUrl ?? '';
  const fields = { url: info.pageUrl || tab?.url, title: tab?.title };
  if (!isWebURL(src)) {
    return recordOutcome(tab?.id, {
      status: 'failed',
      detail: 'This video streams in pieces and has no file address, so it cannot be saved. Save the page instead.',
      title: fields.title,
      url: fields.url,
    });
  }
  fields.media = [{ url: src, kind: videoKind(src), role: 'original' }];
  return submit(tab, fields);
}
