// What became of a capture, from the host's answers: the words the popup
// shows and the badge on the toolbar button. Pure functions.

export const HOST_NAME = 'com.stowlet.capture';

// Inbox states that may still change while we wait.
const PENDING = new Set(['queued', 'processing']);

// Delays before each receipt question: the capture is durable once
// acknowledged, so waiting longer only tells more, it never saves more.
export const RECEIPT_DELAYS_MS = Object.freeze([600, 1200, 2400, 4800]);

export const BADGES = Object.freeze({
  saving: { text: '…', color: '#57606a' },
  saved: { text: '✓', color: '#1a7f37' },
  waiting: { text: '✓', color: '#1a7f37' },
  'already-saved': { text: '✓', color: '#0969da' },
  partial: { text: '!', color: '#9a6700' },
  failed: { text: '×', color: '#cf222e' },
  'not-installed': { text: '?', color: '#cf222e' },
});

export const HEADLINES = Object.freeze({
  saving: 'Saving…',
  saved: 'Saved',
  waiting: 'Saved to the inbox',
  'already-saved': 'Already saved',
  partial: 'Saved with missing media',
  failed: 'Not saved',
  'not-installed': 'Stowlet is not installed',
});

// The heading of a partial outcome names its cause: the page did not show
// all of what was saved, or some of its media could not be downloaded.
const PARTIAL_HEADLINES = Object.freeze({
  unread: 'Saved, but not all of it could be read',
  media: 'Saved with missing media',
});

export function headlineOf(outcome) {
  const status = outcome?.status;
  if (status === 'partial') return PARTIAL_HEADLINES[outcome.cause] ?? HEADLINES.partial;
  return HEADLINES[status] ?? 'Nothing saved yet';
}

// A page that shows an outcome keeps asking for its receipt while it is
// open: soon at first, then less often, at most every 15 s.
export function followDelay(attempt) {
  return Math.min(1000 * 2 ** Math.max(0, attempt), 15000);
}

// An outcome that may still change: acknowledged, not yet filed.
export function isFollowable(outcome) {
  return !!outcome?.requestID && outcome.ack?.ok === true && isPending(outcome.state);
}

export function isPending(state) {
  return PENDING.has(state);
}

// The result text of a finished inbox row: {"duplicate":…,"partial":…}.
export function parseResult(text) {
  if (typeof text !== 'string' || text === '') return null;
  try {
    const value = JSON.parse(text);
    if (typeof value?.duplicate !== 'boolean' || typeof value?.partial !== 'boolean') return null;
    return { duplicate: value.duplicate, partial: value.partial };
  } catch {
    return null;
  }
}

// Chromium reports a missing, refused or crashed host only through the
// text of runtime.lastError.
export function classifyHostError(message = '') {
  if (/not found/i.test(message)) return 'not-installed';
  if (/forbidden/i.test(message)) return 'forbidden';
  if (/exited|communicating/i.test(message)) return 'host-failed';
  return 'other';
}

export function hostErrorSentence(kind, message) {
  switch (kind) {
    case 'not-installed':
      return 'The browser could not find the Stowlet helper. Install it, then try again.';
    case 'forbidden':
      return 'The Stowlet helper does not accept this copy of the extension. Run the install command again.';
    case 'host-failed':
      return 'The Stowlet helper stopped before it answered. Check that the library folder can be opened.';
    default:
      return message
        ? `The Stowlet helper could not be reached: ${message}`
        : 'The Stowlet helper could not be reached.';
  }
}

// The outcome of one capture from the host's capture answer and the last
// receipt (absent when none could be asked).
// `capture.incomplete` says the reader could not read all of the page.
export function outcomeOf(answer, receipt, capture = {}) {
  if (!answer || answer.ok !== true) {
    return { status: 'failed', detail: answer?.error || 'The Stowlet helper gave no answer.' };
  }
  const state = receipt?.ok === true ? receipt.state : answer.state;
  return { ...outcomeInState(answer, receipt, state, capture), state };
}

function outcomeInState(answer, receipt, state, capture) {
  if (state === 'done') {
    const result = parseResult(receipt?.result);
    if (result?.duplicate || answer.duplicateItem) {
      return { status: 'already-saved', detail: 'It was already in your library, which now has this capture too.' };
    }
    if (result?.partial) {
      return capture.incomplete
        ? {
            status: 'partial',
            cause: 'unread',
            detail: 'The page did not show all of it; what was read is in your library.',
          }
        : {
            status: 'partial',
            cause: 'media',
            detail: 'Some media could not be downloaded; the rest is in your library.',
          };
    }
    return { status: 'saved', detail: 'It is in your library.' };
  }
  if (state === 'failed') {
    const reason = typeof receipt?.error === 'string' && receipt.error ? `${receipt.error} ` : '';
    return {
      status: 'failed',
      detail: `${reason}Stowlet could not file it yet and will try again; \`stowlet status\` shows the failures.`,
    };
  }
  if (state === 'unknown') {
    return { status: 'failed', detail: 'The Stowlet inbox has no record of this capture.' };
  }
  if (answer.duplicateItem) {
    return {
      status: 'already-saved',
      detail: 'It was already in your library; this capture waits in the inbox to update it.',
    };
  }
  return {
    status: 'waiting',
    detail: 'It is safe in the Stowlet inbox and becomes an item when Stowlet next processes captures.',
  };
}

// A short line about the inbox, from a ping answer's status object.
export function inboxSummary(status) {
  if (!status) return '';
  const pairs = [
    [status.delivered, 'saved'],
    [(status.queued ?? 0) + (status.processing ?? 0), 'waiting'],
    [status.failed, 'failed'],
  ].filter(([count]) => count > 0);
  return pairs.length === 0 ? 'Nothing saved yet.' : pairs.map(([count, label]) => `${count} ${label}`).join(' · ');
}

// Asks for the receipt until the row leaves the pending states or the delays
// run out; returns the last answer, or undefined when none came.
export async function waitForReceipt(requestID, ask, sleep, delays = RECEIPT_DELAYS_MS) {
  let last;
  for (const delay of delays) {
    await sleep(delay);
    try {
      last = await ask({ action: 'receipt', requestID });
    } catch {
      return last;
    }
    if (last?.ok !== true || !isPending(last.state)) return last;
  }
  return last;
}
