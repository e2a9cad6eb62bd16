// Where outcomes of captures are kept while the browser runs, and how they
// show on the toolbar button. The popup reads them from session storage.

import { BADGES } from './outcome.js';

const KEY = 'outcomes';

const RECENT = 'recent';
// The options page lists this many of the latest captures.
const RECENT_COUNT = 20;

export async function recordOutcome(tabId, outcome) {
  const stored = (await chrome.storage.session.get(KEY))[KEY] ?? {};
  const entry = { ...outcome, tabId, at: Date.now() };
  stored.last = entry;
  if (tabId !== undefined && tabId >= 0) stored[`tab${tabId}`] = entry;
  await chrome.storage.session.set({ [KEY]: stored });
  if (entry.status !== 'saving') await rememberRecent(entry);
  await showBadge(tabId, outcome.status);
  // Every capture, from the button or a menu, is then explained by the
  // popup, never started again by a click on the badge.
  if (tabId !== undefined && tabId >= 0) {
    await chrome.action.setPopup({ tabId, popup: 'popup.html' }).catch(() => {});
  }
  return entry;
}

// A later answer about the same capture, for whichever tab it came from.
export async function updateOutcome(entry, changes) {
  const stored = (await chrome.storage.session.get(KEY))[KEY] ?? {};
  const tabKey = `tab${entry.tabId}`;
  const current = stored[tabKey]?.requestID === entry.requestID ? stored[tabKey] : null;
  const updated = { ...entry, ...changes };
  if (current) stored[tabKey] = updated;
  if (stored.last?.requestID === entry.requestID) stored.last = updated;
  await chrome.storage.session.set({ [KEY]: stored });
  await rememberRecent(updated);
  if (current) await showBadge(entry.tabId, updated.status);
  return updated;
}

async function rememberRecent(entry) {
  const recent = (await chrome.storage.local.get(RECENT))[RECENT] ?? [];
  // A capture refused before it had a request id is one entry of its own.
  const others = entry.requestID ? recent.filter((item) => item.requestID !== entry.requestID) : recent;
  const { requestID, tabId, status, cause, title, url, at, detail, state, ack, incomplete } = entry;
  const kept = { requestID, tabId, status, cause, title, url, at, detail, state, ack, incomplete };
  await chrome.storage.local.set({ [RECENT]: [kept, ...others].slice(0, RECENT_COUNT) });
}

export async function recentOutcomes() {
  return (await chrome.storage.local.get(RECENT))[RECENT] ?? [];
}

// The outcome of the last capture from tab `tabId`, else the last of all.
export async function outcomeFor(tabId) {
  const stored = (await chrome.storage.session.get(KEY))[KEY] ?? {};
  return (tabId !== undefined && stored[`tab${tabId}`]) || stored.last || null;
}

export async function forgetTab(tabId) {
  const stored = (await chrome.storage.session.get(KEY))[KEY] ?? {};
  if (!(`tab${tabId}` in stored)) return;
  delete stored[`tab${tabId}`];
  await chrome.storage.session.set({ [KEY]: stored });
}

export async function showBadge(tabId, status) {
  const badge = BADGES[status];
  const target = tabId !== undefined && tabId >= 0 ? { tabId } : {};
  await chrome.action.setBadgeText({ ...target, text: badge ? badge.text : '' });
  if (badge) await chrome.action.setBadgeBackgroundColor({ ...target, color: badge.color });
}

export const OUTCOMES_KEY = KEY;
