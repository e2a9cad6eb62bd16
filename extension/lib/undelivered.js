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

// Sends every kept capture again; those the helper acknowledged are
// forgotten. Returns how many were delivered and the first refusal.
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
    if (answer?.ok === true) {
      delivered += 1;
      const rest = (await undelivered()).filter((entry) => entry.requestID !== payload.requestID);
      await chrome.storage.local.set({ [KEY]: rest });
    } else {
      refusal ??= answer?.error ?? 'The Stowlet helper gave no answer.';
    }
  }
  return { delivered, refusal, left: (await undelivered()).length };
}

export const UNDELIVERED_KEY = KEY;
