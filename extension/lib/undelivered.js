// Captures the helper did not take: kept in the extension's local storage,
// so that none is lost to a missing or broken helper, until they are sent
// again and acknowledged.

const KEY = 'undelivered';
// Enough for a day of saving with a broken helper; the oldest go first.
const MOST = 50;

export async function undelivered() {
  return (await chrome.storage.local.get(KEY))[KEY] ?? [];
}

export async function keepUndelivered(payload) {
  const kept = (await undelivered()).filter((entry) => entry.requestID !== payload.requestID);
  kept.push(payload);
  await chrome.storage.local.set({ [KEY]: kept.slice(-MOST) });
}

async function forget(requestID) {
  const rest = (await undelivered()).filter((entry) => entry.requestID !== requestID);
  await chrome.storage.local.set({ [KEY]: rest });
}

// Sends every kept capture again; those the helper acknowledged or refused
// for good are forgotten. Returns how many were delivered, the first
// refusal and how many are still kept.
export async function sendAgain(ask) {
  let delivered = 0;
  let refusal;
  for (const payload of await undelivered()) {
    let answer;
    try {
      answer = await ask({ action: 'capture', payload });
    } catch (error) {
      refusal ??= error.message;
      break;
    }
    if (answer?.ok === true) delivered += 1;
    else refusal ??= answer?.error ?? 'The Stowlet helper gave no answer.';
    // Kept only while the helper may still take it.
    if (answer?.ok === true || answer?.retry !== true) await forget(payload.requestID);
  }
  return { delivered, refusal, left: (await undelivered()).length };
}
