// Follows acknowledged captures to their end while a page that shows them is
// open: asks the helper for each receipt with a growing delay and records
// what it says, so that the popup, the options page and the badge agree.

import { followDelay, isFollowable, outcomeOf } from './outcome.js';
import { updateOutcome } from './outcomes.js';

// A failed receipt with the processor's reason added. A helper older than
// the `failure` action refuses it, and the receipt stays as it came.
export async function withFailureReason(receipt, ask) {
  if (receipt?.ok !== true || receipt.state !== 'failed') return receipt;
  try {
    const answer = await ask({ action: 'failure', requestID: receipt.requestID });
    if (answer?.ok === true && typeof answer.error === 'string' && answer.error) {
      return { ...receipt, error: answer.error };
    }
  } catch {
    // The reason is a nicety; the state is what counts.
  }
  return receipt;
}

// One question about `entry`; the entry as it now stands.
export async function followOnce(entry, ask) {
  const receipt = await withFailureReason(await ask({ action: 'receipt', requestID: entry.requestID }), ask);
  if (receipt?.ok !== true) return entry;
  const outcome = outcomeOf(entry.ack, receipt, { incomplete: entry.incomplete });
  if (outcome.state === entry.state && outcome.status === entry.status && outcome.detail === entry.detail) {
    return entry;
  }
  return updateOutcome(entry, outcome);
}

// Keeps asking about the entries `current()` returns for as long as any of
// them may still change; a helper that cannot be reached is asked again
// later. Ends when `stopped()` is true.
export async function follow(current, ask, sleep, stopped = () => false) {
  for (let attempt = 0; !stopped(); attempt += 1) {
    const pending = (await current()).filter(isFollowable);
    if (pending.length === 0) return;
    await sleep(followDelay(attempt));
    for (const entry of pending) {
      try {
        await followOnce(entry, ask);
      } catch {
        // Asked again after the next delay.
      }
    }
  }
}

// Starts `follow` unless it is already running, for pages that start it on
// every change of what they show.
export function follower(current, ask, sleep) {
  let running = false;
  return async () => {
    if (running) return;
    running = true;
    try {
      await follow(current, ask, sleep);
    } finally {
      running = false;
    }
  };
}
