// The user's choices, kept in the browser's extension storage.

// snapshot: 'every' page saved from the toolbar keeps a snapshot, 'asked'
// only when saved with "Save page with snapshot", 'never' none.
export const SNAPSHOT_MODES = Object.freeze(['every', 'asked', 'never']);
const DEFAULTS = Object.freeze({ collection: '', snapshot: 'every' });

export async function loadSettings() {
  const stored = await chrome.storage.local.get(Object.keys(DEFAULTS));
  return { ...DEFAULTS, ...stored };
}

export async function saveSettings(changes) {
  await chrome.storage.local.set(changes);
}
