// Where outcomes of captures are kept while the browser runs, and how they
// show on the toolbar button. The popup reads them from session storage.

import { BADGES } from './outcome.js';

const KEY = 'outcomes';

export async function recordOutcome(tabId, outcome) {
  const stored = (await chrome.storage.session.get(KEY))[KEY] ?? {};
  const entry = { ...outcome, tabId, at: Date.now() };
  stored.last = entry;
  if (tabId !== undefined && tabId >= 0) stored[`tab${tabId}`] = entry;
  await chrome.storage.session.set({ [KEY]: stored });
  await showBadge(tabId, outcome.status);
  return entry;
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
