// The extension's service worker: the toolbar button, the context menus and
// the popup's requests all end in the captures of lib/capture.js.

import { saveImage, saveLink, savePageWithSnapshot, saveTab, saveVideo } from './lib/capture.js';
import { forgetTab, showBadge } from './lib/outcomes.js';
import { connectHelper, sendSnapshot, takeSnapshot } from './lib/snapshot.js';

const MENUS = [
  { id: 'save-image', title: 'Save image to Stowlet', contexts: ['image'], run: saveImage },
  { id: 'save-link', title: 'Save link to Stowlet', contexts: ['link'], run: saveLink },
  { id: 'save-video', title: 'Save video to Stowlet', contexts: ['video'], run: saveVideo },
  {
    id: 'save-page-snapshot',
    title: 'Save page with snapshot to Stowlet',
    contexts: ['page'],
    run: savePageWithSnapshot,
  },
];

chrome.runtime.onInstalled.addListener(() => {
  chrome.contextMenus.removeAll(() => {
    for (const { id, title, contexts } of MENUS) chrome.contextMenus.create({ id, title, contexts });
  });
});

export function onMenuClick(info, tab) {
  const menu = MENUS.find((entry) => entry.id === info.menuItemId);
  return menu ? menu.run(info, tab) : Promise.resolve(null);
}

// The first click on a page saves it; from then on the button opens the
// popup with the outcome, until the tab goes elsewhere.
export async function onActionClick(tab) {
  const saving = saveTab(tab);
  try {
    await chrome.action.setPopup({ tabId: tab.id, popup: 'popup.html' });
    await chrome.action.openPopup({ windowId: tab.windowId });
  } catch {
    // Browsers that open popups only on a click show the badge alone.
  }
  return saving;
}

chrome.action.onClicked.addListener((tab) => {
  onActionClick(tab);
});
chrome.contextMenus.onClicked.addListener((info, tab) => {
  onMenuClick(info, tab);
});

// The address of a change comes only for the sites the extension may read;
// elsewhere a new page shows by its start of loading.
chrome.tabs.onUpdated.addListener((tabId, change) => {
  if (!change.url && change.status !== 'loading') return;
  chrome.action.setPopup({ tabId, popup: '' }).catch(() => {});
  showBadge(tabId, null).catch(() => {});
  forgetTab(tabId).catch(() => {});
});
chrome.tabs.onRemoved.addListener((tabId) => {
  forgetTab(tabId).catch(() => {});
});

// "Save again" from the popup. Only the extension's own pages may ask.
chrome.runtime.onMessage.addListener((message, sender, reply) => {
  if (sender.id !== chrome.runtime.id || !sender.url?.startsWith(chrome.runtime.getURL(''))) return false;
  if (message?.type !== 'save-tab' || !Number.isInteger(message.tabId)) return false;
  chrome.tabs
    .get(message.tabId)
    .then(saveTab)
    .then(reply, (error) => reply({ status: 'failed', detail: String(error) }));
  return true;
});

// The entry points of the button and the menus, for the worker's console and
// the browser tests.
globalThis.stowlet = {
  onActionClick,
  onMenuClick,
  saveTab,
  saveImage,
  saveLink,
  saveVideo,
  savePageWithSnapshot,
  connectHelper,
  sendSnapshot,
  takeSnapshot,
};
