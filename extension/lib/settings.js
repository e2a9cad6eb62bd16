// The user's choices, kept in the browser's extension storage.

const DEFAULTS = Object.freeze({ collection: '' });

export async function loadSettings() {
  const stored = await chrome.storage.local.get(Object.keys(DEFAULTS));
  return { ...DEFAULTS, ...stored };
}

export async function saveSettings(changes) {
  await chrome.storage.local.set(changes);
}
