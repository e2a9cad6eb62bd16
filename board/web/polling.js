// Changes made elsewhere (`stowlet process` saving new items, an import
// from the command line) reach the open board by polling the library's
// change stamp; a new stamp reads the sidebar and the top of the view again.

import { api } from './api.js';
import { refreshTop } from './listing.js';
import { refreshMeta } from './sidebar.js';
import { state } from './state.js';

const POLL_MS = 3000;

async function poll() {
  try {
    const { stamp } = await api.changes();
    if (state.stamp !== null && stamp !== state.stamp) {
      state.stamp = stamp;
      await Promise.all([refreshMeta(), refreshTop()]);
    }
    state.stamp = stamp;
  } catch {
    // The board may have stopped; the next poll tries again.
  }
}

export function startPolling() {
  api
    .changes()
    .then(({ stamp }) => {
      state.stamp = stamp;
    })
    .catch(() => {});
  setInterval(poll, POLL_MS);
}
